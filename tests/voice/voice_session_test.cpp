// The voice session against the local LiveKit server, the LiveKit Python SDK as the
// other participant, and PulseAudio's null sinks as speakers ("out") and microphone
// ("mic", whose monitor is the default input).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <thread>

#include "client/voice/ffi_client.hpp"
#include "client/voice/input_devices.hpp"
#include "client/voice/port_audio.hpp"
#include "client/voice/voice_manager.hpp"
#include "tests/support/silent_sound_server.hpp"
#include "tests/support/wav.hpp"
#include "tests/voice/voice_test_support.hpp"

namespace corvanta::voice {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

std::string unique_room(const std::string& base) {
  static std::atomic<int> counter{0};
  return base + "-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
}

// What the manager reported, in order, as "status:key:spoken", "state:name", "mic:0|1"
// and "disconnect:reason".
class Reports {
 public:
  VoiceCallbacks callbacks() {
    return {
        [this](const std::string& key, bool speak) { add("status:" + key + (speak ? ":spoken" : ":quiet")); },
        [this](const std::string& state) { add("state:" + state); },
        [this](bool enabled) { add(std::string("mic:") + (enabled ? "1" : "0")); },
        [this](const std::string& reason) { add("disconnect:" + reason); },
    };
  }
  // Waits until `entry` has been reported (after position `from`); its position, or -1.
  int wait_for(const std::string& entry, std::chrono::milliseconds limit = 30s, std::size_t from = 0) {
    std::unique_lock lock(mutex_);
    int found = -1;
    changed_.wait_for(lock, limit, [&] {
      for (std::size_t i = from; i < entries_.size(); ++i) {
        if (entries_[i] == entry) {
          found = static_cast<int>(i);
          return true;
        }
      }
      return false;
    });
    return found;
  }
  std::vector<std::string> all() const {
    std::lock_guard lock(mutex_);
    return entries_;
  }
  std::size_t size() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
  }
  int count(const std::string& entry) const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(std::count(entries_.begin(), entries_.end(), entry));
  }
  std::vector<std::string> since(std::size_t from) const {
    std::lock_guard lock(mutex_);
    return {entries_.begin() + static_cast<long>(std::min(from, entries_.size())), entries_.end()};
  }

 private:
  void add(std::string entry) {
    {
      std::lock_guard lock(mutex_);
      entries_.push_back(std::move(entry));
    }
    changed_.notify_all();
  }
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> entries_;
};

// A child process (parec, paplay) stopped by SIGTERM when it goes.
class Child {
 public:
  Child(std::vector<std::string> argv, const std::string& stdout_path = "") {
    pid_ = fork();
    if (pid_ == 0) {
      if (!stdout_path.empty()) {
        const int fd = ::open(stdout_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(fd, 1);
      }
      std::vector<char*> args;
      for (auto& a : argv) args.push_back(a.data());
      args.push_back(nullptr);
      execvp(args[0], args.data());
      _exit(127);
    }
  }
  ~Child() { stop(); }
  void stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
};

fs::path scratch_dir() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  fs::path dir = fs::path(runtime != nullptr ? runtime : "/tmp") / ("voice-session-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  return dir;
}

void write_wav(const fs::path& path, const std::vector<std::int16_t>& samples) {
  const std::vector<std::uint8_t> bytes = ::corvanta::testing::support::pcm16_wav(samples, 1, 48000);
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The first channel of a stereo s16le recording.
std::vector<std::int16_t> left_channel(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<std::int16_t> interleaved;
  std::int16_t frame[2];
  while (in.read(reinterpret_cast<char*>(frame), sizeof(frame))) interleaved.push_back(frame[0]);
  return interleaved;
}

// The part of a recording after its first loud 20 ms window.
std::vector<std::int16_t> from_first_sound(const std::vector<std::int16_t>& samples) {
  for (std::size_t start = 0; start + 960 <= samples.size(); start += 960) {
    if (testing::rms({samples.begin() + static_cast<long>(start), samples.begin() + static_cast<long>(start + 960)}) >
        300) {
      return {samples.begin() + static_cast<long>(start), samples.end()};
    }
  }
  return {};
}

Json grant(const std::string& url, const std::string& token) {
  return Json{{"type", "voice_join_info"}, {"url", url}, {"token", token}};
}

class VoiceSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    url_ = testing::livekit_url();
    if (url_.empty()) GTEST_SKIP() << "no LiveKit server in this session (CORVANTA_LIVEKIT_URL)";
    ASSERT_TRUE(VoiceManager::supported()) << FfiClient::unavailable_reason();
  }

