// Plays one sound twice and reports how many times the engine read its file, then
// the mean time of a play served from the sound cache. Manual mixer device: no sound
// card needed, nothing is paced.
#include "client/audio/engine/sound_manager.hpp"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

void write_wav(const std::filesystem::path& path, std::uint32_t frames) {
  std::ofstream out(path, std::ios::binary);
  auto put32 = [&out](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
  auto put16 = [&out](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
  out.write("RIFF", 4);
  put32(36 + frames * 4);
  out.write("WAVEfmt ", 8);
  put32(16);
  put16(1);
  put16(2);
  put32(48000);
  put32(48000 * 4);
  put16(4);
  put16(16);
  out.write("data", 4);
  put32(frames * 4);
  const std::vector<char> silence(frames * 4, 0);
  out.write(silence.data(), static_cast<std::streamsize>(silence.size()));
}

}  // namespace

int main() {
  namespace audio = corvanta::audio;
  const auto folder = std::filesystem::temp_directory_path() / ("corvanta-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  write_wav(folder / "menuclick.ogg", 4800);

  audio::SoundManagerOptions options;
  options.sounds_folder = folder;
  options.output.device = audio::OutputConfig::Device::manual;
  options.clock = std::make_shared<audio::ManualClock>();
  int status = 0;
  {
    audio::SoundManager engine(options);
    engine.play_menuclick();
    engine.play_menuclick();
    const std::size_t reads = engine.cache_file_reads();
    std::printf("file reads for 2 plays of one sound: %zu\n", reads);
    if (reads != 1) status = 1;

    constexpr int kPlays = 2000;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kPlays; ++i) {
      engine.play_menuclick();
      if (i % 2 == 1) engine.stop_all();
    }
    const auto elapsed = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start);
    std::printf("mean cached play (with a stop every second play): %.1f us over %d plays; file reads now %zu\n",
                elapsed.count() / kPlays, kPlays, engine.cache_file_reads());
  }
  std::filesystem::remove_all(folder);
  return status;
}
