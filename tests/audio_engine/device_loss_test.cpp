// The sound card lost and found while the engine plays: a PulseAudio server of this test's
// own (PortAudio's default output reaches it through PULSE_SERVER; the session's server,
// which other tests use, is left alone). Its sink "out" is removed while a loop plays,
// then made again; or the server is not there when the engine starts and comes later.
// Meanwhile time goes on (watchers release ended sounds, an intro hands over to its
// loop); afterwards the loop is heard on the sink.
#include "audio_fixture.hpp"
#include "tests/support/command_output.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <unistd.h>
#include <string>
#include <thread>
#include <vector>

namespace corvanta::audio {
namespace {

using namespace std::chrono_literals;
using corvanta::testing::command_output;
using testing::SoundsFolder;

bool eventually(const std::function<bool()>& done, std::chrono::seconds bound = 10s) {
  const auto until = std::chrono::steady_clock::now() + bound;
  while (!done() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(10ms);
  return done();
}

// A PulseAudio server of this process's own, with the session's sinks "out" and "mic".
class PrivateSoundServer {
 public:
  PrivateSoundServer()
      : folder_(std::filesystem::temp_directory_path() / ("corvanta-pulse-" + std::to_string(::getpid()))) {
    std::filesystem::create_directories(folder_);
    ::setenv("PULSE_SERVER", ("unix:" + (folder_ / "native").string()).c_str(), 1);
  }
  ~PrivateSoundServer() {
    stop();
    ::unsetenv("PULSE_SERVER");
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
  }
  bool start() const {
    // Off the session's bus, where the session's server holds PulseAudio's name.
    command_output(
        "env -u PULSE_SERVER -u DBUS_SESSION_BUS_ADDRESS XDG_RUNTIME_DIR=" + folder_.string() +
        " HOME=" + folder_.string() +
        " pulseaudio -D --exit-idle-time=-1 -n "
        "--load='module-null-sink sink_name=out rate=48000' --load='module-null-sink sink_name=mic rate=48000' "
        "--load='module-native-protocol-unix socket=" +
        (folder_ / "native").string() + "' --load=module-always-sink >/dev/null 2>&1");
    return eventually([] { return !command_output("pactl info 2>/dev/null").empty(); }) &&
           command_output("pactl set-default-sink out && echo ok") == "ok\n";
  }
  void stop() const {
    command_output("pactl exit 2>/dev/null");
    eventually([] { return command_output("pactl info 2>/dev/null").empty(); });
  }

 private:
  std::filesystem::path folder_;
};

// The index of the module that made the sink "out", or empty.
std::string out_sink_module() {
  return command_output(
      "pactl list short modules | awk '$2 == \"module-null-sink\" && $3 ~ /sink_name=out/ {print $1}'");
}

// True when `seconds` of the default sink's monitor hold a 100 ms window louder than `rms`.
bool sink_hears(float rms, double seconds) {
  FILE* pipe = popen(
      "exec parec -d out.monitor --format=float32le --rate=48000 --channels=2 --raw "
      "--latency-msec=20 2>/dev/null",
      "r");
  if (pipe == nullptr) return false;
  std::vector<float> window(4800 * 2);
  bool heard = false;
  for (double t = 0; t < seconds && !heard; t += 0.1) {
    if (std::fread(window.data(), sizeof(float), window.size(), pipe) != window.size()) break;
    double sum = 0;
    for (float v : window) sum += static_cast<double>(v) * v;
    heard = std::sqrt(sum / static_cast<double>(window.size())) > rms;
  }
  pclose(pipe);
  return heard;
}

// The sounds of these tests, and an engine on PortAudio's default output playing the
// loop "bed".
std::unique_ptr<SoundManager> engine_playing_a_loop(const SoundsFolder& folder) {
  folder.wav("loop.wav", 48000, 0.5);
  folder.wav("blip.wav", 4800, 0.3);
  folder.wav("intro.wav", 9600, 0.3);
  folder.wav("after.wav", 4800, 0.3);
  SoundManagerOptions options;
  options.sounds_folder = folder.sounds();
  options.output.device = OutputConfig::Device::automatic;
  auto engine = std::make_unique<SoundManager>(options);
  engine->set_ambience_volume(1.0);
  engine->handle_audio_command({{"type", "audio"},
                                {"version", 1},
                                {"command", "play"},
                                {"kind", "ambience"},
                                {"handle", "bed"},
                                {"asset", "loop.wav"}});
  return engine;
}

struct Loss {
  const char* name;
  bool cut_stream;  // also end our stream on the server: the card stops calling back
};

class DeviceLoss : public ::testing::TestWithParam<Loss> {};

TEST_P(DeviceLoss, TimeGoesOnWithoutTheCardAndTheLoopIsHeardAgainWhenItReturns) {
  Mixer::instance().shutdown();
  PrivateSoundServer server;
  ASSERT_TRUE(server.start()) << "no sound server of our own";
  SoundsFolder folder;
  auto engine = engine_playing_a_loop(folder);
  ASSERT_EQ(Mixer::instance().device(), OutputConfig::Device::automatic) << "the default output did not open";
  ASSERT_TRUE(engine->has_managed_audio(SoundKind::ambience, "bed", "loop.wav"));
  ASSERT_TRUE(sink_hears(0.1f, 10.0)) << "the loop is not heard before the sink goes";

  const std::string module = out_sink_module();
  ASSERT_FALSE(module.empty()) << "no sink named out";
  command_output("pactl unload-module " + module);
  ASSERT_TRUE(out_sink_module().empty());
  if (GetParam().cut_stream) {
    command_output("for input in $(pactl list short sink-inputs | cut -f1); do pactl kill-sink-input $input; done");
  }

  // Without the card: a one-shot ends and is let go, an intro hands over to its loop.
  const std::uint64_t mixed = Mixer::instance().frames_mixed();
  PlayOptions blip;
  blip.handle = "blip";
  ASSERT_TRUE(engine->play("blip.wav", 1.0, 0.0, 1.0, blip));
  ASSERT_TRUE(engine->handle_audio_command({{"type", "audio"},
                                            {"version", 1},
                                            {"command", "play"},
                                            {"kind", "ambience"},
                                            {"handle", "layer"},
                                            {"layer", "second"},
                                            {"asset", "after.wav"},
                                            {"intro", "intro.wav"}}));
  EXPECT_TRUE(eventually([&] { return !engine->has_managed_audio(SoundKind::sfx, "blip"); }))
      << "the watcher never let go";
  EXPECT_TRUE(eventually([&] { return engine->has_managed_audio(SoundKind::ambience, "layer", "after.wav"); }))
      << "the intro never handed over";
  EXPECT_TRUE(eventually([&] { return Mixer::instance().frames_mixed() > mixed + 48000; }))
      << "time stood still without the card";

  command_output("pactl load-module module-null-sink sink_name=out rate=48000 && pactl set-default-sink out");
  ASSERT_FALSE(out_sink_module().empty());
  EXPECT_TRUE(sink_hears(0.1f, 20.0)) << "the loop is not heard on the restored sink";
  EXPECT_TRUE(engine->has_managed_audio(SoundKind::ambience, "bed", "loop.wav"));
  engine.reset();
  Mixer::instance().shutdown();
}

// The sound server is not there when the engine starts; it comes a little later.
TEST(NoCardAtTheStart, TheEngineMixesOnTheNullDeviceAndTakesUpTheCardWhenOneComes) {
  Mixer::instance().shutdown();
  PrivateSoundServer server;  // not started yet
  SoundsFolder folder;
  auto engine = engine_playing_a_loop(folder);
  ASSERT_EQ(Mixer::instance().device(), OutputConfig::Device::null_paced) << "a card opened with no sound server";
  ASSERT_TRUE(engine->has_managed_audio(SoundKind::ambience, "bed", "loop.wav"));
  PlayOptions blip;
  blip.handle = "blip";
  ASSERT_TRUE(engine->play("blip.wav", 1.0, 0.0, 1.0, blip));
  EXPECT_TRUE(eventually([&] { return !engine->has_managed_audio(SoundKind::sfx, "blip"); })) << "time stood still";

  ASSERT_TRUE(server.start()) << "no sound server of our own";
  EXPECT_TRUE(eventually([] { return Mixer::instance().device() == OutputConfig::Device::automatic; }, 30s))
      << "the card was never taken up";
  EXPECT_TRUE(sink_hears(0.1f, 20.0)) << "the loop is not heard once the card is there";
  engine.reset();
  Mixer::instance().shutdown();
}

INSTANTIATE_TEST_SUITE_P(Losses, DeviceLoss,
                         ::testing::Values(Loss{"SinkRemoved", false}, Loss{"SinkRemovedAndStreamCut", true}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
}  // namespace corvanta::audio
