#pragma once
// The Stream that callers hold: a thin handle over a StreamCore.
//
// Threads: every operation may come from any thread, the device thread included (end
// callbacks start, stop and adjust streams). Dropping the last handle lets a playing
// stream play on to its end; the mixer then lets go of it.

#include <memory>

#include "client/audio/mixer/mixer.hpp"
#include "client/audio/mixer/stream_core.hpp"

namespace corvanta::audio {

class MixerStream final : public Stream {
 public:
  explicit MixerStream(std::shared_ptr<StreamCore> core) : core_(std::move(core)) {}
  ~MixerStream() override;
  MixerStream(const MixerStream&) = delete;
  MixerStream& operator=(const MixerStream&) = delete;

  float default_rate() const override;
  float rate() const override;
  bool set_pan(float pan) override;
  bool set_volume(float volume) override;
  bool set_rate(float hertz) override;
  float volume() const override;
  float pan() const override;
  bool set_loop(bool looping) override;
  bool looping() const override;
  bool play() override;
  bool pause() override;
  bool stop() override;
  bool is_playing() const override;
  std::uint32_t channel() const override;
  std::uint64_t on_end(std::function<void()> callback) override;
  bool remove_end(std::uint64_t handle) override;
  std::uint64_t position_frames() const override;
  std::uint64_t length_frames() const override;
  std::uint64_t decoded_frames() const override;

 private:
  std::shared_ptr<StreamCore> core_;
};

}  // namespace corvanta::audio
