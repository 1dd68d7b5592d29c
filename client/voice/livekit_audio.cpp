#include "client/voice/livekit_audio.hpp"

#include <boost/asio/post.hpp>

#include <algorithm>
#include <utility>

namespace corvanta::voice {
namespace {

FfiClient* client_or_null() { return FfiClient::shared(); }

std::string unavailable() { return "LiveKit client core is unavailable: " + FfiClient::unavailable_reason(); }

// The error text of a module answer, or success.
Outcome<Done> from_error_field(const Outcome<proto::FfiResponse>& response, bool has_error, const std::string& error) {
  if (!response) return Outcome<Done>::failure(response.error());
  if (has_error) return Outcome<Done>::failure(error);
  return Done{};
}

std::uint64_t address_of(const void* data) { return reinterpret_cast<std::uintptr_t>(data); }

// The module takes whole 10 ms frames only; the core aborts the process on anything else.
Outcome<Done> check_module_frame(const AudioFrame& frame) {
  const bool ok = frame.sample_rate() > 0 && frame.sample_rate() % 100 == 0 && frame.channels() > 0 &&
                  frame.samples_per_channel() == frame.sample_rate() / 100 &&
                  frame.samples().size() == static_cast<std::size_t>(frame.channels()) *
                                                static_cast<std::size_t>(frame.samples_per_channel());
  if (ok) return Done{};
  return Outcome<Done>::failure("the audio processing module takes 10 ms frames, not " +
                                std::to_string(frame.samples_per_channel()) + " samples at " +
                                std::to_string(frame.sample_rate()) + " Hz");
}

}  // namespace

// --- AudioSource ---

AudioSource::AudioSource(const Executor& executor, FfiHandle handle, int sample_rate, int channels)
    : executor_(executor),
      handle_(std::move(handle)),
      sample_rate_(sample_rate),
      channels_(channels),
      playout_end_(std::chrono::steady_clock::now()) {}

AudioSource::~AudioSource() { close(); }

Outcome<std::shared_ptr<AudioSource>> AudioSource::create(const Executor& executor, int sample_rate, int channels,
                                                          int queue_ms) {
  FfiClient* client = client_or_null();
  if (client == nullptr) return Outcome<std::shared_ptr<AudioSource>>::failure(unavailable());
  proto::FfiRequest request;
  auto* body = request.mutable_new_audio_source();
  body->set_type(proto::AUDIO_SOURCE_NATIVE);
  body->set_sample_rate(static_cast<std::uint32_t>(sample_rate));
  body->set_num_channels(static_cast<std::uint32_t>(channels));
  body->set_queue_size_ms(static_cast<std::uint32_t>(queue_ms));
  // Processing is ours (the processing module), not the source's.
  body->mutable_options()->set_echo_cancellation(false);
  body->mutable_options()->set_noise_suppression(false);
  body->mutable_options()->set_auto_gain_control(false);
  auto response = client->request(request);
  if (!response) return Outcome<std::shared_ptr<AudioSource>>::failure(response.error());
  FfiHandle handle(response.value().new_audio_source().source().handle().id());
  return std::shared_ptr<AudioSource>(new AudioSource(executor, std::move(handle), sample_rate, channels));
}

void AudioSource::capture_frame(AudioFrame frame, std::function<void(Outcome<Done>)> done) {
  FfiClient* client = client_or_null();
  if (client == nullptr || !handle_) {
    boost::asio::post(executor_, [done = std::move(done)] {
      run_guarded("capture", [&] { done(Outcome<Done>::failure("audio source is closed")); });
    });
    return;
  }
  // The core may read the samples until it answers, so they live in the completion until
  // then, even when close() has already answered the caller.
  auto held = std::make_shared<AudioFrame>(std::move(frame));
  auto caller = std::make_shared<std::function<void(Outcome<Done>)>>(std::move(done));
  proto::FfiRequest request;
  auto* body = request.mutable_capture_audio_frame();
  body->set_source_handle(handle_.id());
  body->mutable_buffer()->set_data_ptr(address_of(held->samples().data()));
  body->mutable_buffer()->set_num_channels(static_cast<std::uint32_t>(held->channels()));
  body->mutable_buffer()->set_sample_rate(static_cast<std::uint32_t>(held->sample_rate()));
  body->mutable_buffer()->set_samples_per_channel(static_cast<std::uint32_t>(held->samples_per_channel()));
  auto self = weak_from_this();
  auto async_id = std::make_shared<std::uint64_t>(0);
  *async_id = client->request_async(
      std::move(request), executor_, [self, held, caller, async_id](Outcome<proto::FfiEvent> event) {
        Outcome<Done> outcome = Done{};
        if (!event) {
          outcome = Outcome<Done>::failure(event.error());
        } else if (event.value().capture_audio_frame().has_error()) {
          outcome = Outcome<Done>::failure(event.value().capture_audio_frame().error());
        }
        if (!*caller) return;  // already answered by close()
        if (auto source = self.lock()) {
          source->in_flight_.erase(*async_id);
          if (outcome) {
            auto now = std::chrono::steady_clock::now();
            source->playout_end_ =
                std::max(source->playout_end_, now) + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                          std::chrono::duration<double>(held->duration_seconds()));
          }
        }
        std::exchange(*caller, nullptr)(std::move(outcome));
      });
  in_flight_.emplace(*async_id, caller);
}

