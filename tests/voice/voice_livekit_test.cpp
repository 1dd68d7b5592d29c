// The binding against the real LiveKit core and a LiveKit server on loopback, with an
// independent participant (the LiveKit Python SDK, tests/voice/tone_peer.py) on the
// other side.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <future>
#include <mutex>
#include <csignal>
#include <cmath>
#include <thread>

#include "client/voice/ffi_client.hpp"
#include "client/voice/livekit_audio.hpp"
#include "client/voice/livekit_room.hpp"
#include "tests/voice/voice_test_support.hpp"

namespace corvanta::voice {
namespace {

using namespace std::chrono_literals;
using testing::VoiceLoop;

std::string unique_room(const std::string& base) {
  static std::atomic<int> counter{0};
  return base + "-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
}

class LiveKitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    url_ = testing::livekit_url();
    if (url_.empty()) GTEST_SKIP() << "no LiveKit server in this session (CORVANTA_LIVEKIT_URL)";
    ASSERT_TRUE(Room::supported()) << FfiClient::unavailable_reason();
  }

  Outcome<Done> connect(const std::shared_ptr<Room>& room, const std::string& url, const std::string& token) {
    auto result = loop_.await<Outcome<Done>>(
        [&](auto done) { room->connect(url, token, [done](Outcome<Done> r) { done(std::move(r)); }); }, 30s);
    return result ? *result : Outcome<Done>::failure("connect did not complete");
  }

  Outcome<Done> disconnect(const std::shared_ptr<Room>& room, std::chrono::milliseconds limit = 5s) {
    auto result = loop_.await<Outcome<Done>>(
        [&](auto done) { room->disconnect(limit, [done](Outcome<Done> r) { done(std::move(r)); }); }, limit + 5s);
    return result ? *result : Outcome<Done>::failure("disconnect did not complete");
  }

  std::string url_;
  VoiceLoop loop_;
};

TEST_F(LiveKitTest, ConnectsSeesTheOtherParticipantAndLeaves) {
  const std::string room_name = unique_room("join");
  testing::TonePeer peer({"--url", url_, "--room", room_name, "--identity", "peer"});
  ASSERT_TRUE(peer.wait_for("joined", 30s));

  auto room = Room::create(loop_.executor());
  std::atomic<int> disconnected{0};
  Room::Handlers handlers;
  handlers.disconnected = [&](const std::string&) { ++disconnected; };
  room->set_handlers(handlers);
  auto joined = connect(room, url_, testing::dev_token("player", room_name));
  ASSERT_TRUE(joined) << joined.error();

  bool sees_peer = false;
  loop_.run([&] {
    EXPECT_TRUE(room->connected());
    ASSERT_NE(room->local_participant(), nullptr);
    EXPECT_EQ(room->local_participant()->identity(), "player");
    for (const auto& participant : room->remote_participants()) sees_peer |= participant->identity == "peer";
  });
  EXPECT_TRUE(sees_peer);

  const auto started = std::chrono::steady_clock::now();
  auto left = disconnect(room);
  EXPECT_TRUE(left) << left.error();
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
  loop_.run([&] { EXPECT_FALSE(room->connected()); });
  EXPECT_EQ(peer.finish(), 0);
}

