// The choice among speech back ends (the screen readers, then the system's voice): the
// preferred one that is there takes the lines, a failing one hands the line on, and
// the better ones are looked for again only when the clock says so.
#include "client/platform/speech/speech_back_end_chooser.hpp"

#include "client/core/log.hpp"

#include "tests/support/temp_folder.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace corvanta {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// What one stand-in back end does and what was asked of it.
struct Behaviour {
  bool installed = true;  // false: cannot be made
  bool present = true;
  bool fails = false;  // every speak and stop fails
  int made = 0;
  int asked_present = 0;
};

// Every call that reached a back end, as "NAME: text" ("!" before an interrupting
// line's text) or "NAME: <stop>".
using Transcript = std::vector<std::string>;

class StandInBackEnd final : public SpeechBackEnd {
 public:
  StandInBackEnd(std::string name, Behaviour& behaviour, Transcript& transcript)
      : name_(std::move(name)), behaviour_(behaviour), transcript_(transcript) {}
  bool present() override {
    ++behaviour_.asked_present;
    return behaviour_.present;
  }
  bool speak(std::string_view text, bool interrupt, std::string& why) override {
    transcript_.push_back(name_ + ": " + (interrupt ? "!" : "") + std::string(text));
    return answer(why);
  }
  bool stop(std::string& why) override {
    transcript_.push_back(name_ + ": <stop>");
    return answer(why);
  }

 private:
  bool answer(std::string& why) const {
    if (behaviour_.fails) why = "error 1717";
    return !behaviour_.fails;
  }

  std::string name_;
  Behaviour& behaviour_;
  Transcript& transcript_;
};

class ChooserTest : public ::testing::Test {
 protected:
  // The program's log from here on (GoogleTest's capture of standard error needs a
  // temporary folder with an ASCII name, which the Wine stage's user does not have).
  void start_log() { log::write_to_file(log_file_); }
  std::string logged() {
    log::stop_writing_to_file();
    return testing::support::read_file(log_file_);
  }

  // A chooser over NVDA, JAWS and SAPI (in that order) on the test's clock.
  std::unique_ptr<SpeechBackEndChooser> make_chooser() {
    std::vector<SpeechBackEndCandidate> candidates;
    for (auto* entry : {&nvda_, &jaws_, &sapi_}) {
      candidates.push_back({entry->name, [this, entry](std::string& why) -> std::unique_ptr<SpeechBackEnd> {
                              ++entry->behaviour.made;
                              if (!entry->behaviour.installed) {
                                why = "not installed";
                                return nullptr;
                              }
                              return std::make_unique<StandInBackEnd>(entry->name, entry->behaviour, transcript_);
                            }});
    }
    SpeechBackEndChooserOptions options;
    options.look_again_after = 3s;
    options.now = [this] { return now_; };
    return std::make_unique<SpeechBackEndChooser>(std::move(candidates), options);
  }

  struct Entry {
    std::string name;
    Behaviour behaviour;
  };
  Entry nvda_{"NVDA", {}};
  Entry jaws_{"JAWS", {}};
  Entry sapi_{"SAPI", {}};
  Transcript transcript_;
  Clock::time_point now_ = Clock::time_point() + 1h;
  testing::support::TempFolder temp_;
  std::filesystem::path log_file_ = temp_ / "corvanta.log";
};

TEST_F(ChooserTest, ThePreferredBackEndThatIsThereTakesEveryLineAndOthersAreNotAsked) {
  nvda_.behaviour.present = false;
  auto chooser = make_chooser();
  chooser->speak("Welcome to Đà Lạt", false);
  chooser->speak("café", true);
  chooser->stop();
  EXPECT_EQ(transcript_, (Transcript{"JAWS: Welcome to Đà Lạt", "JAWS: !café", "JAWS: <stop>"}));
  EXPECT_EQ(chooser->current_name(), "JAWS");
  EXPECT_EQ(sapi_.behaviour.made, 0) << "a back end after the chosen one is not even made";
  EXPECT_EQ(nvda_.behaviour.asked_present, 1) << "the screen reader is looked for once, not on every line";
}

