#include "client/core/ui_dispatcher.hpp"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

TEST(QueuedUiDispatcher, RunsPostsFromManyThreadsInPostOrderPerThread) {
  corvanta::QueuedUiDispatcher ui;
  constexpr int kThreads = 4;
  constexpr int kPosts = 1000;
  std::vector<std::vector<int>> seen(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&ui, &seen, t] {
      for (int i = 0; i < kPosts; ++i) ui.post([&seen, t, i] { seen[t].push_back(i); });
    });
  }
  std::size_t total = 0;
  ASSERT_TRUE(ui.run_until(
      [&] {
        total = 0;
        for (auto& s : seen) total += s.size();
        return total == kThreads * kPosts;
      },
      std::chrono::seconds(30)));
  for (auto& th : threads) th.join();
  for (const auto& s : seen) {
    for (int i = 0; i < kPosts; ++i) ASSERT_EQ(s[i], i);
  }
}

TEST(QueuedUiDispatcher, TaskPostedFromATaskRunsInTheSamePump) {
  corvanta::QueuedUiDispatcher ui;
  int order = 0;
  ui.post([&] { ui.post([&] { order = order * 10 + 2; }); order = order * 10 + 1; });
  EXPECT_EQ(ui.run_pending(), 2u);
  EXPECT_EQ(order, 12);
}

}  // namespace
