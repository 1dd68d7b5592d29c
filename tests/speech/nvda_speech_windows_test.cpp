// NVDA through its controller client, under Wine, where NVDA cannot run: the stand-in
// client of the Wine stage (tests/windows/nvda_controller_stand_in.cpp) records what the
// real back end calls, and the shipped client shows what happens without NVDA.
#include "client/core/utf8_path.hpp"
#include "client/core/windows_text.hpp"
#include "client/platform/speech/windows_speech_back_ends.hpp"

#include "tests/support/environment.hpp"
#include "tests/support/temp_folder.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <string>

namespace corvanta {
namespace {

using namespace std::chrono_literals;
using testing::support::TempFolder;

// The stand-in's record as UTF-8 text ("FUNCTION\tTEXT\n" per call).
std::string nvda_record(const std::filesystem::path& file) {
  const std::string bytes = testing::support::read_file(file);
  std::wstring text(bytes.size() / sizeof(wchar_t), L'\0');
  bytes.copy(reinterpret_cast<char*>(text.data()), text.size() * sizeof(wchar_t));  // NOLINT: UTF-16 units
  return windows::narrow(text);
}

class NvdaStandIn : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::support::set_environment("CORVANTA_NVDA_STAND_IN_LOG", path_to_utf8(record_));
    testing::support::set_environment("CORVANTA_NVDA_STAND_IN_ABSENT", path_to_utf8(absent_));
  }
  void TearDown() override {
    testing::support::unset_environment("CORVANTA_NVDA_STAND_IN_LOG");
    testing::support::unset_environment("CORVANTA_NVDA_STAND_IN_ABSENT");
  }
  // NVDA answers "not running" while this file exists.
  void nvda_running(bool running) {
    if (running) {
      std::filesystem::remove(absent_);
    } else {
      testing::support::write_file(absent_, "");
    }
  }

  TempFolder temp_;
  const std::filesystem::path record_ = temp_ / path_from_utf8("nvda Đà Lạt 東京.txt");
  const std::filesystem::path absent_ = temp_ / "nvda-absent";
  const std::filesystem::path stand_in_ = path_from_utf8(CORVANTA_NVDA_STAND_IN);
};

TEST_F(NvdaStandIn, EveryLineIsSpokenAndBrailledAndAnInterruptionCancelsFirst) {
  std::string why;
  auto nvda = windows::make_nvda_speech(stand_in_, why);
  ASSERT_TRUE(nvda) << why;
  EXPECT_TRUE(nvda->present());
  EXPECT_TRUE(nvda->speak("Welcome to Đà Lạt", false, why)) << why;
  EXPECT_TRUE(nvda->speak("café", true, why)) << why;
  EXPECT_TRUE(nvda->speak("", true, why)) << why;
  EXPECT_TRUE(nvda->stop(why)) << why;
  EXPECT_EQ(nvda_record(record_),
            "testIfRunning\n"
            "speakText\tWelcome to Đà Lạt\n"
            "brailleMessage\tWelcome to Đà Lạt\n"
            "cancelSpeech\n"
            "speakText\tcafé\n"
            "brailleMessage\tcafé\n"
            "cancelSpeech\n"
            "cancelSpeech\n");
}

TEST_F(NvdaStandIn, WithoutNvdaRunningTheBackEndIsAbsentAndALineFailsWithTheReason) {
  nvda_running(false);
  std::string why;
  auto nvda = windows::make_nvda_speech(stand_in_, why);
  ASSERT_TRUE(nvda) << why;
  EXPECT_FALSE(nvda->present());
  EXPECT_FALSE(nvda->speak("lost", false, why));
  EXPECT_NE(why.find("speakText"), std::string::npos) << why;
  EXPECT_NE(why.find("(1722)"), std::string::npos) << why;
  EXPECT_EQ(nvda_record(record_), "testIfRunning\nspeakText\tlost\n") << "nothing is brailled after a failed line";
}

// The back ends the client really uses, in a program folder that holds the stand-in:
// NVDA started after the client is found at the next look, on the chooser's clock.
TEST_F(NvdaStandIn, NvdaStartedAfterTheClientTakesTheLinesAtTheNextLook) {
  TempFolder program_folder;
  std::filesystem::copy_file(stand_in_, program_folder / windows::NVDA_CONTROLLER_CLIENT);
  nvda_running(false);
  auto now = std::chrono::steady_clock::now();
  SpeechBackEndChooserOptions options;
  options.now = [&] { return now; };
  windows::ComApartment apartment;
  {
    SpeechBackEndChooser chooser(windows::speech_back_end_candidates(program_folder.path()), options);
    chooser.speak("before", false);  // to SAPI, which Wine cannot speak with: dropped
    nvda_running(true);
    chooser.speak("still before", false);
    now += options.look_again_after;
    chooser.speak("after", true);
    EXPECT_EQ(chooser.current_name(), "NVDA");
  }
  EXPECT_EQ(nvda_record(record_),
            "testIfRunning\n"
            "testIfRunning\n"
            "cancelSpeech\n"
            "speakText\tafter\n"
            "brailleMessage\tafter\n");
}

// The controller client that ships beside the program loads under Wine with its four
// functions, and its calls come back. (Without NVDA, Windows answers them with an RPC
// error; Wine 8's RPC runtime swallows that error and answers 0, so under Wine the
// shipped client says that NVDA runs. The stand-in above shows the "not running" path.)
TEST(NvdaControllerClient, TheShippedClientLoadsAndItsCallsComeBack) {
  std::string why;
  auto nvda = windows::make_nvda_speech(path_from_utf8(CORVANTA_NVDA_CONTROLLER_CLIENT), why);
  ASSERT_TRUE(nvda) << why;
  const bool running = nvda->present();
  const bool spoken = nvda->speak("nobody listens", true, why);
  std::cout << "the shipped controller client without NVDA: testIfRunning " << (running ? "answered 0" : "failed")
            << ", speakText " << (spoken ? "answered 0" : "failed: " + why) << "\n";
}

}  // namespace
}  // namespace corvanta
