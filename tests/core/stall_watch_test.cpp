// The interface watchdog on a clock the test moves: which handlers count as stalls,
// what a stall is said to be, and time in a nested event loop.
#include "client/core/stall_watch.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <thread>
#include <vector>

namespace corvanta {
namespace {

using namespace std::chrono_literals;

class StallWatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    StallWatch::install([this](const std::string& line) { lines_.push_back(nlohmann::json::parse(line)); }, 50ms,
                        [this] { return now_; });
  }
  void TearDown() override { StallWatch::uninstall(); }

  void pass(std::chrono::milliseconds span) { now_ += span; }

  StallWatch::Clock::time_point now_{};
  std::vector<nlohmann::json> lines_;
};

TEST_F(StallWatchTest, AHandlerOverTheThresholdIsToldWithWhatRanInsideIt) {
  {
    HandlerScope quick("quick");
    pass(49ms);
  }
  EXPECT_TRUE(lines_.empty());
  {
    HandlerScope outer("posted task");
    pass(10ms);
    {
      HandlerScope inner("packet menu");
      pass(60ms);
    }
    {
      HandlerScope inner("packet speak");
      pass(5ms);
    }
  }
  ASSERT_EQ(lines_.size(), 1u);
  EXPECT_EQ(lines_[0]["what"], "posted task");
  EXPECT_DOUBLE_EQ(lines_[0]["ms"].get<double>(), 75.0);
  ASSERT_EQ(lines_[0]["inside"].size(), 2u);
  EXPECT_EQ(lines_[0]["inside"][0]["what"], "packet menu");  // longest first
  EXPECT_DOUBLE_EQ(lines_[0]["inside"][0]["ms"].get<double>(), 60.0);
}

TEST_F(StallWatchTest, TimeInANestedLoopIsNotTheHandlersButWhatRunsThereIsJudged) {
  int main_loop = 0, modal_loop = 0;
  StallWatch::loop_entered(&main_loop);
  {
    HandlerScope asking("shows a box");
    pass(20ms);
    StallWatch::loop_entered(&modal_loop);
    pass(3000ms);  // the player reads the box
    {
      HandlerScope packet("packet menu");
      pass(70ms);
    }
    StallWatch::loop_exited(&modal_loop);
    StallWatch::loop_entered(&main_loop);  // the toolkit makes the outer loop active again
    pass(20ms);
  }
  ASSERT_EQ(lines_.size(), 1u);
  EXPECT_EQ(lines_[0]["what"], "packet menu");
  {
    HandlerScope after("after the box");
    pass(60ms);
  }
  ASSERT_EQ(lines_.size(), 2u) << "the main loop is still the one running";
  EXPECT_EQ(lines_[1]["what"], "after the box");
  StallWatch::loop_exited(&main_loop);
}

TEST_F(StallWatchTest, ScopesOnOtherThreadsAreNotTimed) {
  std::thread other([this] {
    HandlerScope elsewhere("a worker");
    pass(500ms);
  });
  other.join();
  EXPECT_TRUE(lines_.empty());
  StallWatch::uninstall();
  {
    HandlerScope off("off");
    pass(500ms);
  }
  EXPECT_TRUE(lines_.empty());
}

TEST(CallableName, NamesTheLambdaByWhereItWasWritten) {
  auto lambda = [] {};
  EXPECT_NE(callable_name(typeid(lambda)).find("CallableName_NamesTheLambdaByWhereItWasWritten"), std::string::npos)
      << callable_name(typeid(lambda));
}

}  // namespace
}  // namespace corvanta
