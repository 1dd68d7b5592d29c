// PortAudio's start against the process's end. A start opens JACK's client database in
// shared memory, which a process ended in the middle of it leaves locked for every later
// start of the user (every one then hangs). The end waits for a start under way (here one
// that waits on a sound server that never answers, as ALSA's pulse plugin does), and lets
// none begin after it.
#include "client/audio/port_audio/port_audio_host.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "tests/support/eventually.hpp"
#include "tests/support/silent_sound_server.hpp"

namespace corvanta::audio {
namespace {

using namespace std::chrono_literals;
using corvanta::testing::eventually;

TEST(PortAudioAtTheEnd, TheEndWaitsForAStartUnderWayAndLetsNoneBegin) {
  corvanta::testing::SilentSoundServer server(60s);
  ASSERT_TRUE(server.bound());
  PortAudioHost& host = PortAudioHost::instance();
  // The hold is kept for good: the process ends while PortAudio is started.
  std::thread starting([&host] { new PortAudioHold(host.take()); });  // NOLINT: never freed on purpose
  ASSERT_TRUE(eventually([&] { return server.holds_a_waiting_client(); })) << "the start never reached the server";
  EXPECT_FALSE(host.hold_still_for_exit(300ms)) << "the end went on while PortAudio was starting";
  std::atomic<bool> held_still{false};
  std::thread ending([&] { held_still = host.hold_still_for_exit(60s); });
  server.release();  // the start ends now
  starting.join();
  ending.join();
  EXPECT_TRUE(held_still) << "the end was not let on once the start had ended";

  // From now on no start begins (this one waits until the process ends).
  static std::atomic<bool> began{false};
  std::thread([&host] {
    PortAudioHold late = host.take();
    began = true;
  }).detach();
  std::this_thread::sleep_for(300ms);
  EXPECT_FALSE(began) << "PortAudio started again after the end's hold";
}

}  // namespace
}  // namespace corvanta::audio