double AudioSource::queued_ms() const {
  const auto left = playout_end_ - std::chrono::steady_clock::now();
  return std::max(0.0, std::chrono::duration<double, std::milli>(left).count());
}

void AudioSource::wait_for_playout(std::chrono::milliseconds limit, std::function<void(bool)> done) {
  const auto now = std::chrono::steady_clock::now();
  if (!handle_ || playout_end_ <= now) {
    boost::asio::post(executor_, [done = std::move(done)] { run_guarded("playout wait", [&] { done(true); }); });
    return;
  }
  const auto target = playout_end_;
  auto timer = std::make_shared<boost::asio::steady_timer>(executor_);
  timer->expires_at(std::min(target, now + limit));
  playout_waits_.push_back(timer);
  auto self = weak_from_this();
  timer->async_wait([self, timer, target, done = std::move(done)](const boost::system::error_code& error) {
    if (auto source = self.lock()) {
      auto& waits = source->playout_waits_;
      waits.erase(std::remove(waits.begin(), waits.end(), timer), waits.end());
    }
    // Cancelled waits were ended by clear_queue or close: nothing is left to play.
    const bool drained = error == boost::asio::error::operation_aborted || std::chrono::steady_clock::now() >= target;
    run_guarded("playout wait", [&] { done(drained); });
  });
}

void AudioSource::end_playout_waits() {
  for (auto& timer : std::exchange(playout_waits_, {})) timer->cancel();
}

Outcome<Done> AudioSource::clear_queue() {
  FfiClient* client = client_or_null();
  if (client == nullptr || !handle_) return Outcome<Done>::failure("audio source is closed");
  proto::FfiRequest request;
  request.mutable_clear_audio_buffer()->set_source_handle(handle_.id());
  auto response = client->request(request);
  if (!response) return Outcome<Done>::failure(response.error());
  playout_end_ = std::chrono::steady_clock::now();
  end_playout_waits();
  return Done{};
}

void AudioSource::close() {
  if (!handle_) return;
  for (auto& [id, caller] : std::exchange(in_flight_, {})) {
    if (!*caller) continue;
    boost::asio::post(executor_, [done = std::exchange(*caller, nullptr)] {
      run_guarded("capture", [&] { done(Outcome<Done>::failure("audio source is closed")); });
    });
  }
  end_playout_waits();
  handle_.reset();
}

// --- LocalAudioTrack ---

Outcome<LocalAudioTrack> LocalAudioTrack::create(const std::string& name, const AudioSource& source) {
  FfiClient* client = client_or_null();
  if (client == nullptr) return Outcome<LocalAudioTrack>::failure(unavailable());
  if (source.handle_id() == invalid_ffi_handle) return Outcome<LocalAudioTrack>::failure("audio source is closed");
  proto::FfiRequest request;
  request.mutable_create_audio_track()->set_name(name);
  request.mutable_create_audio_track()->set_source_handle(source.handle_id());
  auto response = client->request(request);
  if (!response) return Outcome<LocalAudioTrack>::failure(response.error());
  const auto& track = response.value().create_audio_track().track();
  return LocalAudioTrack(FfiHandle(track.handle().id()), track.info().sid(), track.info().name());
}

// --- AudioStream ---

AudioStream::AudioStream(const Executor& executor, FfiHandle handle, std::size_t capacity)
    : executor_(executor), handle_(std::move(handle)), capacity_(std::max<std::size_t>(capacity, 1)) {}

AudioStream::~AudioStream() { close(); }

Outcome<std::shared_ptr<AudioStream>> AudioStream::create(const Executor& executor, const RemoteTrack& track,
                                                          const AudioStreamOptions& options) {
  FfiClient* client = client_or_null();
  if (client == nullptr) return Outcome<std::shared_ptr<AudioStream>>::failure(unavailable());
  if (!track.handle) return Outcome<std::shared_ptr<AudioStream>>::failure("track is no longer available");
  proto::FfiRequest request;
  auto* body = request.mutable_new_audio_stream();
  body->set_track_handle(track.handle.id());
  body->set_type(proto::AUDIO_STREAM_NATIVE);
  body->set_sample_rate(static_cast<std::uint32_t>(options.sample_rate));
  body->set_num_channels(static_cast<std::uint32_t>(options.channels));
  body->set_frame_size_ms(static_cast<std::uint32_t>(options.frame_ms));
  auto response = client->request(request);
  if (!response) return Outcome<std::shared_ptr<AudioStream>>::failure(response.error());
  FfiHandle handle(response.value().new_audio_stream().stream().handle().id());
  const FfiHandleId id = handle.id();
  std::shared_ptr<AudioStream> stream(
      new AudioStream(executor, std::move(handle), static_cast<std::size_t>(options.capacity_frames)));
  std::weak_ptr<AudioStream> weak = stream;
  client->route_stream_items(id, executor, [weak](StreamItem item) {
    if (auto self = weak.lock()) self->on_item(std::move(item));
  });
  return stream;
}