  // Joins and waits for the listen-only report.
  void join_and_wait(VoiceManager& manager, Reports& reports, const std::string& room, const std::string& identity) {
    const std::size_t from = reports.size();
    manager.join(grant(url_, testing::dev_token(identity, room)));
    ASSERT_GE(reports.wait_for("status:voice-chat-listen-only:spoken", 30s, from), 0)
        << ::testing::PrintToString(reports.all());
  }

  std::string url_;
};

TEST_F(VoiceSessionTest, JoinsListenOnlyAndPlaysTheOtherParticipant) {
  const std::string room = unique_room("hear");
  testing::TonePeer peer({"--url", url_, "--room", room, "--identity", "singer", "--publish-hz", "660"});
  ASSERT_TRUE(peer.wait_for("published", 30s));
  const fs::path recording = scratch_dir() / "heard.raw";
  Child parec({"parec", "-d", "out.monitor", "--format=s16le", "--rate=48000", "--channels=2", "--latency-msec=20"},
              recording.string());

  Reports reports;
  VoiceManager manager(reports.callbacks());
  join_and_wait(manager, reports, room, "player");
  EXPECT_EQ(reports.since(0),
            (std::vector<std::string>{"mic:0", "mic:0", "state:disconnected", "state:connecting", "state:connected",
                                      "mic:0", "status:voice-chat-listen-only:spoken"}));
  // Until a second of the tone has reached the speakers (a safety net of 20 s).
  std::vector<std::int16_t> heard;
  for (int i = 0; i < 200 && heard.size() < 48000; ++i) {
    std::this_thread::sleep_for(100ms);
    heard = from_first_sound(left_channel(recording));
  }
  parec.stop();
  ASSERT_GE(heard.size(), 48000u) << "the speakers got no voice";
  heard.resize(48000);
  EXPECT_NEAR(testing::dominant_frequency(heard, 48000), 660.0, 3.0);
  // The peer's amplitude 0.3 at the default voice volume 0.8.
  EXPECT_NEAR(testing::rms(heard), 0.3 * 32767 * 0.8 / std::sqrt(2.0), 0.3 * 32767 * 0.8 / std::sqrt(2.0) * 0.35);

  const std::size_t before_leave = reports.size();
  manager.leave();
  ASSERT_GE(reports.wait_for("status:voice-chat-left:spoken", 10s, before_leave), 0);
  // The room may report its own end while we leave; that is no lost connection.
  auto left = reports.since(before_leave);
  EXPECT_EQ(std::vector<std::string>(left.begin(), left.begin() + 2), (std::vector<std::string>{"mic:0", "mic:0"}));
  EXPECT_EQ(std::vector<std::string>(left.end() - 2, left.end()),
            (std::vector<std::string>{"state:disconnected", "status:voice-chat-left:spoken"}));
  EXPECT_EQ(reports.count("disconnect:connection_lost"), 0);
  EXPECT_EQ(reports.count("status:voice-chat-left:quiet"), 0);
  const auto started = std::chrono::steady_clock::now();
  manager.shutdown();
  EXPECT_LT(std::chrono::steady_clock::now() - started, 6500ms);
  EXPECT_FALSE(manager.running());
  EXPECT_EQ(peer.finish(), 0);
}

