// The microphones as the player sees them on the test session's real sound server
// (PulseAudio): its own sources, listed by their descriptions while the game's sound
// plays on, a headset plugged in and unplugged between listings, the chosen source heard
// as the microphone while another stays silent, and with none chosen the server's
// default source as it is when the microphone opens, on a record stream of the server's
// own. The headsets are PulseAudio null sinks with descriptions of their own, whose
// monitors are their microphones. Without a sound server the default input is
// PortAudio's, or fails saying why.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/asio/io_context.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "client/audio/mixer/mixer.hpp"
#include "client/audio/port_audio/port_audio_host.hpp"
#include "client/voice/input_capture.hpp"
#include "client/voice/input_device_listing.hpp"
#include "client/voice/input_devices.hpp"
#include "client/voice/microphone_stream.hpp"
#include "client/voice/port_audio.hpp"
#include "client/voice/voice_constants.hpp"
#include "client/voice/voice_task.hpp"
#include "sink_recorder.hpp"
#include "sound_bytes.hpp"
#include "tests/support/command_output.hpp"

namespace corvanta::voice {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using corvanta::testing::command_line;

// A null sink of the test's own, with a description: what the player's headset is to
// the sound server. Its monitor is the headset's microphone. Removed when it goes.
class TestHeadset {
 public:
  TestHeadset(std::string name, std::string description)
      : name_(std::move(name)), description_(std::move(description)) {}
  ~TestHeadset() { unplug(); }
  TestHeadset(const TestHeadset&) = delete;
  TestHeadset& operator=(const TestHeadset&) = delete;

  bool plug_in() {
    module_ = command_line("pactl load-module module-null-sink rate=48000 sink_name=" + name_ +
                           " \"sink_properties=\\\"device.description='" + description_ + "'\\\"\"");
    return !module_.empty();
  }
  void unplug() {
    if (!module_.empty()) command_line("pactl unload-module " + module_);
    module_.clear();
  }
  const std::string& sink() const { return name_; }
  // What the server calls its microphone.
  std::string microphone_name() const { return "Monitor of " + description_; }

 private:
  std::string name_;
  std::string description_;
  std::string module_;
};

// A 440 Hz tone of 0.5 played into `sink` by the server's own player (paplay), for 20 s
// or until it goes.
class TonePlayer {
 public:
  explicit TonePlayer(const std::string& sink)
      : file_(fs::temp_directory_path() / ("corvanta-tone-" + std::to_string(::getpid()) + ".wav")) {
    const auto bytes =
        audio::testing::wav_bytes(audio::testing::sine(440, 20.0, 48000, 1, 0.5f), audio::testing::WavEncoding::pcm16);
    std::ofstream(file_, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes->data()), static_cast<std::streamsize>(bytes->size()));
    const std::string sink_option = "--device=" + sink;
    const std::string file = file_.string();
    char* const arguments[] = {const_cast<char*>("paplay"), const_cast<char*>(sink_option.c_str()),
                               const_cast<char*>(file.c_str()), nullptr};
    if (::posix_spawnp(&player_, "paplay", nullptr, nullptr, arguments, environ) != 0) player_ = 0;
  }
  ~TonePlayer() {
    if (player_ != 0) {
      ::kill(player_, SIGTERM);
      ::waitpid(player_, nullptr, 0);
    }
    fs::remove(file_);
  }
  TonePlayer(const TonePlayer&) = delete;
  TonePlayer& operator=(const TonePlayer&) = delete;

  bool playing() const { return player_ != 0; }

 private:
  fs::path file_;
  pid_t player_ = 0;
};

// The source the server records from when none is named.
std::string default_source() { return command_line("pactl info | sed -n 's/^Default Source: //p'"); }

// The session's default source, given back when the test is done with it.
class DefaultSourceKept {
 public:
  DefaultSourceKept() : before_(default_source()) {}
  ~DefaultSourceKept() {
    if (!before_.empty()) command_line("pactl set-default-source " + before_);
  }
  DefaultSourceKept(const DefaultSourceKept&) = delete;
  DefaultSourceKept& operator=(const DefaultSourceKept&) = delete;

