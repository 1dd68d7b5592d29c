#include "client/voice/voice_manager.hpp"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include <pthread.h>

#include <algorithm>
#include <future>
#include <mutex>
#include <thread>

#include "client/core/log.hpp"
#include "client/voice/ffi_client.hpp"
#include "client/voice/input_capture.hpp"
#include "client/voice/livekit_room.hpp"
#include "client/voice/output_player.hpp"
#include "client/voice/port_audio.hpp"
#include "client/voice/voice_task.hpp"

namespace corvanta::voice {
namespace {

using namespace std::chrono_literals;
constexpr auto ROOM_DISCONNECT_LIMIT = 5000ms;
constexpr auto SHUTDOWN_LEAVE_WAIT = 3000ms;
constexpr auto SHUTDOWN_THREAD_WAIT = 3000ms;

std::string text_field(const Json& packet, const char* name) {
  if (!packet.is_object()) return "";
  auto found = packet.find(name);
  return found != packet.end() && found->is_string() ? found->get<std::string>() : "";
}

// Failures are printed in the voice code's words, never with a token in them.
void print_failure(std::string_view operation, const std::string& what) {
  log::print_error(operation, redact_tokens(what));
}

}  // namespace

struct VoiceManager::Session : std::enable_shared_from_this<Session> {
  explicit Session(VoiceCallbacks given) : callbacks(std::move(given)) {}

  // --- shared with callers ---
  VoiceCallbacks callbacks;
  boost::asio::io_context context;
  std::mutex loop_mutex;  // guards posting against the loop's end
  std::atomic<bool> loop_running{false};
  std::thread thread;
  std::shared_ptr<std::promise<void>> thread_ended = std::make_shared<std::promise<void>>();
  std::shared_future<void> thread_ended_future = thread_ended->get_future().share();
  std::mutex intent_mutex;
  int intent = 0;
  mutable std::mutex volume_mutex;
  double volume = DEFAULT_VOICE_VOLUME;
  std::atomic<bool> echo_cancellation{true};
  // Shutdown's leave finished and the thread ended: nothing of the session runs any more.
  bool ended_cleanly = true;
  // end_in_background was called: nothing waits for the session any more.
  std::atomic<bool> ending_in_background{false};

  // --- the voice thread's own ---
  std::unique_ptr<LoopLock> lifecycle;
  std::shared_ptr<Room> room;
  std::shared_ptr<RealtimeOutputPlayer> player;
  std::shared_ptr<RealtimeInputCapture> capture;
  std::shared_ptr<LocalTrackPublication> local_publication;
  std::optional<LocalAudioTrack> local_track;
  bool connected = false;
  bool mic_enabled = false;
  bool mic_busy = false;
  bool local_disconnect_requested = false;

  LoopExecutor executor() { return context.get_executor(); }
  void run_thread();
  int next_intent() {
    std::lock_guard lock(intent_mutex);
    return ++intent;
  }
  bool current(int wanted) {
    std::lock_guard lock(intent_mutex);
    return intent == wanted;
  }
  double read_volume() const {
    std::lock_guard lock(volume_mutex);
    return volume;
  }

  // Reports; a receiver that throws never disturbs the voice thread.
  void status(const std::string& key, bool speak) {
    report(
        "status", [&] { callbacks.on_status(key, speak); }, callbacks.on_status);
  }
  void state(const std::string& name) {
    report(
        "state", [&] { callbacks.on_state(name); }, callbacks.on_state);
  }
  void mic_state(bool enabled) {
    report(
        "mic state", [&] { callbacks.on_mic_state(enabled); }, callbacks.on_mic_state);
  }
  void lost(const std::string& reason) {
    report(
        "disconnect", [&] { callbacks.on_disconnect(reason); }, callbacks.on_disconnect);
  }
  template <typename Call, typename Callback>
  void report(const char* what, Call call, const Callback& callback) {
    if (!callback) return;
    try {
      call();
    } catch (const std::exception& error) {
      log::print_error(std::string("voice ") + what + " callback", error.what());
    } catch (...) {
      log::print_error(std::string("voice ") + what + " callback", "unknown error");
    }
  }

  // Queues an operation behind the lifecycle lock; false when the loop does not run.
  bool queue(std::function<Task<void>()> make, std::function<void()> finished = nullptr);
  Task<void> locked(std::function<Task<void>()> make);