// Loud and quiet stretches of a recording, as (loud, length in 20 ms windows).
std::vector<std::pair<bool, int>> stretches(const std::vector<std::int16_t>& samples) {
  std::vector<std::pair<bool, int>> out;
  for (std::size_t start = 0; start + 960 <= samples.size(); start += 960) {
    const bool loud = testing::rms({samples.begin() + static_cast<long>(start),
                                    samples.begin() + static_cast<long>(start + 960)}) > 300;
    if (out.empty() || out.back().first != loud) out.emplace_back(loud, 0);
    ++out.back().second;
  }
  return out;
}

// Polls a recording until its stretches satisfy `done`; what it last saw. The deadline is
// a safety net only: the test goes on as soon as the sound is there.
template <typename Done>
std::vector<std::pair<bool, int>> wait_for_stretches(const fs::path& recording, Done done,
                                                     std::chrono::milliseconds limit = 30s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::vector<std::pair<bool, int>> seen;
  while (true) {
    seen = stretches(from_first_sound(left_channel(recording)));
    if (done(seen) || std::chrono::steady_clock::now() >= deadline) return seen;
    std::this_thread::sleep_for(50ms);
  }
}

TEST_F(VoiceSessionTest, AParticipantWhoMutesFallsSilentAndIsHeardAgainAfterUnmuting) {
  const std::string room = unique_room("mute");
  Reports reports;
  VoiceManager manager(reports.callbacks());
  join_and_wait(manager, reports, room, "player");
  const fs::path recording = scratch_dir() / "muted.raw";
  Child parec({"parec", "-d", "out.monitor", "--format=s16le", "--rate=48000", "--channels=2", "--latency-msec=20"},
              recording.string());
  testing::TonePeer peer({"--url", url_, "--room", room, "--identity", "muter", "--publish-hz", "500"});
  ASSERT_TRUE(peer.wait_for("published", 30s));
  // Each step waits for what the speakers give, so a slow machine only takes longer.
  auto last_is = [](bool loud) {
    return [loud](const std::vector<std::pair<bool, int>>& s) {
      return !s.empty() && s.back().first == loud && s.back().second >= 25;
    };
  };
  auto seen = wait_for_stretches(recording, last_is(true));
  ASSERT_FALSE(seen.empty()) << "the speakers got no voice";
  ASSERT_TRUE(last_is(true)(seen)) << "half a second of the tone before the mute";
  ASSERT_TRUE(peer.send("mute"));
  ASSERT_TRUE(peer.wait_for("muted", 30s));
  seen = wait_for_stretches(recording, last_is(false));
  ASSERT_TRUE(last_is(false)(seen)) << "half a second of silence while muted: " << ::testing::PrintToString(seen);
  ASSERT_TRUE(peer.send("unmute"));
  ASSERT_TRUE(peer.wait_for("unmuted", 30s));
  seen = wait_for_stretches(recording, [&](const auto& s) { return s.size() >= 3 && last_is(true)(s); });
  parec.stop();
  ASSERT_GE(seen.size(), 3u) << "expected tone, silence, tone: " << ::testing::PrintToString(seen);
  EXPECT_TRUE(seen[0].first);
  EXPECT_GE(seen[0].second, 25) << "the tone played before the mute";
  EXPECT_FALSE(seen[1].first);
  EXPECT_GE(seen[1].second, 25) << "silent while muted";
  EXPECT_TRUE(seen[2].first) << "heard again after unmuting";
  EXPECT_GE(seen[2].second, 25) << "heard again after unmuting";
  EXPECT_EQ(seen.size(), 3u) << "no gaps in the tone before or after: " << ::testing::PrintToString(seen);
  manager.shutdown();
  EXPECT_EQ(peer.finish(), 0);
}