  bool known() const { return !before_.empty(); }

 private:
  std::string before_;
};

std::optional<InputDevice> listed_as(const std::vector<InputDevice>& devices, const std::string& name) {
  auto found = std::find_if(devices.begin(), devices.end(), [&](const InputDevice& d) { return d.name == name; });
  if (found == devices.end()) return std::nullopt;
  return *found;
}

// The list as the window gets it: asked for, and handed over when it is in.
std::vector<InputDevice> listed(InputDeviceListing::Need need) {
  auto arrived = std::make_shared<std::promise<std::vector<InputDevice>>>();
  auto future = arrived->get_future();
  InputDeviceListing::instance().request(need, [arrived](const std::vector<InputDevice>& d) { arrived->set_value(d); });
  EXPECT_EQ(future.wait_for(10s), std::future_status::ready) << "no list came";
  return future.valid() && future.wait_for(0s) == std::future_status::ready ? future.get() : std::vector<InputDevice>{};
}

int count_callbacks(const void*, void* output, unsigned long frames, const PaStreamCallbackTimeInfo*,
                    PaStreamCallbackFlags, void* user) {
  if (output != nullptr) std::memset(output, 0, frames * 2 * sizeof(std::int16_t));
  static_cast<std::atomic<int>*>(user)->fetch_add(1);
  return paContinue;
}

template <typename Condition>
bool comes_true(Condition condition, std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

// What a microphone gave over about a second: how many 10 ms frames came, the loudness
// of the newest ones (full scale 1), the largest delay they reported, and whether the
// sound server saw the microphone as a record stream of our own (not ALSA's plug-in's).
struct Recording {
  std::uint64_t frames = 0;
  double rms = 0.0;
  double largest_delay = 0.0;
  bool servers_own_stream = false;
};

// Absent `device`: the system's default input, as with none chosen in the options.
Recording record(const std::optional<InputDevice>& device) {
  boost::asio::io_context loop;  // the frame buffer's wake-ups go nowhere: nobody waits
  auto frames = std::make_shared<InputFrameBuffer>(loop.get_executor(), VOICE_CAPTURE_RING_FRAMES);
  std::unique_ptr<MicrophoneStream> microphone = open_microphone(device, frames);
  // The ring keeps the newest frames; the older ones are counted as dropped when taken.
  if (comes_true([&] { return frames->size() == VOICE_CAPTURE_RING_FRAMES; }, 10s)) std::this_thread::sleep_for(800ms);
  Recording recording;
  recording.servers_own_stream =
      command_line("pactl list source-outputs | grep -c 'media.name = \"Voice chat microphone\"'") == "1";
  microphone->stop();
  frames->close();
  double sum = 0.0;
  std::size_t samples = 0;
  for (bool more = true; more;) {
    frames->get([&](std::optional<CapturedInputFrame> frame) {
      more = frame.has_value();
      if (!frame) return;
      ++recording.frames;
      for (std::int16_t s : frame->pcm) sum += (s / 32768.0) * (s / 32768.0);
      samples += std::size(frame->pcm);
      recording.largest_delay = std::max(recording.largest_delay, frame->input_delay);
    });
  }
  recording.frames += frames->dropped();
  recording.rms = samples == 0 ? 0.0 : std::sqrt(sum / static_cast<double>(samples));
  return recording;
}

class SoundServerDevices : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(command_line("pactl info 2>/dev/null").empty()) << "no PulseAudio in this session";
    ASSERT_TRUE(mixer_.initialise(audio::OutputConfig{}).ok());
    ASSERT_EQ(mixer_.device(), audio::OutputConfig::Device::automatic) << "no sound device opened";
  }
  void TearDown() override { mixer_.shutdown(); }

  audio::Mixer& mixer_ = audio::Mixer::instance();
  audio::PortAudioHost& port_audio_ = audio::PortAudioHost::instance();
};