  Task<void> join(Json packet, int intent_value);
  Task<void> leave(bool notify);
  Task<void> switch_microphone(bool enabled, std::optional<InputDevice> device);
  Task<void> disable_microphone();
  void apply_echo_cancellation();
  void link_echo_reference();
  void unlink_echo_reference(RealtimeInputCapture& unlinked);
  Task<void> attach_existing_tracks();
  Task<void> add_remote_track(std::shared_ptr<RemoteTrack> track);
  Task<void> remove_remote_track(std::shared_ptr<RemoteTrack> track);
  void on_room_lost();
  Room::Handlers room_handlers();
  void schedule(std::function<Task<void>()> make);
};

void VoiceManager::Session::run_thread() {
  pthread_setname_np(pthread_self(), "CorvantaVoice");
  auto guard = boost::asio::make_work_guard(context);
  lifecycle = std::make_unique<LoopLock>(executor());
  loop_running.store(true);
  auto ended = thread_ended;
  while (true) {
    try {
      context.run();
      break;
    } catch (const std::exception& error) {
      log::print_error("voice loop", error.what());  // a handler that threw; the loop goes on
    } catch (...) {
      log::print_error("voice loop", "unknown error");
    }
  }
  {
    std::lock_guard lock(loop_mutex);
    loop_running.store(false);
  }
  // What is still pending is dropped unrun with the context; the session's devices
  // were released by the leave of shutdown.
  ended->set_value();
}

bool VoiceManager::Session::queue(std::function<Task<void>()> make, std::function<void()> finished) {
  std::lock_guard lock(loop_mutex);
  if (!loop_running.load()) return false;
  std::weak_ptr<Session> weak = weak_from_this();
  boost::asio::post(context, [weak, make = std::move(make), finished = std::move(finished)] {
    auto self = weak.lock();
    if (!self) return;
    spawn(self->locked(make), [finished](std::exception_ptr) {
      if (finished) finished();
    });
  });
  return true;
}

Task<void> VoiceManager::Session::locked(std::function<Task<void>()> make) {
  auto locking = lifecycle->lock();
  auto guard = co_await locking;
  std::string failure;
  try {
    auto operation = make();
    co_await std::move(operation);
  } catch (const std::exception& error) {
    failure = error.what();
  }
  if (!failure.empty()) print_failure("voice operation", failure);
}

void VoiceManager::Session::schedule(std::function<Task<void>()> make) {
  std::weak_ptr<Session> weak = weak_from_this();
  boost::asio::post(context, [weak, make = std::move(make)] {
    if (auto self = weak.lock()) spawn(make());
  });
}

// --- join and leave ---

Task<void> VoiceManager::Session::join(Json packet, int intent_value) {
  if (!Room::supported()) {
    status("voice-chat-sdk-missing", true);
    state("disconnected");
    co_return;
  }
  auto leaving = leave(false);
  co_await std::move(leaving);
  if (!current(intent_value)) co_return;
  state("connecting");
  std::string failure;
  bool unavailable = false;
  bool superseded = false;
  try {
    const std::string url = text_field(packet, "url");
    const std::string token = text_field(packet, "token");
    if (url.empty()) throw VoiceFailure("the voice grant has no server URL");
    if (token.empty()) throw VoiceFailure("the voice grant has no access token");
    player = RealtimeOutputPlayer::create(executor(), [weak = weak_from_this()] {
      auto self = weak.lock();
      return self ? self->read_volume() : DEFAULT_VOICE_VOLUME;
    });
    auto starting = player->start();
    co_await std::move(starting);
    room = Room::create(executor());
    room->set_handlers(room_handlers());
    auto joining = room;
    auto connecting = await_callback<Outcome<Done>>(
        [joining, url, token](std::function<void(Outcome<Done>)> done) { joining->connect(url, token, done); });
    auto connected_outcome = co_await connecting;
    if (!connected_outcome) throw VoiceFailure("cannot connect to the voice room: " + connected_outcome.error());
    if (!current(intent_value)) {
      superseded = true;
    } else {
      connected = true;
      mic_enabled = false;
      auto attaching = attach_existing_tracks();
      co_await std::move(attaching);
      superseded = !current(intent_value);
    }
  } catch (const VoiceUnavailable& error) {
    failure = error.what();
    unavailable = true;
  } catch (const std::exception& error) {
    failure = error.what();
  }
  if (!failure.empty()) {
    print_failure("voice join", failure);
    auto undoing = leave(false);
    co_await std::move(undoing);
    if (current(intent_value)) {
      status(unavailable ? "voice-chat-sdk-missing" : "voice-chat-connect-failed", true);
      state("disconnected");
    }
    co_return;
  }
  if (superseded) {
    auto undoing = leave(false);
    co_await std::move(undoing);
    co_return;
  }
  state("connected");
  mic_state(false);
  status("voice-chat-listen-only", true);
}

Task<void> VoiceManager::Session::attach_existing_tracks() {
  if (!room) co_return;
  std::vector<std::shared_ptr<RemoteTrack>> tracks;
  for (const auto& participant : room->remote_participants()) {
    for (const auto& publication : participant->publications) {
      if (publication->track && !publication->muted && publication->track->kind == TrackKind::audio) {
        tracks.push_back(publication->track);
      }
    }
  }
  for (auto& track : tracks) {
    auto adding = add_remote_track(track);
    co_await std::move(adding);
  }
}

Task<void> VoiceManager::Session::add_remote_track(std::shared_ptr<RemoteTrack> track) {
  auto playing = player;
  if (!playing || !track || track->sid.empty()) co_return;
  std::string failure;
  try {
    auto adding = playing->add_track(track);
    co_await std::move(adding);
  } catch (const std::exception& error) {
    failure = error.what();
  }
  if (!failure.empty()) print_failure("voice remote track", failure);
}

Task<void> VoiceManager::Session::remove_remote_track(std::shared_ptr<RemoteTrack> track) {
  auto playing = player;
  if (!playing || !track) co_return;
  try {
    auto removing = playing->remove_track(track);
    co_await std::move(removing);
  } catch (...) {
    // A track that cannot be removed cleanly falls silent with its player.
  }
}

Task<void> VoiceManager::Session::leave(bool notify) {
  const bool was_connected = connected;
  auto disabling = disable_microphone();
  co_await std::move(disabling);
  auto leaving_player = std::exchange(player, nullptr);
  if (leaving_player) leaving_player->clear_buffer();
  if (auto leaving_room = std::exchange(room, nullptr)) {
    local_disconnect_requested = true;
    auto disconnecting = await_callback<Outcome<Done>>([leaving_room](std::function<void(Outcome<Done>)> done) {
      leaving_room->disconnect(ROOM_DISCONNECT_LIMIT, done);
    });
    (void)co_await disconnecting;
    local_disconnect_requested = false;
  }
  if (leaving_player) {
    try {
      auto closing = leaving_player->close();
      co_await std::move(closing);
    } catch (...) {
    }
  }
  connected = false;
  mic_state(false);
  state("disconnected");
  if (notify && was_connected) status("voice-chat-left", true);
}

// --- the microphone ---

Task<void> VoiceManager::Session::switch_microphone(bool enabled, std::optional<InputDevice> device) {
  if (!room || !connected) {
    status("voice-chat-not-connected", true);
    co_return;
  }
  if (mic_busy || enabled == mic_enabled) co_return;
  mic_busy = true;
  std::string failure;
  try {
    if (enabled) {
      auto opening = RealtimeInputCapture::open(executor(), device, echo_cancellation.load());
      capture = co_await std::move(opening);
      link_echo_reference();
      auto track = LocalAudioTrack::create("microphone", *capture->source());
      if (!track) throw VoiceFailure("cannot make the microphone track: " + track.error());
      local_track.emplace(std::move(track.value()));
      if (!room || room->local_participant() == nullptr) throw VoiceFailure("the voice room is gone");
      auto* local = room->local_participant();
      const LocalAudioTrack& publishing = *local_track;
      auto publishing_track = await_callback<Outcome<std::shared_ptr<LocalTrackPublication>>>(
          [local, &publishing](std::function<void(Outcome<std::shared_ptr<LocalTrackPublication>>)> done) {
            local->publish_track(publishing, proto::SOURCE_MICROPHONE, done);
          });
      auto published = co_await publishing_track;
      if (!published) throw VoiceFailure("cannot publish the microphone: " + published.error());
      local_publication = published.value();
      mic_enabled = true;
      mic_state(true);
      status("voice-chat-mic-on", true);
    } else {
      auto disabling = disable_microphone();
      co_await std::move(disabling);
      status("voice-chat-mic-off", true);
    }
  } catch (const std::exception& error) {
    failure = error.what();
  }
  if (!failure.empty()) {
    print_failure("voice microphone", failure);
    auto disabling = disable_microphone();
    co_await std::move(disabling);
    status("voice-chat-mic-denied", true);
  }
  mic_busy = false;
}

// A microphone that is on goes on with the processing asked for; the player feeds an
// echo reference only to a module that cancels echo.
void VoiceManager::Session::apply_echo_cancellation() {
  const bool wanted = echo_cancellation.load();
  if (!capture || capture->echo_cancellation() == wanted) return;
  unlink_echo_reference(*capture);
  try {
    capture->set_echo_cancellation(wanted);
  } catch (const std::exception& error) {
    print_failure("voice echo cancellation", error.what());
  }
  link_echo_reference();
}

// With echo cancellation the capture's module hears what the player plays; without, the
// player keeps nothing for it.
void VoiceManager::Session::link_echo_reference() {
  if (!player || !capture || !capture->echo_cancellation()) return;
  player->set_echo_processor(capture->echo_processor());
  std::weak_ptr<RealtimeOutputPlayer> weak = player;
  capture->set_echo_reference([weak] {
    if (auto playing = weak.lock()) playing->feed_echo_reference();
  });
}

void VoiceManager::Session::unlink_echo_reference(RealtimeInputCapture& unlinked) {
  unlinked.set_echo_reference(nullptr);
  if (player) player->clear_echo_processor(unlinked.echo_processor());
}

Task<void> VoiceManager::Session::disable_microphone() {
  auto closing = std::exchange(capture, nullptr);
  auto published = std::exchange(local_publication, nullptr);
  // The track stays alive until it is unpublished.
  std::optional<LocalAudioTrack> track = std::exchange(local_track, std::nullopt);
  std::shared_ptr<AudioSource> source = closing ? closing->source() : nullptr;
  if (closing) unlink_echo_reference(*closing);
  if (closing) {
    auto closing_capture = closing->close();
    co_await std::move(closing_capture);
  }
  if (source) {
    auto playing_out = await_callback<bool>([source](std::function<void(bool)> done) {
      source->wait_for_playout(std::chrono::milliseconds(VOICE_MIC_DRAIN_TIMEOUT_MS), done);
    });
    (void)co_await playing_out;
  }
  if (published && !published->sid.empty() && room && room->local_participant() != nullptr) {
    auto* local = room->local_participant();
    const std::string sid = published->sid;
    auto unpublishing = await_callback<Outcome<Done>>(
        [local, sid](std::function<void(Outcome<Done>)> done) { local->unpublish_track(sid, done); });
    (void)co_await unpublishing;
  }
  if (source) {
    (void)source->clear_queue();
    source->close();
  }
  track.reset();
  mic_enabled = false;
  mic_state(false);
}

// --- room events ---

Room::Handlers VoiceManager::Session::room_handlers() {
  std::weak_ptr<Session> weak = weak_from_this();
  Room::Handlers handlers;
  handlers.track_subscribed = [weak](std::shared_ptr<RemoteTrack> track, auto, auto) {
    auto self = weak.lock();
    if (!self || !track || track->kind != TrackKind::audio) return;
    self->schedule([self, track] { return self->add_remote_track(track); });
  };
  handlers.track_unsubscribed = [weak](std::shared_ptr<RemoteTrack> track, auto, auto) {
    auto self = weak.lock();
    if (!self) return;
    self->schedule([self, track] { return self->remove_remote_track(track); });
  };
  handlers.track_muted = [weak](std::shared_ptr<RemoteTrackPublication> publication, auto) {
    auto self = weak.lock();
    if (!self || !publication || !publication->track || publication->track->kind != TrackKind::audio) return;
    self->schedule([self, track = publication->track] { return self->remove_remote_track(track); });
  };
  handlers.track_unmuted = [weak](std::shared_ptr<RemoteTrackPublication> publication, auto) {
    auto self = weak.lock();
    if (!self || !publication || !publication->track || publication->track->kind != TrackKind::audio) return;
    self->schedule([self, track = publication->track] { return self->add_remote_track(track); });
  };
  handlers.disconnected = [weak](const std::string&) {
    auto self = weak.lock();
    if (!self) return;
    // At once, on the loop: a disconnection that our own leave caused must still find
    // local_disconnect_requested set.
    self->on_room_lost();
  };
  return handlers;
}

void VoiceManager::Session::on_room_lost() {
  if (!connected) return;
  connected = false;
  mic_enabled = false;
  mic_state(false);
  state("disconnected");
  if (!local_disconnect_requested) {
    lost("connection_lost");
    status("voice-chat-left", false);
  }
}

// --- VoiceManager ---

VoiceManager::VoiceManager(VoiceCallbacks callbacks) : session_(std::make_shared<Session>(std::move(callbacks))) {
  auto session = session_;
  // The loop takes work from now on: what is queued before the thread runs waits in the
  // context until it does, so the caller never waits for the thread to start.
  session->loop_running.store(true);
  try {
    session->thread = std::thread([session] { session->run_thread(); });
  } catch (const std::exception& error) {
    {
      std::lock_guard lock(session->loop_mutex);
      session->loop_running.store(false);
    }
    log::print_error("voice thread", error.what());
  }
}

VoiceManager::~VoiceManager() {
  shutdown();
  if (session_->thread.joinable() || !session_->ended_cleanly) {
    // The voice thread or a device worker of the last leave is still busy: the session
    // stays alive for them (on purpose, until the process ends) instead of vanishing
    // under their feet.
    if (session_->thread.joinable()) session_->thread.detach();
    new std::shared_ptr<Session>(session_);  // NOLINT: deliberately never freed
  }
}

bool VoiceManager::supported() { return Room::supported() && port_audio_available(); }
bool VoiceManager::core_available() { return Room::supported(); }

bool VoiceManager::running() const { return session_->loop_running.load(); }

std::optional<VoiceManager::Levels> VoiceManager::levels(std::chrono::milliseconds limit) const {
  auto session = session_;
  auto answer = std::make_shared<std::promise<Levels>>();
  auto future = answer->get_future();
  {
    std::lock_guard lock(session->loop_mutex);
    if (!session->loop_running.load()) return std::nullopt;
    boost::asio::post(session->context, [session, answer] {
      Levels levels;
      if (auto capture = session->capture) {
        levels.microphone = true;
        levels.input_device_ms = capture->input_delay_ms();
        levels.capture_ring_ms = static_cast<double>(capture->frames()->size() * VOICE_INPUT_FRAME_MS);
        levels.capture_dropped = capture->frames()->dropped() + capture->stale_frames_dropped();
        levels.source_queue_ms = capture->source()->queued_ms();
      }
      if (auto player = session->player) {
        levels.output_device_ms = player->output_delay_ms();
        levels.echo_reference_frames = player->echo_blocks_processed();
        for (const auto& voice : player->buffer_levels()) {
          levels.voice_buffers_ms.push_back(voice.buffered_ms);
          levels.voice_trimmed_ms.push_back(voice.trimmed_ms);
          levels.voice_starved_ms.push_back(voice.starved_ms);
          levels.voice_gaps.push_back(voice.gaps);
          levels.voice_packets_received.push_back(voice.received.packets_received);
          levels.voice_packets_lost.push_back(voice.received.packets_lost);
          levels.voice_concealment_events.push_back(voice.received.concealment_events);
          const auto& received = voice.received;
          levels.voice_concealed_ms.push_back(
              static_cast<double>(received.concealed_samples -
                                  std::min(received.concealed_samples, received.silent_concealed_samples)) *
              1000.0 / VOICE_SAMPLE_RATE);
          levels.voice_silent_concealed_ms.push_back(static_cast<double>(received.silent_concealed_samples) * 1000.0 /
                                                     VOICE_SAMPLE_RATE);
          levels.voice_jitter_buffer_ms.push_back(voice.jitter_buffer_ms);
          levels.voice_jitter_target_ms.push_back(voice.jitter_target_ms);
        }
        player->refresh_receive_stats();
      }
      answer->set_value(std::move(levels));
    });
  }
  if (future.wait_for(limit) != std::future_status::ready) return std::nullopt;
  return future.get();
}

void VoiceManager::join(const Json& voice_join_info) {
  const int intent = session_->next_intent();
  auto session = session_;
  Json packet = voice_join_info;
  if (!session->queue([session, packet, intent] { return session->join(packet, intent); })) {
    session->status("voice-chat-connect-failed", true);
  }
}

void VoiceManager::leave(bool notify) {
  session_->next_intent();
  auto session = session_;
  if (!session->queue([session, notify] { return session->leave(notify); })) {
    session->status("voice-chat-connect-failed", true);
  }
}

void VoiceManager::set_microphone_enabled(bool enabled, std::optional<InputDevice> device) {
  auto session = session_;
  if (!session->queue([session, enabled, device] { return session->switch_microphone(enabled, device); })) {
    session->status("voice-chat-connect-failed", true);
  }
}

void VoiceManager::set_voice_volume(double volume) {
  if (!(volume >= 0.1)) volume = 0.1;  // also a value that is not a number
  if (volume > 1.0) volume = 1.0;
  std::lock_guard lock(session_->volume_mutex);
  session_->volume = volume;
}

double VoiceManager::voice_volume() const { return session_->read_volume(); }

void VoiceManager::set_echo_cancellation(bool enabled) {
  auto session = session_;
  if (session->echo_cancellation.exchange(enabled) == enabled) return;
  std::lock_guard lock(session->loop_mutex);
  if (!session->loop_running.load()) return;  // a microphone switched on later takes it
  boost::asio::post(session->context, [session] { session->apply_echo_cancellation(); });
}

bool VoiceManager::echo_cancellation() const { return session_->echo_cancellation.load(); }

namespace {

// The ends of sessions nobody waited for, for the process's end.
std::mutex background_ends_mutex;
std::vector<std::shared_future<void>> background_ends;

}  // namespace

void VoiceManager::end_in_background() {
  auto session = session_;
  if (session->ending_in_background || !session->loop_running.load()) return;
  session->next_intent();
  session->ending_in_background = true;
  // The thread keeps the session alive until it ends; the destructor keeps it beyond,
  // for a device worker of the leave still busy.
  session->ended_cleanly = false;
  if (!session->queue([session] { return session->leave(false); }, [session] { session->context.stop(); })) return;
  {
    std::lock_guard lock(background_ends_mutex);
    background_ends.push_back(session->thread_ended_future);
  }
  if (session->thread.joinable()) session->thread.detach();
}

bool VoiceManager::wait_for_background_ends(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::vector<std::shared_future<void>> ends;
  {
    std::lock_guard lock(background_ends_mutex);
    ends = background_ends;
  }
  bool all = true;
  for (const auto& end : ends) all = end.wait_until(deadline) == std::future_status::ready && all;
  return all;
}

void VoiceManager::shutdown() {
  auto session = session_;
  if (session->ending_in_background) return;
  if (!session->loop_running.load()) {
    if (session->thread.joinable() && session->thread_ended_future.wait_for(0ms) == std::future_status::ready) {
      session->thread.join();
    }
    return;
  }
  session->next_intent();
  if (session->thread.joinable() && session->thread.get_id() == std::this_thread::get_id()) {
    // Called from a callback, on the voice thread itself: nothing can be waited for here.
    // The leave runs next and the loop stops after it.
    session->ended_cleanly = false;
    session->queue([session] { return session->leave(false); }, [session] { session->context.stop(); });
    session->thread.detach();
    return;
  }
  auto left = std::make_shared<std::promise<void>>();
  auto left_future = left->get_future();
  if (session->queue([session] { return session->leave(false); }, [left] { left->set_value(); }) &&
      left_future.wait_for(SHUTDOWN_LEAVE_WAIT) != std::future_status::ready) {
    session->ended_cleanly = false;
  }
  session->context.stop();
  if (!session->thread.joinable()) return;
  if (session->thread_ended_future.wait_for(SHUTDOWN_THREAD_WAIT) == std::future_status::ready) {
    session->thread.join();
  } else {
    session->thread.detach();
    session->ended_cleanly = false;
  }
}

}  // namespace corvanta::voice