TEST_F(VoiceSessionTest, TheMicrophoneReachesTheOtherParticipantAndSwitchesOff) {
  const std::string room = unique_room("speak");
  // Our microphone: a 440 Hz tone played into the "mic" sink, whose monitor is the default input.
  const fs::path tone_file = scratch_dir() / "tone.wav";
  write_wav(tone_file, testing::tone(440.0, 48000, 48000 * 20, 0.3));
  Child player({"paplay", "-d", "mic", tone_file.string()});
  testing::TonePeer peer({"--url", url_, "--room", room, "--identity", "listener", "--listen-seconds", "1.0"});
  ASSERT_TRUE(peer.wait_for("joined", 30s));

  Reports reports;
  VoiceManager manager(reports.callbacks());
  manager.set_microphone_enabled(true);
  ASSERT_GE(reports.wait_for("status:voice-chat-not-connected:spoken", 10s), 0) << "no room yet";
  join_and_wait(manager, reports, room, "talker");

  std::size_t from = reports.size();
  manager.set_microphone_enabled(true);
  manager.set_microphone_enabled(true);  // already on by then: does nothing, says nothing
  ASSERT_GE(reports.wait_for("status:voice-chat-mic-on:spoken", 20s, from), 0)
      << ::testing::PrintToString(reports.all());
  auto heard = peer.wait_for("heard", 30s);
  ASSERT_TRUE(heard) << "the other participant heard nothing";
  EXPECT_NEAR(heard->at("frequency").get<double>(), 440.0, 5.0);

  manager.set_microphone_enabled(false);
  ASSERT_GE(reports.wait_for("status:voice-chat-mic-off:spoken", 10s, from), 0);
  EXPECT_EQ(reports.since(from), (std::vector<std::string>{"mic:1", "status:voice-chat-mic-on:spoken", "mic:0",
                                                           "status:voice-chat-mic-off:spoken"}));
  // A device that is not there is refused; the microphone stays off.
  InputDevice no_such_card;
  no_such_card.id = "ALSA|a card that is gone|1";
  no_such_card.index = 4096;
  InputDevice no_such_source;
  no_such_source.id = no_such_source.source = "corvanta_no_such_source";
  no_such_source.host = InputDeviceHost::sound_server;
  for (const InputDevice& gone : {no_such_card, no_such_source}) {
    SCOPED_TRACE(gone.id);
    from = reports.size();
    manager.set_microphone_enabled(true, gone);
    ASSERT_GE(reports.wait_for("status:voice-chat-mic-denied:spoken", 10s, from), 0);
    EXPECT_EQ(reports.since(from), (std::vector<std::string>{"mic:0", "status:voice-chat-mic-denied:spoken"}));
  }
  manager.shutdown();
  player.stop();
  EXPECT_EQ(peer.finish(), 0);
}

// What the speakers play reaches the microphone's echo canceller only while echo
// cancellation is on; turning it off or on applies at once to a microphone that is on
// (which stays on, unannounced), and to the next one switched on.
TEST_F(VoiceSessionTest, EchoCancellationHearsTheSpeakersOnlyWhileItIsOn) {
  const std::string room = unique_room("echo");
  const fs::path tone_file = scratch_dir() / "tone.wav";
  write_wav(tone_file, testing::tone(440.0, 48000, 48000 * 20, 0.3));
  Child player({"paplay", "-d", "mic", tone_file.string()});
  // Someone who listens: the core takes a microphone's frames only while it is heard.
  testing::TonePeer peer({"--url", url_, "--room", room, "--identity", "listener", "--listen-seconds", "60"});
  ASSERT_TRUE(peer.wait_for("joined", 30s));
  Reports reports;
  VoiceManager manager(reports.callbacks());
  join_and_wait(manager, reports, room, "talker");
  auto frames = [&] {
    auto levels = manager.levels(2s);
    return levels ? levels->echo_reference_frames : 0;
  };
  // The first frames of a microphone reach the core a moment after it is on.
  auto grows = [&] {
    const std::uint64_t before = frames();
    for (int tries = 0; tries < 40; ++tries) {
      std::this_thread::sleep_for(200ms);
      if (frames() > before) return true;
    }
    return false;
  };
  auto stands_still = [&] {
    const std::uint64_t before = frames();
    std::this_thread::sleep_for(800ms);
    return frames() == before;
  };
  std::size_t from = reports.size();
  manager.set_microphone_enabled(true);
  ASSERT_GE(reports.wait_for("status:voice-chat-mic-on:spoken", 20s, from), 0)
      << ::testing::PrintToString(reports.all());
  EXPECT_TRUE(grows()) << "on by default";
  from = reports.size();
  manager.set_echo_cancellation(false);
  std::this_thread::sleep_for(300ms);
  EXPECT_TRUE(stands_still()) << "off for the microphone that is on";
  manager.set_echo_cancellation(true);
  std::this_thread::sleep_for(300ms);
  EXPECT_TRUE(grows()) << "on again";
  EXPECT_EQ(reports.since(from), std::vector<std::string>{}) << "the microphone stayed on without a word";

  manager.set_microphone_enabled(false);
  ASSERT_GE(reports.wait_for("status:voice-chat-mic-off:spoken", 10s, from), 0);
  EXPECT_TRUE(stands_still()) << "no microphone, no reference";
  manager.set_echo_cancellation(false);
  from = reports.size();
  manager.set_microphone_enabled(true);
  ASSERT_GE(reports.wait_for("status:voice-chat-mic-on:spoken", 20s, from), 0);
  std::this_thread::sleep_for(2s);
  EXPECT_TRUE(stands_still()) << "a microphone switched on without echo cancellation";
  EXPECT_FALSE(manager.echo_cancellation());
  manager.shutdown();
  player.stop();
  EXPECT_EQ(peer.finish(), 0);
}