TEST_F(SoundServerDevices, EachListingSeesHeadsetsPluggedAndUnplugged_WhileTheGameSoundPlaysOn) {
  auto tone = mixer_.create_stream(audio::testing::wav_bytes(audio::testing::sine(440, 1.0, 48000, 1, 0.5f)));
  ASSERT_TRUE(tone);
  tone->set_loop(true);
  tone->play();
  TestHeadset headset("corvanta_headset", "Corvanta Test Headset");
  struct Step {
    const char* what;
    bool plugged;
  };
  const Step steps[] = {{"before the headset", false}, {"headset plugged in", true}, {"headset unplugged", false}};
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    if (step.plugged) {
      ASSERT_TRUE(headset.plug_in());
    } else {
      headset.unplug();
    }
    const std::uint64_t reopens_before = mixer_.card_reopens();
    const std::uint64_t port_audio_starts = port_audio_.initialisations();
    audio::testing::SinkRecorder speakers;
    ASSERT_TRUE(speakers.ok());
    const auto devices = listed(InputDeviceListing::Need::read_now);
    // The game's sound never left the card: it was not let go of, nor opened again.
    EXPECT_EQ(mixer_.device(), audio::OutputConfig::Device::automatic);
    EXPECT_EQ(port_audio_.initialisations(), port_audio_starts) << "PortAudio was started afresh";
    EXPECT_EQ(mixer_.card_reopens(), reopens_before);
    EXPECT_GE(speakers.milliseconds_louder_than(0.1f, 1.0), 900) << "the game's sound was cut";
    const auto microphone = listed_as(devices, headset.microphone_name());
    EXPECT_EQ(microphone.has_value(), step.plugged) << devices.size() << " devices listed";
    if (microphone) {
      EXPECT_EQ(microphone->id, headset.sink() + ".monitor");
      EXPECT_EQ(microphone->host, InputDeviceHost::sound_server);
    }
  }
  EXPECT_TRUE(tone->is_playing());
  tone->stop();
}

TEST_F(SoundServerDevices, TheChosenHeadsetIsHeardAsTheMicrophoneAndTheOtherIsSilent) {
  TestHeadset singing("corvanta_headset_a", "Corvanta Headset A");
  TestHeadset quiet("corvanta_headset_b", "Corvanta Headset B");
  ASSERT_TRUE(singing.plug_in());
  ASSERT_TRUE(quiet.plug_in());
  const auto devices = listed(InputDeviceListing::Need::read_now);
  const auto heard = listed_as(devices, singing.microphone_name());
  const auto silent = listed_as(devices, quiet.microphone_name());
  ASSERT_TRUE(heard && silent) << devices.size() << " devices listed";

  const TonePlayer tone(singing.sink());
  ASSERT_TRUE(tone.playing());
  struct Case {
    const InputDevice& device;
    bool hears_the_tone;
  };
  for (const Case& c : {Case{*heard, true}, Case{*silent, false}}) {
    SCOPED_TRACE(c.device.name);
    const Recording recording = record(c.device);
    EXPECT_GT(recording.frames, 50u) << "the microphone gave nothing";
    EXPECT_LT(recording.largest_delay, 0.1);  // a few blocks of a few milliseconds
    if (c.hears_the_tone) {
      EXPECT_GT(recording.rms, 0.2);  // a sine of 0.5 has an RMS of 0.35
    } else {
      EXPECT_LT(recording.rms, 0.001);
    }
  }
}

TEST_F(SoundServerDevices, WithNoneChosenTheServersDefaultSourceAsItIsAtOpeningIsHeard_OnItsOwnStream) {
  TestHeadset singing("corvanta_default_a", "Corvanta Default A");
  TestHeadset quiet("corvanta_default_b", "Corvanta Default B");
  ASSERT_TRUE(singing.plug_in());
  ASSERT_TRUE(quiet.plug_in());
  const DefaultSourceKept session_default;
  ASSERT_TRUE(session_default.known());
  const TonePlayer tone(singing.sink());
  ASSERT_TRUE(tone.playing());
  struct Case {
    const TestHeadset& default_headset;
    bool hears_the_tone;
  };
  for (const Case& c : {Case{singing, true}, Case{quiet, false}, Case{singing, true}}) {
    SCOPED_TRACE("default source " + c.default_headset.sink() + ".monitor");
    command_line("pactl set-default-source " + c.default_headset.sink() + ".monitor");
    ASSERT_EQ(default_source(), c.default_headset.sink() + ".monitor");
    const std::uint64_t port_audio_starts = port_audio_.initialisations();
    const Recording recording = record(std::nullopt);
    EXPECT_TRUE(recording.servers_own_stream) << "the default input did not record on the server's own stream";
    EXPECT_EQ(port_audio_.initialisations(), port_audio_starts) << "PortAudio was started for the default input";
    EXPECT_GT(recording.frames, 50u) << "the microphone gave nothing";
    EXPECT_LT(recording.largest_delay, 0.1);
    if (c.hears_the_tone) {
      EXPECT_GT(recording.rms, 0.2);
    } else {
      EXPECT_LT(recording.rms, 0.001);
    }
  }
}