void AudioStream::on_item(StreamItem item) {
  if (ended_) return;
  if (!item) {
    ended_ = true;
  } else {
    if (frames_.size() >= capacity_) {
      frames_.pop_front();
      ++dropped_;
    }
    frames_.push_back(std::move(*item));
  }
  if (waiting_) {
    auto done = std::exchange(waiting_, nullptr);
    next(std::move(done));
  }
}

void AudioStream::next(std::function<void(StreamItem)> done) {
  if (!frames_.empty()) {
    StreamItem item(std::move(frames_.front()));
    frames_.pop_front();
    done(std::move(item));
  } else if (ended_) {
    done(std::nullopt);
  } else {
    if (waiting_) std::exchange(waiting_, nullptr)(std::nullopt);
    waiting_ = std::move(done);
  }
}

void AudioStream::close() {
  if (!handle_ && ended_) return;
  if (FfiClient* client = client_or_null(); client != nullptr && handle_) client->stop_routing(handle_.id());
  handle_.reset();
  ended_ = true;
  frames_.clear();
  if (waiting_) {
    // Ends the consumer's wait on the loop, not inside close().
    boost::asio::post(executor_, [done = std::exchange(waiting_, nullptr)] {
      run_guarded("audio stream", [&] { done(std::nullopt); });
    });
  }
}

// --- AudioProcessingModule ---

Outcome<AudioProcessingModule> AudioProcessingModule::create(bool echo_cancellation, bool noise_suppression,
                                                             bool high_pass_filter, bool gain_control) {
  FfiClient* client = client_or_null();
  if (client == nullptr) return Outcome<AudioProcessingModule>::failure(unavailable());
  proto::FfiRequest request;
  auto* body = request.mutable_new_apm();
  body->set_echo_canceller_enabled(echo_cancellation);
  body->set_noise_suppression_enabled(noise_suppression);
  body->set_high_pass_filter_enabled(high_pass_filter);
  body->set_gain_controller_enabled(gain_control);
  auto response = client->request(request);
  if (!response) return Outcome<AudioProcessingModule>::failure(response.error());
  return AudioProcessingModule(FfiHandle(response.value().new_apm().apm().handle().id()));
}

Outcome<Done> AudioProcessingModule::set_stream_delay_ms(int delay_ms) {
  FfiClient* client = client_or_null();
  if (client == nullptr || !handle_) return Outcome<Done>::failure(unavailable());
  proto::FfiRequest request;
  request.mutable_apm_set_stream_delay()->set_apm_handle(handle_.id());
  request.mutable_apm_set_stream_delay()->set_delay_ms(delay_ms);
  auto response = client->request(request);
  const auto& answer = response ? response.value().apm_set_stream_delay() : proto::ApmSetStreamDelayResponse();
  return from_error_field(response, answer.has_error(), answer.error());
}

Outcome<Done> AudioProcessingModule::process_stream(AudioFrame& frame) {
  FfiClient* client = client_or_null();
  if (client == nullptr || !handle_) return Outcome<Done>::failure(unavailable());
  if (auto checked = check_module_frame(frame); !checked) return checked;
  proto::FfiRequest request;
  auto* body = request.mutable_apm_process_stream();
  body->set_apm_handle(handle_.id());
  body->set_data_ptr(address_of(frame.samples().data()));
  body->set_size(static_cast<std::uint32_t>(frame.samples().size() * sizeof(std::int16_t)));
  body->set_sample_rate(static_cast<std::uint32_t>(frame.sample_rate()));
  body->set_num_channels(static_cast<std::uint32_t>(frame.channels()));
  auto response = client->request(request);
  const auto& answer = response ? response.value().apm_process_stream() : proto::ApmProcessStreamResponse();
  return from_error_field(response, answer.has_error(), answer.error());
}

Outcome<Done> AudioProcessingModule::process_reverse_stream(const AudioFrame& frame) {
  FfiClient* client = client_or_null();
  if (client == nullptr || !handle_) return Outcome<Done>::failure(unavailable());
  if (auto checked = check_module_frame(frame); !checked) return checked;
  // The core may write into the buffer it is given; the caller's frame stays as it is.
  std::vector<std::int16_t> samples = frame.samples();
  proto::FfiRequest request;
  auto* body = request.mutable_apm_process_reverse_stream();
  body->set_apm_handle(handle_.id());
  body->set_data_ptr(address_of(samples.data()));
  body->set_size(static_cast<std::uint32_t>(samples.size() * sizeof(std::int16_t)));
  body->set_sample_rate(static_cast<std::uint32_t>(frame.sample_rate()));
  body->set_num_channels(static_cast<std::uint32_t>(frame.channels()));
  auto response = client->request(request);
  const auto& answer =
      response ? response.value().apm_process_reverse_stream() : proto::ApmProcessReverseStreamResponse();
  return from_error_field(response, answer.has_error(), answer.error());
}

}  // namespace corvanta::voice
