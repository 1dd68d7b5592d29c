#pragma once
// Audio objects of the LiveKit client core: the audio source that feeds a published
// track, the local audio track made from it, audio streams that decode a remote track,
// and the audio processing module (echo cancellation, noise suppression, high-pass
// filter, automatic gain control).
// Thread: sources and streams belong to the voice loop given at creation: call them
// there, and their completions run there. A processing module may be called from any
// thread, one call at a time (its users serialise them with their processing lock).

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <map>
#include <string>
#include <vector>

#include <boost/asio/steady_timer.hpp>

#include "client/voice/audio_frame.hpp"
#include "client/voice/ffi_client.hpp"
#include "client/voice/ffi_handle.hpp"
#include "client/voice/livekit_track.hpp"
#include "client/voice/voice_outcome.hpp"

namespace corvanta::voice {

class AudioSource : public std::enable_shared_from_this<AudioSource> {
 public:
  static Outcome<std::shared_ptr<AudioSource>> create(const Executor& executor, int sample_rate = 48000,
                                                      int channels = 1, int queue_ms = 200);
  AudioSource(const AudioSource&) = delete;
  AudioSource& operator=(const AudioSource&) = delete;
  ~AudioSource();

  // Hands one frame to the source; `done` runs once the core has queued it (it waits
  // while the queue is full).
  void capture_frame(AudioFrame frame, std::function<void(Outcome<Done>)> done);
  // `done(true)` once what was captured so far has played out, `done(false)` when
  // `limit` passed first.
  void wait_for_playout(std::chrono::milliseconds limit, std::function<void(bool)> done);
  // Drops what the source still holds.
  Outcome<Done> clear_queue();
  // Releases the source; pending captures fail, playout waits end.
  void close();

  FfiHandleId handle_id() const { return handle_.id(); }
  // How much of what the core accepted is still waiting to be sent, in milliseconds.
  double queued_ms() const;
  int sample_rate() const { return sample_rate_; }
  int channels() const { return channels_; }

 private:
  AudioSource(const Executor& executor, FfiHandle handle, int sample_rate, int channels);
  void end_playout_waits();

  Executor executor_;
  FfiHandle handle_;
  int sample_rate_;
  int channels_;
  // When what was handed to the core will have been sent.
  std::chrono::steady_clock::time_point playout_end_;
  // Callers still waiting for a capture, by async id; close() answers them at once.
  std::map<std::uint64_t, std::shared_ptr<std::function<void(Outcome<Done>)>>> in_flight_;
  std::vector<std::shared_ptr<boost::asio::steady_timer>> playout_waits_;
};

class LocalAudioTrack {
 public:
  static Outcome<LocalAudioTrack> create(const std::string& name, const AudioSource& source);

  const std::string& sid() const { return sid_; }
  const std::string& name() const { return name_; }
  FfiHandleId handle_id() const { return handle_.id(); }

 private:
  LocalAudioTrack(FfiHandle handle, std::string sid, std::string name)
      : handle_(std::move(handle)), sid_(std::move(sid)), name_(std::move(name)) {}

  FfiHandle handle_;
  std::string sid_;
  std::string name_;
};

struct AudioStreamOptions {
  int capacity_frames = 15;
  int sample_rate = 48000;
  int channels = 1;
  int frame_ms = 20;
};

class AudioStream : public std::enable_shared_from_this<AudioStream> {
 public:
  // Decodes a remote track (no noise cancellation).
  static Outcome<std::shared_ptr<AudioStream>> create(const Executor& executor, const RemoteTrack& track,
                                                      const AudioStreamOptions& options);
  AudioStream(const AudioStream&) = delete;
  AudioStream& operator=(const AudioStream&) = delete;
  ~AudioStream();

  // The next decoded frame, or nothing once the stream has ended or was closed. One
  // request at a time; a second one while the first waits ends with nothing.
  void next(std::function<void(StreamItem)> done);
  void close();

  FfiHandleId handle_id() const { return handle_.id(); }
  // Frames dropped because the consumer fell behind by more than the capacity.
  std::uint64_t dropped_frames() const { return dropped_; }
  // Decoded frames waiting for the consumer.
  std::size_t queued_frames() const { return frames_.size(); }

 private:
  AudioStream(const Executor& executor, FfiHandle handle, std::size_t capacity);
  void on_item(StreamItem item);

  Executor executor_;
  FfiHandle handle_;
  std::size_t capacity_;
  std::deque<AudioFrame> frames_;
  bool ended_ = false;
  std::uint64_t dropped_ = 0;
  std::function<void(StreamItem)> waiting_;
};

class AudioProcessingModule {
 public:
  static Outcome<AudioProcessingModule> create(bool echo_cancellation, bool noise_suppression, bool high_pass_filter,
                                               bool gain_control);

  Outcome<Done> set_stream_delay_ms(int delay_ms);
  // Changes a 10 ms capture frame in place.
  Outcome<Done> process_stream(AudioFrame& frame);
  // Gives a 10 ms frame of what the speakers play as the far-end reference.
  Outcome<Done> process_reverse_stream(const AudioFrame& frame);

 private:
  explicit AudioProcessingModule(FfiHandle handle) : handle_(std::move(handle)) {}

  FfiHandle handle_;
};

}  // namespace corvanta::voice