TEST_F(ChooserTest, AScreenReaderStartedLaterIsFoundAtTheNextLookNeverBefore) {
  nvda_.behaviour.present = false;
  jaws_.behaviour.present = false;
  auto chooser = make_chooser();
  chooser->speak("one", false);
  nvda_.behaviour.present = true;  // the player starts NVDA
  now_ += 2999ms;
  chooser->speak("two", false);
  chooser->speak("three", false);
  EXPECT_EQ(nvda_.behaviour.asked_present, 1) << "looked for again before its time";
  now_ += 1ms;
  chooser->speak("four", true);
  chooser->speak("five", false);
  EXPECT_EQ(transcript_,
            (Transcript{"SAPI: one", "SAPI: two", "SAPI: three", "SAPI: <stop>", "NVDA: !four", "NVDA: five"}))
      << "the system voice falls silent when the screen reader takes over";
  now_ += 1h;
  chooser->speak("six", false);
  EXPECT_EQ(nvda_.behaviour.asked_present, 2) << "the preferred back end in use is never looked for again";
}

TEST_F(ChooserTest, AFailingBackEndHandsTheLineOnIsLoggedOnceAndIsTriedAgainLater) {
  jaws_.behaviour.present = false;
  auto chooser = make_chooser();
  start_log();
  nvda_.behaviour.fails = true;  // NVDA ended after the client found it
  chooser->speak("first", true);
  chooser->speak("second", false);
  EXPECT_EQ(transcript_, (Transcript{"NVDA: !first", "SAPI: !first", "SAPI: second"}));
  EXPECT_EQ(nvda_.behaviour.made, 1) << "a failed back end is not made again for the next line";

  now_ += 3s;
  chooser->speak("third", false);  // NVDA answers "running" but still fails
  now_ += 3s;
  chooser->speak("fourth", false);
  const std::string log = logged();
  EXPECT_EQ(nvda_.behaviour.made, 3);
  EXPECT_EQ(transcript_, (Transcript{"NVDA: !first", "SAPI: !first", "SAPI: second", "SAPI: <stop>", "NVDA: third",
                                     "SAPI: third", "SAPI: <stop>", "NVDA: fourth", "SAPI: fourth"}));
  std::size_t warnings = 0;
  for (auto at = log.find("Speech through NVDA failed (error 1717)"); at != std::string::npos;
       at = log.find("Speech through NVDA failed", at + 1)) {
    ++warnings;
  }
  EXPECT_EQ(warnings, 1u) << log;

  nvda_.behaviour.fails = false;
  now_ += 3s;
  chooser->speak("fifth", false);
  EXPECT_EQ(chooser->current_name(), "NVDA");
  EXPECT_EQ(transcript_.back(), "NVDA: fifth");
}

TEST_F(ChooserTest, ABackEndNotInstalledIsLeftOutForGoodAndTheNextBestIsNotLookedPast) {
  nvda_.behaviour.installed = false;
  auto chooser = make_chooser();
  start_log();
  for (int line = 0; line < 3; ++line) {
    chooser->speak("line", false);
    now_ += 10s;
  }
  const std::string log = logged();
  EXPECT_EQ(nvda_.behaviour.made, 1);
  EXPECT_EQ(jaws_.behaviour.asked_present, 1) << "JAWS is the best there can be here: no looking past it";
  EXPECT_NE(log.find("Speech through NVDA is not available: not installed"), std::string::npos) << log;
  EXPECT_EQ(chooser->current_name(), "JAWS");
}

TEST_F(ChooserTest, WithNothingThereLinesAreDroppedAndTheLookWaitsItsTime) {
  for (auto* entry : {&nvda_, &jaws_, &sapi_}) entry->behaviour.present = false;
  auto chooser = make_chooser();
  chooser->speak("lost", false);
  chooser->stop();
  now_ += 1s;
  chooser->speak("lost too", true);
  EXPECT_TRUE(transcript_.empty());
  EXPECT_EQ(chooser->current_name(), "");
  for (auto* entry : {&nvda_, &jaws_, &sapi_}) EXPECT_EQ(entry->behaviour.asked_present, 1) << entry->name;

  sapi_.behaviour.present = true;
  now_ += 2s;
  chooser->speak("heard", false);
  EXPECT_EQ(transcript_, (Transcript{"SAPI: heard"}));
  EXPECT_EQ(nvda_.behaviour.asked_present, 2);
}

TEST_F(ChooserTest, WhenEveryBackEndFailsTheLineIsDroppedAndTheNextLookWaits) {
  for (auto* entry : {&nvda_, &jaws_, &sapi_}) entry->behaviour.fails = true;
  auto chooser = make_chooser();
  start_log();
  chooser->speak("nobody", false);
  chooser->speak("still nobody", false);
  logged();
  EXPECT_EQ(transcript_, (Transcript{"NVDA: nobody", "JAWS: nobody", "SAPI: nobody"}));
  EXPECT_EQ(nvda_.behaviour.made, 1);
}

}  // namespace
}  // namespace corvanta
