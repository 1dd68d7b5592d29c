#pragma once
// Shared pieces of the audio engine tests: WAV files written in code, a temporary
// sounds folder, and an engine on the manual mixer device and the manual clock, so
// that every render and every fade step lands on the same sample each run.

#include "client/audio/engine/sound_manager.hpp"
#include "client/audio/mixer/mixer.hpp"
#include "tests/support/wav.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace corvanta::audio::testing {

// A 16-bit stereo PCM WAV of `frames` frames, every sample `level` (-1..1).
inline std::vector<std::uint8_t> wav_bytes(std::size_t frames, double level, int rate = 48000) {
  const auto sample = static_cast<std::int16_t>(level * 32767.0);
  return ::corvanta::testing::support::pcm16_wav(std::vector<std::int16_t>(frames * 2, sample), 2,
                                                 static_cast<std::uint32_t>(rate));
}

class SoundsFolder {
 public:
  SoundsFolder() {
    root_ = std::filesystem::temp_directory_path() /
            ("corvanta-audio-" + std::to_string(::getpid()) + "-" + std::to_string(counter()++));
    std::filesystem::remove_all(root_);
    std::filesystem::create_directories(root_ / "sounds");
  }
  ~SoundsFolder() {
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  SoundsFolder(const SoundsFolder&) = delete;
  SoundsFolder& operator=(const SoundsFolder&) = delete;

  std::filesystem::path root() const { return root_; }
  std::filesystem::path sounds() const { return root_ / "sounds"; }

  // Writes a WAV of `frames` frames at `level` (and `rate`) under the sounds folder.
  std::filesystem::path wav(const std::string& name, std::size_t frames, double level = 0.5, int rate = 48000) const {
    const auto path = sounds() / name;
    std::filesystem::create_directories(path.parent_path());
    const auto bytes = wav_bytes(frames, level, rate);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
  }

 private:
  static int& counter() {
    static int n = 0;
    return n;
  }
  std::filesystem::path root_;
};

// An engine on the manual device and clock. Time moves only through advance().
class EngineFixture : public ::testing::Test {
 protected:
  static constexpr int kRate = 48000;
  static constexpr int kPeriod = 480;  // 10 ms

  void SetUp() override {
    Mixer::instance().shutdown();
    clock_ = std::make_shared<ManualClock>();
    make_engine();
  }
  void TearDown() override {
    engine_.reset();
    Mixer::instance().shutdown();
  }

  virtual void adjust(SoundManagerOptions&) {}

  void make_engine() {
    engine_.reset();
    SoundManagerOptions options;
    options.sounds_folder = folder_.sounds();
    options.output.device = OutputConfig::Device::manual;
    options.output.sample_rate = kRate;
    options.output.period_frames = kPeriod;
    options.output.capture_path.clear();
    options.clock = clock_;
    options.fade_write_probe = [this](const std::string& handle, float volume) {
      writes_.push_back({handle, volume, elapsed_ms()});
    };
    adjust(options);
    engine_ = std::make_unique<SoundManager>(options);
    engine_->set_music_volume(1.0);
    engine_->set_ambience_volume(1.0);
    engine_->set_sound_volume(1.0);
    engine_->run_due();
    writes_.clear();
  }

  SoundManager& engine() { return *engine_; }

  long long elapsed_ms() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(clock_->now().time_since_epoch()).count();
  }

  // Moves the clock forward one millisecond at a time, running due work, without mixing.
  void advance(long long ms) {
    engine_->run_due();
    for (long long i = 0; i < ms; ++i) {
      clock_->advance(std::chrono::milliseconds(1));
      engine_->run_due();
    }
  }

  // Mixes `periods` periods, advancing the clock by one period after each and
  // running due work. Returns the left channel of what was mixed.
  std::vector<float> render(int periods) {
    std::vector<float> left;
    std::vector<float> buffer(static_cast<std::size_t>(kPeriod) * 2);
    for (int p = 0; p < periods; ++p) {
      engine_->run_due();
      Mixer::instance().render(buffer.data(), kPeriod);
      for (int f = 0; f < kPeriod; ++f) left.push_back(buffer[static_cast<std::size_t>(f) * 2]);
      clock_->advance(std::chrono::milliseconds(10));
      engine_->run_due();
    }
    return left;
  }

  struct Write {
    std::string handle;
    float volume;
    long long at_ms;
  };
  std::vector<Write> writes_for(const std::string& handle) const {
    std::vector<Write> result;
    for (const auto& w : writes_) {
      if (w.handle == handle) result.push_back(w);
    }
    return result;
  }

  SoundsFolder folder_;
  std::shared_ptr<ManualClock> clock_;
  std::unique_ptr<SoundManager> engine_;
  std::vector<Write> writes_;
};

}  // namespace corvanta::audio::testing
