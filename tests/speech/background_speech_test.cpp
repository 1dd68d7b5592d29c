// Speech handed to a worker thread: the caller never waits, whatever the speech
// server does, and the lines still come out in the order and with the cuts asked for.
#include "client/platform/speech/background_speech_output.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace corvanta {
namespace {

using namespace std::chrono_literals;

// What reached the inner output, in order. "!" marks an interrupting line, "<stop>" a stop.
class Transcript {
 public:
  void add(std::string entry) {
    std::lock_guard lock(mutex_);
    entries_.push_back(std::move(entry));
    changed_.notify_all();
  }
  // Waits (as a safety net only) until `count` entries arrived.
  std::vector<std::string> wait_for(std::size_t count) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, 30s, [&] { return entries_.size() >= count; });
    return entries_;
  }
  std::vector<std::string> now() {
    std::lock_guard lock(mutex_);
    return entries_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> entries_;
};

// A door the inner output's calls wait at until the test opens it.
class Gate {
 public:
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  void pass() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = false;
};

// An inner output whose first call waits at the gate (a server slow to answer).
class GatedOutput final : public SpeechOutput {
 public:
  GatedOutput(Transcript& transcript, Gate& gate, std::atomic<int>& entered)
      : transcript_(transcript), gate_(gate), entered_(entered) {}
  void speak(std::string_view text, bool interrupt) override {
    enter();
    transcript_.add((interrupt ? "!" : "") + std::string(text));
  }
  void stop() override {
    enter();
    transcript_.add("<stop>");
  }

 private:
  void enter() {
    ++entered_;
    gate_.pass();
  }
  Transcript& transcript_;
  Gate& gate_;
  std::atomic<int>& entered_;
};

// Runs `call` on another thread and says whether it came back within a generous bound.
bool returns_promptly(const std::function<void()>& call) {
  auto done = std::async(std::launch::async, call);
  return done.wait_for(20s) == std::future_status::ready;
}

bool eventually(const std::function<bool()>& condition) {
  for (int i = 0; i < 2000; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

TEST(BackgroundSpeechTest, LinesKeepTheirOrderAndInterruptsCutTheQueue) {
  struct Case {
    const char* name;
    std::function<void(SpeechOutput&)> after_first;  // while the first line is held
    std::vector<std::string> heard;
  };
  const std::vector<Case> cases = {
      {"lines queue in order",
       [](SpeechOutput& s) {
         s.speak("b", false);
         s.speak("c", false);
       },
       {"a", "b", "c"}},
      {"an interrupting line drops what waits",
       [](SpeechOutput& s) {
         s.speak("b", false);
         s.speak("c", false);
         s.speak("x", true);
         s.speak("d", false);
       },
       {"a", "!x", "d"}},
      {"stop drops what waits",
       [](SpeechOutput& s) {
         s.speak("b", false);
         s.stop();
       },
       {"a", "<stop>"}},
      {"a full queue drops its oldest lines",
       [](SpeechOutput& s) {
         for (const char* line : {"1", "2", "3", "4", "5"}) s.speak(line, false);
       },
       {"a", "3", "4", "5"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Transcript transcript;
    Gate gate;
    std::atomic<int> entered = 0;
    {
      BackgroundSpeechOutput output([&] { return std::make_unique<GatedOutput>(transcript, gate, entered); },
                                    {.queue_lines = 3, .answer_bound = 60s, .retry_after = 60s});
      output.speak("a", false);
      ASSERT_TRUE(eventually([&] { return entered >= 1; }));
      ASSERT_TRUE(returns_promptly([&] { c.after_first(output); })) << "the caller waited for the speech";
      gate.open();
      EXPECT_EQ(transcript.wait_for(c.heard.size()), c.heard);
    }
    EXPECT_EQ(transcript.now(), c.heard);
  }
}

// A speech server that stops answering: the worker is given up once, the caller goes on
// at once, and when the server answers again a fresh connection speaks.
TEST(BackgroundSpeechTest, AStuckServerIsGivenUpOnceAndTriedAgainLater) {
  Transcript transcript;
  Gate gate;
  std::atomic<int> entered = 0;
  std::atomic<int> made = 0;
  ::testing::internal::CaptureStderr();
  {
    BackgroundSpeechOutput output(
        [&] {
          ++made;
          return std::make_unique<GatedOutput>(transcript, gate, entered);
        },
        {.queue_lines = 8, .answer_bound = 100ms, .retry_after = 200ms});
    output.speak("stuck", false);
    ASSERT_TRUE(eventually([&] { return entered >= 1; }));
    ASSERT_TRUE(eventually([&] { return !output.available(); }));
    ASSERT_TRUE(returns_promptly([&] {
      for (int i = 0; i < 200; ++i) output.speak("while stuck " + std::to_string(i), i % 3 == 0);
    }));
    // Still stuck when the retry time comes: no second connection is opened.
    std::this_thread::sleep_for(300ms);
    EXPECT_FALSE(output.available());
    EXPECT_EQ(made, 1);
    gate.open();
    ASSERT_TRUE(eventually([&] { return output.available(); }));
    EXPECT_TRUE(eventually([&] { return made == 2; }));
    output.speak("back", false);
    EXPECT_EQ(transcript.wait_for(2), (std::vector<std::string>{"stuck", "back"}));
  }
  const std::string written = ::testing::internal::GetCapturedStderr();
  const std::size_t first = written.find("Speech output is not answering");
  ASSERT_NE(first, std::string::npos) << written;
  EXPECT_EQ(written.find("Speech output is not answering", first + 1), std::string::npos) << written;
}

}  // namespace
}  // namespace corvanta
