// Thousands of plays, stops, retires, fades and layer changes from several threads at
// once, with the scheduler on its own thread and a device thread mixing, as in the
// client. Run under ThreadSanitizer this must show no race; afterwards no stream may
// be left tracked or alive.
#include "audio_fixture.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>

namespace corvanta::audio {
namespace {

using namespace std::chrono_literals;
using testing::SoundsFolder;

TEST(EngineStressTest, ConcurrentWorkLeavesNoRaceAndNoStream) {
  Mixer::instance().shutdown();
  SoundsFolder folder;
  folder.wav("tick.wav", 240, 0.1);
  folder.wav("intro.wav", 480, 0.2);
  folder.wav("loop.wav", 960, 0.3);
  folder.wav("outro.wav", 480, 0.4);

  SoundManagerOptions options;
  options.sounds_folder = folder.sounds();
  options.output.device = OutputConfig::Device::manual;
  auto engine = std::make_unique<SoundManager>(options);

  std::atomic<bool> mixing{true};
  std::thread device([&] {
    std::vector<float> buffer(480 * 2);
    while (mixing) {
      Mixer::instance().render(buffer.data(), 480);
      std::this_thread::sleep_for(200us);
    }
  });

  std::mutex streams_mutex;
  std::vector<std::weak_ptr<Stream>> streams;
  auto worker = [&](unsigned seed) {
    std::mt19937 random(seed);
    auto pick = [&random](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    for (int i = 0; i < 1000; ++i) {
      const std::string handle = "h" + std::to_string(pick(8));
      const int fade = pick(4) * 20;
      switch (pick(10)) {
        case 0:
        case 1: {
          PlayOptions play;
          play.ducking = {{"music", 0.5}};
          auto stream = engine->play("tick.wav", 0.5, 0.0, 1.0, play);
          if (stream) {
            std::lock_guard lock(streams_mutex);
            streams.push_back(stream);
          }
          break;
        }
        case 2: {
          PlayOptions play;
          play.looping = true;
          play.handle = handle;
          play.fade_in_ms = fade;
          play.fade_out_ms = fade;
          play.max_instances = 3;
          auto stream = engine->play("loop.wav", 1.0, 0.0, 1.0, play);
          if (stream) {
            std::lock_guard lock(streams_mutex);
            streams.push_back(stream);
          }
          break;
        }
        case 3:
          engine->stop_sound(handle, fade);
          break;
        case 4:
          engine->handle_audio_command({{"version", 1},
                                        {"command", "play"},
                                        {"kind", "ambience"},
                                        {"layer", "l" + std::to_string(pick(3))},
                                        {"asset", "loop.wav"},
                                        {"intro", "intro.wav"},
                                        {"outro", "outro.wav"},
                                        {"fade_in_ms", fade},
                                        {"fade_out_ms", fade}});
          break;
        case 5:
          engine->handle_audio_command({{"version", 1},
                                        {"command", "stop"},
                                        {"kind", "ambience"},
                                        {"layer", "l" + std::to_string(pick(3))},
                                        {"outro_mode", pick(2) ? "boundary" : "immediate"},
                                        {"fade_out_ms", fade}});
          break;
        case 6:
          engine->handle_audio_command({{"version", 1},
                                        {"command", "play"},
                                        {"kind", "music"},
                                        {"handle", "m"},
                                        {"asset", "loop.wav"},
                                        {"fade_in_ms", fade},
                                        {"fade_out_ms", fade}});
          break;
        case 7:
          engine->handle_audio_command({{"version", 1},
                                        {"command", pick(2) ? "pause" : "resume"},
                                        {"kind", "music"},
                                        {"handle", "m"},
                                        {"fade_out_ms", fade},
                                        {"fade_in_ms", fade}});
          break;
        case 8:
          engine->handle_audio_command(
              {{"version", 1}, {"command", "set_bus"}, {"bus", "music"}, {"volume", pick(101)}, {"fade_in_ms", fade}});
          break;
        default:
          if (pick(20) == 0) engine->stop_all(fade, pick(2) == 0, OutroMode::boundary);
          engine->set_sound_volume(pick(101) / 100.0);
          break;
      }
    }
  };
  std::vector<std::thread> workers;
  for (unsigned t = 0; t < 4; ++t) workers.emplace_back(worker, 1234 + t);
  for (auto& t : workers) t.join();

  // A replaced sound fades out (60 ms at most here) and is released; a late fade,
  // pause or resume that lands on it instead must never keep it alive.
  auto retired_left = [&engine] {
    std::size_t n = 0;
    for (const auto& handle : engine->handles()) n += handle.rfind("retired:", 0) == 0 ? 1 : 0;
    return n;
  };
  const auto fades_deadline = std::chrono::steady_clock::now() + 20s;  // a safety net only
  while (std::chrono::steady_clock::now() < fades_deadline && retired_left() != 0) std::this_thread::sleep_for(5ms);
  EXPECT_EQ(retired_left(), 0u) << "replaced sounds still registered long after their fade-out";

  // Everything stops; outros that were already on their way end by themselves.
  const auto deadline = std::chrono::steady_clock::now() + 20s;  // a safety net only
  while (std::chrono::steady_clock::now() < deadline &&
         (engine->source_count() != 0 || engine->cache_tracked_streams() != 0)) {
    engine->stop_all();
    std::this_thread::sleep_for(5ms);
  }
  EXPECT_EQ(engine->source_count(), 0u);
  EXPECT_EQ(engine->cache_tracked_streams(), 0u);
  mixing = false;
  device.join();
  engine.reset();
  Mixer::instance().shutdown();
  std::size_t alive = 0;
  for (const auto& stream : streams) alive += stream.expired() ? 0 : 1;
  EXPECT_EQ(alive, 0u) << "of " << streams.size() << " streams played";
}

}  // namespace
}  // namespace corvanta::audio