TEST_F(LiveKitTest, ABadAddressOrTokenFailsTheConnection) {
  const std::string room_name = unique_room("refused");
  struct Case {
    const char* name;
    std::string url;
    std::string token;
  };
  const std::vector<Case> cases = {
      {"nothing listens there", "ws://127.0.0.1:9", testing::dev_token("player", room_name)},
      {"not a URL", "not a url", testing::dev_token("player", room_name)},
      {"token signed with another secret", url_,
       testing::mint_access_token("devkey", "not-the-secret", "player", room_name)},
      {"token of an unknown key", url_, testing::mint_access_token("otherkey", "secret", "player", room_name)},
      {"expired token", url_, testing::mint_access_token("devkey", "secret", "player", room_name, -1h)},
      {"garbage token", url_, "abc.def.ghi"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto room = Room::create(loop_.executor());
    auto joined = connect(room, c.url, c.token);
    EXPECT_FALSE(joined);
    EXPECT_NE(joined.error(), "connect did not complete");
    EXPECT_FALSE(joined.error().empty());
    EXPECT_EQ(joined.error().find(c.token), std::string::npos) << "the token is not part of the error";
    loop_.run([&] { EXPECT_FALSE(room->connected()); });
  }
}

TEST_F(LiveKitTest, LeavingWhileConnectingGivesTheConnectionUp) {
  auto room = Room::create(loop_.executor());
  auto outcomes = loop_.await<std::pair<std::string, bool>>([&](auto done) {
    auto connect_error = std::make_shared<std::string>();
    room->connect(url_, testing::dev_token("hasty", unique_room("hasty")),
                  [connect_error](Outcome<Done> r) { *connect_error = r.ok() ? "connected" : r.error(); });
    room->disconnect(5s, [connect_error, done](Outcome<Done> r) {
      // The connect's completion was posted first.
      done({*connect_error, r.ok()});
    });
  });
  ASSERT_TRUE(outcomes.has_value());
  EXPECT_EQ(outcomes->first, "left the room before the connection was made");
  EXPECT_TRUE(outcomes->second);
  std::this_thread::sleep_for(500ms);  // the core's own answer comes and finds nobody
  loop_.run([&] {
    EXPECT_FALSE(room->connected());
    EXPECT_TRUE(room->remote_participants().empty());
  });
}

// Feeds a source with a continuous tone on the voice loop, as fast as the source takes it.
class TonePump : public std::enable_shared_from_this<TonePump> {
 public:
  TonePump(std::shared_ptr<AudioSource> source, double frequency) : source_(std::move(source)), frequency_(frequency) {}
  void start() { next(); }
  void stop() { stopped_ = true; }
  std::string last_error() const {
    std::lock_guard lock(mutex_);
    return error_;
  }

 private:
  void next() {
    if (stopped_) return;
    auto frame = AudioFrame::from_samples(testing::tone(frequency_, 48000, 480, 0.3, sent_), 48000, 1);
    sent_ += 480;
    source_->capture_frame(std::move(frame), [self = shared_from_this()](Outcome<Done> done) {
      if (!done) {
        std::lock_guard lock(self->mutex_);
        self->error_ = done.error();
        return;
      }
      self->next();
    });
  }

  std::shared_ptr<AudioSource> source_;
  double frequency_;
  std::size_t sent_ = 0;
  std::atomic<bool> stopped_{false};
  mutable std::mutex mutex_;
  std::string error_;
};

TEST_F(LiveKitTest, TheOtherParticipantHearsOurTone) {
  const std::string room_name = unique_room("speak");
  testing::TonePeer peer({"--url", url_, "--room", room_name, "--identity", "listener", "--listen-seconds", "1.0"});
  ASSERT_TRUE(peer.wait_for("joined", 30s));
  auto room = Room::create(loop_.executor());
  ASSERT_TRUE(connect(room, url_, testing::dev_token("speaker", room_name)));

  std::shared_ptr<AudioSource> source;
  std::optional<LocalAudioTrack> track;
  loop_.run([&] {
    auto made = AudioSource::create(loop_.executor(), 48000, 1, 200);
    ASSERT_TRUE(made) << made.error();
    source = made.value();
    auto created = LocalAudioTrack::create("microphone", *source);
    ASSERT_TRUE(created) << created.error();
    track.emplace(std::move(created.value()));
  });
  ASSERT_TRUE(source && track);
  EXPECT_EQ(track->name(), "microphone");

  auto published = loop_.await<Outcome<std::shared_ptr<LocalTrackPublication>>>([&](auto done) {
    room->local_participant()->publish_track(*track, proto::SOURCE_MICROPHONE,
                                             [done](auto result) { done(std::move(result)); });
  });
  ASSERT_TRUE(published && published->ok()) << (published ? published->error() : "no answer");
  const std::string sid = published->value()->sid;
  EXPECT_FALSE(sid.empty());

  auto pump = std::make_shared<TonePump>(source, 440.0);
  loop_.run([&] { pump->start(); });
  auto heard = peer.wait_for("heard", 30s);
  loop_.run([&] { pump->stop(); });
  ASSERT_TRUE(heard) << "the peer heard nothing; pump: " << pump->last_error();
  EXPECT_NEAR(heard->at("frequency").get<double>(), 440.0, 3.0);
  EXPECT_GT(heard->at("rms").get<double>(), 1000.0);

  // Leaving the microphone as the session does: drain, unpublish, clear, close.
  auto drained = loop_.await<bool>([&](auto done) { source->wait_for_playout(250ms, done); });
  ASSERT_TRUE(drained.has_value());
  auto unpublished = loop_.await<Outcome<Done>>([&](auto done) {
    room->local_participant()->unpublish_track(sid, [done](Outcome<Done> r) { done(std::move(r)); });
  });
  ASSERT_TRUE(unpublished.has_value());
  EXPECT_TRUE(*unpublished) << unpublished->error();
  loop_.run([&] {
    EXPECT_TRUE(source->clear_queue());
    source->close();
    EXPECT_FALSE(source->clear_queue());
  });
  auto after_close = loop_.await<Outcome<Done>>([&](auto done) {
    source->capture_frame(AudioFrame::silence(48000, 1, 480), [done](Outcome<Done> r) { done(std::move(r)); });
  });
  ASSERT_TRUE(after_close.has_value());
  EXPECT_FALSE(*after_close);
  EXPECT_TRUE(disconnect(room));
  EXPECT_EQ(peer.finish(), 0);
}

// Collects what a remote audio track decodes to, from the first loud frame on.
struct Recording {
  std::vector<std::int16_t> first_channel;
  std::vector<std::int16_t> second_channel;
  int frames = 0;
  int sample_rate = 0;
  int channels = 0;
  int samples_per_channel = 0;
  bool ended = false;
};

void record(std::shared_ptr<AudioStream> stream, std::shared_ptr<Recording> recording, std::size_t wanted,
            std::function<void()> finished) {
  stream->next([stream, recording, wanted, finished](StreamItem item) {
    if (!item) {
      recording->ended = true;
      return finished();
    }
    std::vector<std::int16_t> left;
    for (std::size_t i = 0; i < item->samples().size(); i += static_cast<std::size_t>(item->channels())) {
      left.push_back(item->samples()[i]);
    }
    if (recording->first_channel.empty() && testing::rms(left) < 300)
      return record(stream, recording, wanted, finished);
    ++recording->frames;
    recording->sample_rate = item->sample_rate();
    recording->channels = item->channels();
    recording->samples_per_channel = item->samples_per_channel();
    for (std::size_t i = 0; i < item->samples().size(); i += static_cast<std::size_t>(item->channels())) {
      recording->first_channel.push_back(item->samples()[i]);
      if (item->channels() > 1) recording->second_channel.push_back(item->samples()[i + 1]);
    }
    if (recording->first_channel.size() >= wanted) return finished();
    record(stream, recording, wanted, finished);
  });
}

TEST_F(LiveKitTest, OurStreamDecodesTheOtherParticipantsTone) {
  const std::string room_name = unique_room("listen");
  testing::TonePeer peer({"--url", url_, "--room", room_name, "--identity", "singer", "--publish-hz", "660"});
  ASSERT_TRUE(peer.wait_for("joined", 30s));

  auto room = Room::create(loop_.executor());
  auto recording = std::make_shared<Recording>();
  auto done = std::make_shared<std::promise<void>>();
  std::shared_ptr<AudioStream> stream;
  std::string subscribed_identity;
  Room::Handlers handlers;
  handlers.track_subscribed = [&](std::shared_ptr<RemoteTrack> track,
                                  std::shared_ptr<RemoteTrackPublication> publication,
                                  std::shared_ptr<RemoteParticipant> participant) {
    if (track->kind != TrackKind::audio || stream) return;
    EXPECT_EQ(publication->track, track);
    EXPECT_EQ(publication->sid, track->sid);
    subscribed_identity = participant->identity;
    // Stereo, as a player whose device takes two channels would ask for.
    auto made = AudioStream::create(loop_.executor(), *track,
                                    {.capacity_frames = 15, .sample_rate = 48000, .channels = 2, .frame_ms = 20});
    ASSERT_TRUE(made) << made.error();
    stream = made.value();
    record(stream, recording, 48000, [done] { done->set_value(); });
  };
  room->set_handlers(handlers);
  ASSERT_TRUE(connect(room, url_, testing::dev_token("player", room_name)));

  ASSERT_EQ(done->get_future().wait_for(30s), std::future_status::ready) << "no audio from the other participant";
  loop_.run([&] {
    EXPECT_EQ(subscribed_identity, "singer");
    EXPECT_FALSE(recording->ended);
    EXPECT_EQ(recording->sample_rate, 48000);
    EXPECT_EQ(recording->channels, 2);
    EXPECT_EQ(recording->samples_per_channel, 960);
    EXPECT_NEAR(testing::dominant_frequency(recording->first_channel, 48000), 660.0, 3.0);
    EXPECT_NEAR(testing::dominant_frequency(recording->second_channel, 48000), 660.0, 3.0);
    // The remote participant and its publication are known to the room.
    ASSERT_EQ(room->remote_participants().size(), 1u);
    const auto& singer = room->remote_participants().front();
    ASSERT_EQ(singer->publications.size(), 1u);
    EXPECT_EQ(singer->publications.front()->kind, TrackKind::audio);
    EXPECT_FALSE(singer->publications.front()->muted);
    EXPECT_NE(singer->publications.front()->track, nullptr);
  });

  // A consumer that falls behind keeps only the newest 15 frames (300 ms): nobody reads
  // until the stream has had to drop some.
  bool dropping = false;
  for (const auto deadline = std::chrono::steady_clock::now() + 30s;
       !dropping && std::chrono::steady_clock::now() < deadline;) {
    std::this_thread::sleep_for(50ms);
    loop_.run([&] { dropping = stream->dropped_frames() > 0; });
  }
  ASSERT_TRUE(dropping) << "the stream never filled up";
  loop_.run([&] {
    // Shared with the last request, which stays waiting for a frame after this returns.
    auto queued = std::make_shared<int>(0);
    auto answered = std::make_shared<bool>(true);
    while (*answered) {
      *answered = false;
      stream->next([queued, answered](StreamItem item) {
        *answered = item.has_value();
        if (*answered) ++*queued;
      });
    }
    EXPECT_EQ(*queued, 15);
    EXPECT_GT(stream->dropped_frames(), 0u);
  });

  // Closing the stream ends a pending wait with nothing.
  auto after_close = loop_.await<bool>([&](auto finish) {
    stream->close();
    stream->next([finish](StreamItem item) { finish(!item.has_value()); });
  });
  ASSERT_TRUE(after_close.has_value());
  EXPECT_TRUE(*after_close);

  // The other participant leaves: its track is unsubscribed.
  std::atomic<int> unsubscribed{0};
  loop_.run([&] {
    Room::Handlers on_leave;
    on_leave.track_unsubscribed = [&](auto track, auto, auto participant) {
      EXPECT_EQ(participant->identity, "singer");
      EXPECT_EQ(track->kind, TrackKind::audio);
      ++unsubscribed;
    };
    room->set_handlers(on_leave);
  });
  EXPECT_EQ(peer.finish(), 0);
  bool gone = false;
  for (int i = 0; i < 200 && !(unsubscribed == 1 && gone); ++i) {
    std::this_thread::sleep_for(25ms);
    loop_.run([&] { gone = room->remote_participants().empty(); });
  }
  EXPECT_EQ(unsubscribed, 1);
  EXPECT_TRUE(gone) << "the participant who left is no longer listed";
  EXPECT_TRUE(disconnect(room));
}

TEST_F(LiveKitTest, LeavingEndsInTimeWhenTheServerIsGone) {
  testing::PrivateLiveKitServer server(7890, 7891, 50200);
  ASSERT_TRUE(server.running()) << "could not start a LiveKit server of our own";
  auto room = Room::create(loop_.executor());
  std::atomic<int> lost{0};
  Room::Handlers handlers;
  handlers.disconnected = [&](const std::string&) { ++lost; };
  room->set_handlers(handlers);
  auto joined = connect(room, server.url(), testing::dev_token("player", unique_room("gone")));
  ASSERT_TRUE(joined) << joined.error();

  server.kill_now();
  const auto started = std::chrono::steady_clock::now();
  auto left = loop_.await<Outcome<Done>>(
      [&](auto done) { room->disconnect(5s, [done](Outcome<Done> r) { done(std::move(r)); }); }, 10s);
  const auto took = std::chrono::steady_clock::now() - started;
  ASSERT_TRUE(left.has_value()) << "disconnect never completed";
  EXPECT_LT(took, 5500ms);
  loop_.run([&] { EXPECT_FALSE(room->connected()); });
  // A second leave has nothing left to do.
  EXPECT_TRUE(disconnect(room));
}

TEST_F(LiveKitTest, AServerThatShutsDownIsReportedAsADisconnection) {
  testing::PrivateLiveKitServer server(7890, 7891, 50200);
  ASSERT_TRUE(server.running()) << "could not start a LiveKit server of our own";
  auto room = Room::create(loop_.executor());
  auto reason = std::make_shared<std::promise<std::string>>();
  Room::Handlers handlers;
  handlers.disconnected = [reason](const std::string& why) {
    try {
      reason->set_value(why);
    } catch (const std::future_error&) {
    }
  };
  room->set_handlers(handlers);
  ASSERT_TRUE(connect(room, server.url(), testing::dev_token("player", unique_room("lost"))));
  const auto started = std::chrono::steady_clock::now();
  auto future = reason->get_future();
  server.shut_down_once_heard(
      [&](std::chrono::milliseconds wait) { return future.wait_for(wait) == std::future_status::ready; });
  // When the server ends before its leave gets out (a busy machine), the client learns of
  // the loss only when its reconnect attempts run out, about a minute later.
  ASSERT_EQ(future.wait_for(120s), std::future_status::ready) << "no disconnected event";
  EXPECT_FALSE(future.get().empty());
  std::printf("lost after %.1f s\n", std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
  loop_.run([&] { EXPECT_FALSE(room->connected()); });
  EXPECT_TRUE(disconnect(room));
}

TEST_F(LiveKitTest, MutingAndUnmutingReachTheHandlers) {
  const std::string room_name = unique_room("mute");
  testing::TonePeer peer({"--url", url_, "--room", room_name, "--identity", "muter", "--publish-hz", "500"});
  ASSERT_TRUE(peer.wait_for("joined", 30s));
  auto room = Room::create(loop_.executor());
  std::mutex mutex;
  std::vector<std::string> events;
  auto note = [&](std::string what) {
    std::lock_guard lock(mutex);
    events.push_back(std::move(what));
  };
  Room::Handlers handlers;
  handlers.track_subscribed = [&](auto track, auto, auto) {
    note(track->kind == TrackKind::audio ? "subscribed" : "other");
  };
  handlers.track_muted = [&](auto publication, auto participant) {
    EXPECT_TRUE(publication->muted);
    EXPECT_EQ(participant->identity, "muter");
    note("muted");
  };
  handlers.track_unmuted = [&](auto publication, auto) {
    EXPECT_FALSE(publication->muted);
    note("unmuted");
  };
  room->set_handlers(handlers);
  ASSERT_TRUE(connect(room, url_, testing::dev_token("player", room_name)));
  // Each change is asked for once the one before has reached us.
  auto wait_for_events = [&](std::size_t count) {
    for (const auto deadline = std::chrono::steady_clock::now() + 30s; std::chrono::steady_clock::now() < deadline;) {
      {
        std::lock_guard lock(mutex);
        if (events.size() >= count) return;
      }
      std::this_thread::sleep_for(25ms);
    }
  };
  ASSERT_TRUE(peer.wait_for("published", 30s));
  wait_for_events(1);
  ASSERT_TRUE(peer.send("mute"));
  ASSERT_TRUE(peer.wait_for("muted", 30s));
  wait_for_events(2);
  ASSERT_TRUE(peer.send("unmute"));
  ASSERT_TRUE(peer.wait_for("unmuted", 30s));
  wait_for_events(3);
  {
    std::lock_guard lock(mutex);
    EXPECT_EQ(events, (std::vector<std::string>{"subscribed", "muted", "unmuted"}));
  }
  EXPECT_TRUE(disconnect(room));
  EXPECT_EQ(peer.finish(), 0);
}

}  // namespace
}  // namespace corvanta::voice
