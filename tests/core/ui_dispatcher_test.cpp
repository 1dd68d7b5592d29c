#include "client/core/ui_dispatcher.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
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
  ui.post([&] {
    ui.post([&] { order = order * 10 + 2; });
    order = order * 10 + 1;
  });
  EXPECT_EQ(ui.run_pending(), 2u);
  EXPECT_EQ(order, 12);
}

}  // namespace

namespace {

// Threads that outlive the application (a voice session kept alive on purpose, an
// account request) go on posting after it has ended. Once the gate is closed nothing
// reaches the toolkit's dispatcher, which then goes while they still post: under ASan
// a post that got through would be a use after free, under TSan a race.
TEST(ClosableUiDispatcher, NothingReachesTheTargetOnceClosedSoItMayGo) {
  auto target = std::make_unique<corvanta::QueuedUiDispatcher>();
  auto gate = std::make_shared<corvanta::ClosableUiDispatcher>(*target);
  std::atomic<bool> stop{false};
  std::atomic<long> posts{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([gate, &stop, &posts] {
      while (!stop) {
        gate->post([] {});
        ++posts;
      }
    });
  }
  while (posts < 2000) std::this_thread::yield();
  gate->close();
  const std::size_t reached = target->run_pending();
  target.reset();  // the application's end
  const long at_end = posts;
  while (posts < at_end + 2000) std::this_thread::yield();
  stop = true;
  for (auto& thread : threads) thread.join();
  EXPECT_TRUE(gate->closed());
  EXPECT_GT(reached, 0u) << "posts before the close went through";
}

}  // namespace
