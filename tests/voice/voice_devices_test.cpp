// The microphone list read afresh while the client runs, on the test session's real
// PortAudio (over ALSA's PulseAudio plugin): a headset plugged in after the first listing
// is a PulseAudio null sink whose monitor is its microphone, made an ALSA device by a
// line of an ALSA configuration file this test reads besides the system's own.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "client/audio/mixer/mixer.hpp"
#include "client/core/log.hpp"
#include "client/voice/input_devices.hpp"
#include "client/voice/port_audio.hpp"
#include "client/voice/voice_task.hpp"
#include "sink_recorder.hpp"
#include "sound_bytes.hpp"
#include "tests/support/command_output.hpp"

namespace corvanta::voice {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using corvanta::testing::command_line;

const char* const HEADSET = "corvanta_headset";

std::string read_text(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The ALSA configuration file the test process reads after the system's, and the
// PulseAudio sink behind the headset it can name.
class Headset {
 public:
  explicit Headset(fs::path config) : config_(std::move(config)) {}
  ~Headset() { unplug(); }

  bool plug_in() {
    module_ = command_line(std::string("pactl load-module module-null-sink rate=48000 sink_name=") + HEADSET);
    if (module_.empty()) return false;
    write_config(std::string("pcm.") + HEADSET + " {\n  type pulse\n  device " + HEADSET + ".monitor\n}\n");
    return true;
  }

  void unplug() {
    write_config("");
    if (!module_.empty()) command_line("pactl unload-module " + module_);
    module_.clear();
  }

  // Written anew each time (a new file, renamed over), so that ALSA sees the change.
  void write_config(const std::string& text) const {
    const fs::path next = config_.string() + ".next";
    std::ofstream(next) << text;
    fs::rename(next, config_);
  }

 private:
  fs::path config_;
  std::string module_;
};

std::optional<InputDevice> listed_headset(const std::vector<InputDevice>& devices) {
  auto found = std::find_if(devices.begin(), devices.end(),
                            [](const InputDevice& device) { return device.name == std::string(HEADSET) + " (ALSA)"; });
  if (found == devices.end()) return std::nullopt;
  return *found;
}

int count_callbacks(const void*, void* output, unsigned long frames, const PaStreamCallbackTimeInfo*,
                    PaStreamCallbackFlags, void* user) {
  if (output != nullptr) std::memset(output, 0, frames * 2 * sizeof(std::int16_t));
  static_cast<std::atomic<int>*>(user)->fetch_add(1);
  return paContinue;
}

// Waits until `condition` holds, at most `limit`.
template <typename Condition>
bool comes_true(Condition condition, std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

// Waits until `count` has grown by `more`, at most ten seconds.
bool grows(const std::atomic<int>& count, int more) {
  const int from = count.load();
  return comes_true([&] { return count.load() >= from + more; }, 10s);
}

class FreshDeviceList : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = fs::temp_directory_path() / ("corvanta-devices-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    std::ofstream(dir_ / "asound.conf") << "";
    // Before anything starts ALSA: the system's configuration, then this test's.
    const std::string path = "/usr/share/alsa/alsa.conf:" + (dir_ / "asound.conf").string();
    ::setenv("ALSA_CONFIG_PATH", path.c_str(), 1);
    ASSERT_TRUE(log::write_to_file(dir_ / "client.log"));
  }
  static void TearDownTestSuite() {
    log::stop_writing_to_file();
    fs::remove_all(dir_);
  }

  void SetUp() override {
    ASSERT_FALSE(command_line("pactl info 2>/dev/null").empty()) << "no PulseAudio in this session";
    audio::OutputConfig automatic;
    ASSERT_TRUE(mixer_.initialise(automatic).ok());
    ASSERT_EQ(mixer_.device(), audio::OutputConfig::Device::automatic) << "no sound device opened";
  }
  void TearDown() override { mixer_.shutdown(); }

  bool mixer_back_on_the_card() const {
    return comes_true([this] { return mixer_.device() == audio::OutputConfig::Device::automatic; }, 10s);
  }
  bool mixes_past(std::uint64_t frames) const {
    return comes_true([&] { return mixer_.frames_mixed() > frames; }, 10s);
  }

  static fs::path dir_;
  audio::Mixer& mixer_ = audio::Mixer::instance();
  Headset headset_{dir_ / "asound.conf"};
};

fs::path FreshDeviceList::dir_;

TEST_F(FreshDeviceList, EachListingSeesHeadsetsPluggedAndUnplugged_WhileTheGameSoundPlaysOn) {
  auto tone = mixer_.create_stream(audio::testing::wav_bytes(audio::testing::sine(440, 1.0, 48000, 1, 0.5f)));
  ASSERT_TRUE(tone);
  tone->set_loop(true);
  tone->play();
  {
    audio::testing::SinkRecorder speakers;
    ASSERT_TRUE(speakers.ok());
    ASSERT_TRUE(speakers.hears_sound_louder_than(0.1f, 20.0));
  }

  struct Step {
    const char* what;
    bool plugged;
  };
  const Step steps[] = {{"before the headset", false}, {"headset plugged in", true}, {"headset unplugged", false}};
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    if (step.plugged) {
      ASSERT_TRUE(headset_.plug_in());
    } else {
      headset_.unplug();
    }
    const std::uint64_t mixed_before = mixer_.frames_mixed();
    const std::uint64_t reopens_before = mixer_.card_reopens();
    const auto devices = list_audio_input_devices();
    const auto headset = listed_headset(devices);
    EXPECT_EQ(headset.has_value(), step.plugged) << devices.size() << " devices listed";
    if (headset) {
      EXPECT_EQ(headset->id.rfind(std::string("ALSA|") + HEADSET + "|", 0), 0u) << headset->id;
      // Its index is one of the new list: the headset's microphone opens on it.
      std::atomic<int> blocks{0};
      PortAudioLibrary library;
      ASSERT_TRUE(library.ok());
      PortAudioStream microphone = open_voice_stream(headset->index, 1, 0, &count_callbacks, &blocks);
      EXPECT_TRUE(grows(blocks, 10));
    }
    // The game's sound went on on its own clock while the card was let go of, and plays
    // on the card again.
    EXPECT_TRUE(mixer_back_on_the_card());
    EXPECT_TRUE(mixes_past(mixed_before + 48000));
    EXPECT_EQ(mixer_.card_reopens(), reopens_before) << "the card taken up after the listing was opened once more";
    EXPECT_TRUE(tone->is_playing());
    audio::testing::SinkRecorder speakers;
    ASSERT_TRUE(speakers.ok());
    EXPECT_TRUE(speakers.hears_sound_louder_than(0.1f, 20.0));
  }
  tone->stop();
}

TEST_F(FreshDeviceList, AnOpenVoiceStreamKeepsTheListAndRunsOn) {
  std::atomic<int> played{0};
  {
    PortAudioLibrary library;
    ASSERT_TRUE(library.ok());
    PortAudioStream voice_output = open_voice_stream(std::nullopt, 0, 2, &count_callbacks, &played);
    ASSERT_TRUE(grows(played, 10));
    ASSERT_TRUE(headset_.plug_in());
    EXPECT_FALSE(listed_headset(list_audio_input_devices()));
    EXPECT_TRUE(grows(played, 10)) << "the voice stream stopped at the listing";
    EXPECT_NE(read_text(dir_ / "client.log").find("a voice stream is open, so the device list stays as it was"),
              std::string::npos);
  }
  // The call over, the next listing sees the headset.
  EXPECT_TRUE(listed_headset(list_audio_input_devices()));
  EXPECT_TRUE(mixer_back_on_the_card());
}

}  // namespace
}  // namespace corvanta::voice