TEST_F(VoiceSessionTest, ABadGrantFailsTheJoinAndLeavesNothingOpen) {
  const std::string room = unique_room("bad");
  struct Case {
    const char* name;
    Json packet;
  };
  const std::vector<Case> cases = {
      {"no token", Json{{"type", "voice_join_info"}, {"url", url_}}},
      {"no url", Json{{"type", "voice_join_info"}, {"token", testing::dev_token("p", room)}}},
      {"token not a text", Json{{"type", "voice_join_info"}, {"url", url_}, {"token", 42}}},
      {"nothing listens there", grant("ws://127.0.0.1:9", testing::dev_token("p", room))},
      {"token signed with another secret", grant(url_, testing::mint_access_token("devkey", "nope", "p", room))},
  };
  Reports reports;
  VoiceManager manager(reports.callbacks());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t from = reports.size();
    manager.join(c.packet);
    const int failed_at = reports.wait_for("status:voice-chat-connect-failed:spoken", 30s, from);
    ASSERT_GE(failed_at, 0);
    ASSERT_GE(reports.wait_for("state:disconnected", 10s, static_cast<std::size_t>(failed_at)), 0);
    // Torn down after "connecting"; the join reports its failure and the state last.
    auto seen = reports.since(from);
    ASSERT_GE(seen.size(), 2u);
    EXPECT_EQ(seen[3], "state:connecting");
    EXPECT_EQ(std::vector<std::string>(seen.end() - 5, seen.end()),
              (std::vector<std::string>{"mic:0", "mic:0", "state:disconnected",
                                        "status:voice-chat-connect-failed:spoken", "state:disconnected"}));
  }
  // Not connected: the microphone and a leave have nothing to act on.
  std::size_t from = reports.size();
  manager.set_microphone_enabled(true);
  manager.leave();
  ASSERT_GE(reports.wait_for("state:disconnected", 10s, from), 0);
  EXPECT_EQ(reports.since(from), (std::vector<std::string>{"status:voice-chat-not-connected:spoken", "mic:0", "mic:0",
                                                           "state:disconnected"}));
  manager.shutdown();
  // After shutdown every operation answers at once on the caller's thread.
  from = reports.size();
  manager.join(grant(url_, "x"));
  manager.set_microphone_enabled(true);
  EXPECT_EQ(reports.since(from), (std::vector<std::string>{"status:voice-chat-connect-failed:spoken",
                                                           "status:voice-chat-connect-failed:spoken"}));
}

