// A sound server that takes the connection and never answers: the card's opening waits
// on it (libpulse up to its limit, then PortAudio's output, whose ALSA pulse plugin waits
// for the server's reply for good). With the card opened in the background, the mixer's
// initialise returns while it still waits; once the server lets go, the mix goes on on
// the null device.
#include "client/audio/mixer/mixer.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "tests/support/eventually.hpp"
#include "tests/support/silent_sound_server.hpp"

namespace corvanta::audio {
namespace {

using namespace std::chrono_literals;
using corvanta::testing::eventually;
using corvanta::testing::SilentSoundServer;

TEST(SilentSoundServer, InitialiseReturnsWhileTheCardStillOpensOnItsOwnThread) {
  // Held for long at most: a mixer that waited for the card returns only after this.
  SilentSoundServer server(15s);
  ASSERT_TRUE(server.bound());
  OutputConfig config;
  config.open_card_in_background = true;
  ASSERT_TRUE(Mixer::instance().initialise(config).ok());
  EXPECT_FALSE(server.dropped()) << "initialise waited for the card";
  EXPECT_TRUE(eventually([&] { return server.holds_a_waiting_client(); }))
      << "the card's opening never reached the sound server";
  EXPECT_EQ(Mixer::instance().device(), OutputConfig::Device::null_paced) << "no card yet";
  server.release();
  EXPECT_TRUE(eventually([] { return Mixer::instance().frames_mixed() > 48000; }))
      << "without a card the mix did not go on on the null device";
  Mixer::instance().shutdown();
}

}  // namespace
}  // namespace corvanta::audio
