// Resident memory while music layers crossfade: six distinct 10-minute Ogg Vorbis layers
// (44.1 kHz stereo) on one music layer, each crossfading into the next, twice round,
// mixed offline on the manual device and clock. Prints the resident set before the
// layers, the largest while they play, and the decoded samples held against the budget.
#include "client/audio/engine/clock.hpp"
#include "client/audio/engine/sound_manager.hpp"
#include "client/audio/mixer/pcm_decoder.hpp"
#include "sound_bytes.hpp"

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace audio = corvanta::audio;

constexpr int LAYERS = 6;
constexpr double LAYER_SECONDS = 600;
constexpr int FILE_RATE = 44100;

// VmRSS of this process in MiB.
double resident_mib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  }
  return 0;
}

}  // namespace

int main() {
  const auto folder = std::filesystem::temp_directory_path() / ("corvanta-layers-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  {
    // One recording under six names: six files the engine reads and decodes apart.
    const auto frames = static_cast<std::size_t>(LAYER_SECONDS * FILE_RATE);
    const audio::Bytes music = audio::testing::ogg_bytes(
        frames, 2, FILE_RATE,
        [](std::size_t frame, int channel) {
          const double t = static_cast<double>(frame) / FILE_RATE;
          return static_cast<float>(0.2 * std::sin(2 * M_PI * (220 + 110 * channel) * t) +
                                    0.1 * std::sin(2 * M_PI * 331 * t + std::sin(t)));
        },
        0.0f);
    for (int i = 0; i < LAYERS; ++i) {
      std::ofstream(folder / ("layer" + std::to_string(i) + ".ogg"), std::ios::binary)
          .write(reinterpret_cast<const char*>(music->data()), static_cast<std::streamsize>(music->size()));
    }
    std::printf("%d layers of %.0f s, Ogg Vorbis %d Hz stereo, %.1f MB each\n", LAYERS, LAYER_SECONDS, FILE_RATE,
                static_cast<double>(music->size()) / 1e6);
  }
  malloc_trim(0);
  const double before = resident_mib();

  auto clock = std::make_shared<audio::ManualClock>();
  audio::SoundManagerOptions options;
  options.sounds_folder = folder;
  options.output.device = audio::OutputConfig::Device::manual;
  options.clock = clock;
  double largest = before;
  std::uint64_t held = 0;
  {
    audio::SoundManager engine(options);
    std::vector<float> period(480 * 2);
    for (int round = 0; round < 2 * LAYERS; ++round) {
      const std::string asset = "layer" + std::to_string(round % LAYERS) + ".ogg";
      engine.handle_audio_command({{"type", "audio"},
                                   {"version", 1},
                                   {"command", "play"},
                                   {"kind", "music"},
                                   {"layer", "main"},
                                   {"asset", asset},
                                   {"fade_in_ms", 2000},
                                   {"fade_out_ms", 2000}});
      // Three seconds of each: the crossfade and a second of the layer alone.
      for (int p = 0; p < 300; ++p) {
        audio::Mixer::instance().render(period.data(), 480);
        clock->advance(std::chrono::milliseconds(10));
        engine.run_due();
        if (p % 10 == 0) {
          largest = std::max(largest, resident_mib());
          held = std::max(held, audio::DecodedBudget::held());
        }
      }
    }
  }
  audio::Mixer::instance().shutdown();
  std::filesystem::remove_all(folder);
  std::printf("resident before the layers %.1f MiB, largest while they played %.1f MiB (+%.1f MiB)\n", before, largest,
              largest - before);
  std::printf("decoded samples held at most %.1f MiB of the %.0f MiB budget\n", static_cast<double>(held) / 1048576.0,
              static_cast<double>(audio::DECODED_BUDGET_BYTES) / 1048576.0);
  std::printf("(held whole, each layer would be %.0f MiB decoded)\n",
              LAYER_SECONDS * 48000 * 2 * sizeof(float) / 1048576.0);
  return largest - before < static_cast<double>(audio::DECODED_BUDGET_BYTES) / 1048576.0 ? 0 : 1;
}