TEST_F(VoiceSessionTest, ALaterRequestSupersedesAJoinInProgress) {
  struct Case {
    const char* name;
    bool second_join;  // else a leave
  };
  for (const Case c : {Case{"two joins in a row", true}, Case{"a leave while connecting", false}}) {
    SCOPED_TRACE(c.name);
    Reports reports;
    VoiceManager manager(reports.callbacks());
    manager.join(grant(url_, testing::dev_token("first", unique_room("first"))));
    // The later request comes while the first join is connecting, and waits behind it.
    ASSERT_GE(reports.wait_for("state:connecting", 10s), 0);
    if (c.second_join) {
      manager.join(grant(url_, testing::dev_token("second", unique_room("second"))));
      ASSERT_GE(reports.wait_for("status:voice-chat-listen-only:spoken", 30s), 0);
    } else {
      manager.leave();
      // The join undoes itself at its next checkpoint; the leave finds no session to announce.
      const auto deadline = std::chrono::steady_clock::now() + 30s;
      while (reports.count("state:disconnected") < 3 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(25ms);
      }
      EXPECT_EQ(reports.all(),
                (std::vector<std::string>{"mic:0", "mic:0", "state:disconnected", "state:connecting", "mic:0", "mic:0",
                                          "state:disconnected", "mic:0", "mic:0", "state:disconnected"}));
    }
    // Once the voice thread has ended nothing more can follow, however slow the machine.
    manager.shutdown();
    EXPECT_EQ(reports.count("state:connected"), c.second_join ? 1 : 0) << ::testing::PrintToString(reports.all());
    if (!c.second_join) {
      EXPECT_EQ(reports.count("status:voice-chat-left:spoken"), 0);
    }
    EXPECT_EQ(reports.count("status:voice-chat-connect-failed:spoken"), 0) << ::testing::PrintToString(reports.all());
  }
}

TEST(InputDeviceListTest, ListsThisMachinesInputsUnderIdsThatResolveBack) {
  const auto devices = read_input_devices();
  ASSERT_FALSE(devices.empty()) << "the session's sound server offers at least its default input";
  for (const auto& device : devices) {
    SCOPED_TRACE(device.id);
    // The session has a sound server: its own sources, by their descriptions.
    EXPECT_EQ(device.host, InputDeviceHost::sound_server);
    EXPECT_EQ(device.source, device.id);
    EXPECT_FALSE(device.name.empty());
    const auto resolved = resolve_audio_input_device_in(devices, " " + device.id + " ");
    EXPECT_TRUE(resolved.found);
    EXPECT_EQ(resolved.id, device.id);
    EXPECT_EQ(resolved.name, device.name);
  }
  EXPECT_TRUE(std::any_of(devices.begin(), devices.end(), [](const InputDevice& d) { return d.id == "mic.monitor"; }));
  EXPECT_FALSE(resolve_audio_input_device_in(devices, "ALSA|a microphone that is gone|1").found);
  EXPECT_TRUE(resolve_audio_input_device_in(devices, "").found);
}

TEST(VoiceVolumeTest, IsClampedToItsRange) {
  Reports reports;
  VoiceManager manager(reports.callbacks());
  EXPECT_EQ(manager.voice_volume(), 0.8);
  const std::vector<std::pair<double, double>> cases = {{5, 1.0},  {0, 0.1}, {0.5, 0.5}, {-1, 0.1}, {std::nan(""), 0.1},
                                                        {1.0, 1.0}};
  for (auto [given, stored] : cases) {
    manager.set_voice_volume(given);
    EXPECT_EQ(manager.voice_volume(), stored) << given;
  }
}