TEST_F(SoundServerDevices, ARecentListServesWithoutAReadingUnlessThePlayerAsks) {
  InputDeviceListing& listing = InputDeviceListing::instance();
  const auto first = listed(InputDeviceListing::Need::read_now);
  const std::uint64_t readings = listing.readings();
  struct Step {
    const char* what;
    InputDeviceListing::Need need;
    std::uint64_t readings_after;
  };
  const Step steps[] = {
      {"a login just after", InputDeviceListing::Need::recent_enough, readings},
      {"the server's options menu", InputDeviceListing::Need::recent_enough, readings},
      {"the player's Alt+O", InputDeviceListing::Need::read_now, readings + 1},
      {"the options menu that answers it", InputDeviceListing::Need::recent_enough, readings + 1},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    const auto devices = listed(step.need);
    EXPECT_EQ(listing.readings(), step.readings_after);
    EXPECT_EQ(devices.size(), first.size());
  }
}

TEST_F(SoundServerDevices, AnOpenVoiceStreamRunsOnThroughAListing) {
  std::atomic<int> played{0};
  PortAudioLibrary library;
  ASSERT_TRUE(library.ok());
  PortAudioStream voice_output = open_voice_stream(std::nullopt, 0, 2, &count_callbacks, &played);
  ASSERT_TRUE(comes_true([&] { return played.load() > 10; }, 10s));
  TestHeadset headset("corvanta_headset_call", "Corvanta Call Headset");
  ASSERT_TRUE(headset.plug_in());
  // The sound server's list changes under the call, and the call goes on.
  EXPECT_TRUE(listed_as(listed(InputDeviceListing::Need::read_now), headset.microphone_name()));
  const int before = played.load();
  EXPECT_TRUE(comes_true([&] { return played.load() > before + 10; }, 10s))
      << "the voice stream stopped at the listing";
}

// Run with the session's sound server out of reach (PULSE_SERVER on a socket nobody
// listens on): the default input falls back to PortAudio's, and where that cannot open
// either, the failure names both reasons.
TEST(MicrophoneWithoutSoundServer, TheDefaultInputIsPortAudiosOrFailsSayingWhy) {
  if (std::getenv("CORVANTA_TEST_NO_SOUND") == nullptr) GTEST_SKIP() << "needs a session without a sound server";
  ASSERT_TRUE(command_line("pactl info 2>/dev/null").empty()) << "a sound server answers";
  audio::PortAudioHost& port_audio = audio::PortAudioHost::instance();
  const std::uint64_t port_audio_starts = port_audio.initialisations();
  boost::asio::io_context loop;
  auto frames = std::make_shared<InputFrameBuffer>(loop.get_executor(), VOICE_CAPTURE_RING_FRAMES);
  try {
    std::unique_ptr<MicrophoneStream> microphone = open_microphone(std::nullopt, frames);
    ASSERT_NE(microphone, nullptr);
    microphone->stop();
  } catch (const VoiceFailure& failure) {
    const std::string reason = failure.what();
    EXPECT_EQ(reason.rfind("no sound server (", 0), 0u) << reason;
    EXPECT_NE(reason.find("), and PortAudio: "), std::string::npos) << reason;
  }
  EXPECT_GT(port_audio.initialisations(), port_audio_starts) << "PortAudio was never asked for the default input";
  frames->close();
}

}  // namespace
}  // namespace corvanta::voice
