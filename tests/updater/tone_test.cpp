// The rising tone through the session's real (null-sink) sound device.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "updater/core/tone_beep.hpp"

namespace corvanta::updater {
namespace {

TEST(TonePlayer, PlaysOnTheDefaultDevice) {
  EXPECT_TRUE(play_tone(tone_frequency(33), BEEP_DURATION_MS));
}

TEST(TonePlayer, OverlappingTonesFromManyThreadsAllPlay) {
  std::vector<std::thread> threads;
  std::vector<int> played(4, 0);
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([&played, i] { played[static_cast<std::size_t>(i)] = play_tone(tone_frequency(i * 25), 50); });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(played, std::vector<int>(4, 1));
}

}  // namespace
}  // namespace corvanta::updater