TEST_F(VoiceSessionTest, ALostRoomIsReportedOnceAndShutdownStaysBounded) {
  testing::PrivateLiveKitServer server(7894, 7895, 50400);
  ASSERT_TRUE(server.running()) << "could not start a LiveKit server of our own";
  Reports reports;
  VoiceManager manager(reports.callbacks());
  manager.join(grant(server.url(), testing::dev_token("player", unique_room("lost"))));
  ASSERT_GE(reports.wait_for("status:voice-chat-listen-only:spoken", 30s), 0);
  const std::size_t from = reports.size();
  server.shut_down_once_heard(
      [&](std::chrono::milliseconds wait) { return reports.wait_for("disconnect:connection_lost", wait, from) >= 0; });
  // When the server ends before its leave gets out (a busy machine), the client learns of
  // the loss only when its reconnect attempts run out, about a minute later.
  ASSERT_GE(reports.wait_for("disconnect:connection_lost", 120s, from), 0) << ::testing::PrintToString(reports.all());
  ASSERT_GE(reports.wait_for("status:voice-chat-left:quiet", 5s, from), 0);
  EXPECT_EQ(reports.since(from), (std::vector<std::string>{"mic:0", "state:disconnected", "disconnect:connection_lost",
                                                           "status:voice-chat-left:quiet"}));
  // Lost: the microphone has no room; a leave afterwards announces nothing.
  manager.set_microphone_enabled(true);
  manager.leave();
  ASSERT_GE(reports.wait_for("status:voice-chat-not-connected:spoken", 10s, from), 0);
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(reports.count("disconnect:connection_lost"), 1);
  EXPECT_EQ(reports.count("status:voice-chat-left:spoken"), 0);

  // A session on a server that vanishes without a word still shuts down in time.
  testing::PrivateLiveKitServer again(7894, 7895, 50400);
  ASSERT_TRUE(again.running());
  const std::size_t joined_from = reports.size();
  manager.join(grant(again.url(), testing::dev_token("player", unique_room("gone"))));
  ASSERT_GE(reports.wait_for("status:voice-chat-listen-only:spoken", 30s, joined_from), 0);
  again.kill_now();
  const auto started = std::chrono::steady_clock::now();
  manager.shutdown();
  EXPECT_LT(std::chrono::steady_clock::now() - started, 6500ms);
}

}  // namespace
}  // namespace corvanta::voice

namespace corvanta::voice {
namespace {

// Run with no sound server (see CMakeLists.txt): neither stereo nor mono output opens.
// Where no output device opens, a join fails, says so and leaves nothing open: without a
// sound server, and with one that takes the connection and never answers (PortAudio's
// start waits on it for good; the join gives up after its limit).
TEST(VoiceWithoutSoundTest, AJoinWithoutAnOutputDeviceFailsAndLeavesNothingOpen) {
  if (std::getenv("CORVANTA_TEST_NO_SOUND") == nullptr) GTEST_SKIP() << "needs a session without a sound server";
  const std::string url = testing::livekit_url();
  if (url.empty()) GTEST_SKIP() << "no LiveKit server in this session";
  struct Case {
    const char* what;
    bool silent_server;
  };
  for (const Case& c : {Case{"no sound server", false}, Case{"a sound server that never answers", true}}) {
    SCOPED_TRACE(c.what);
    std::optional<corvanta::testing::SilentSoundServer> server;
    if (c.silent_server) {
      server.emplace(120s);
      ASSERT_TRUE(server->bound());
    }
    {
      Reports reports;
      VoiceManager manager(reports.callbacks());
      manager.join(grant(url, testing::dev_token("deaf", unique_room("deaf"))));
      const int failed_at = reports.wait_for("status:voice-chat-connect-failed:spoken", 30s);
      ASSERT_GE(failed_at, 0) << ::testing::PrintToString(reports.all());
      ASSERT_GE(reports.wait_for("state:disconnected", 10s, static_cast<std::size_t>(failed_at)), 0);
      EXPECT_EQ(reports.all(),
                (std::vector<std::string>{"mic:0", "mic:0", "state:disconnected", "state:connecting", "mic:0", "mic:0",
                                          "state:disconnected", "status:voice-chat-connect-failed:spoken",
                                          "state:disconnected"}));
      if (server) {
        EXPECT_TRUE(server->holds_a_waiting_client()) << "the output's opening never reached the server";
      }
      const auto started = std::chrono::steady_clock::now();
      manager.shutdown();
      EXPECT_LT(std::chrono::steady_clock::now() - started, 6500ms);
    }
    if (server) {
      server->release();
      PortAudioLibrary after;  // waits for the start left waiting on the server, which ends now
    }
  }
}

}  // namespace
}  // namespace corvanta::voice
