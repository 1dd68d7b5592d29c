// Speech on Windows, whichever back end speaks (under Wine none can): the program's
// speech output keeps the speech log, accepts every call at once and never waits.
#include "client/core/utf8_path.hpp"
#include "client/platform/speech/speech_output.hpp"
#include "client/platform/speech/system_speech.hpp"

#include "tests/support/environment.hpp"
#include "tests/support/temp_folder.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>

namespace corvanta {
namespace {

using namespace std::chrono_literals;

TEST(WindowsSpeech, TheSpeechLogKeepsEveryLineAndNothingWaits) {
  testing::support::TempFolder temp;
  const auto log = temp.path() / path_from_utf8("lời nói 東京.jsonl");
  testing::support::set_environment("CORVANTA_SPEECH_LOG", path_to_utf8(log));
  std::shared_ptr<SpeechOutput> output = make_speech_output();
  testing::support::unset_environment("CORVANTA_SPEECH_LOG");
  auto spoken = std::async(std::launch::async, [output] {
    output->speak("Welcome to Đà Lạt", false);
    output->speak("café", true);
    output->stop();
  });
  ASSERT_EQ(spoken.wait_for(20s), std::future_status::ready) << "the caller waited for speech";
  EXPECT_EQ(testing::support::read_file(log),
            "{\"text\": \"Welcome to \\u0110\\u00e0 L\\u1ea1t\", \"interrupt\": false}\n"
            "{\"text\": \"caf\\u00e9\", \"interrupt\": true}\n");
}

TEST(WindowsSpeech, TheSystemBackEndTakesLinesWithoutFailing) {
  const std::unique_ptr<SpeechOutput> output = make_system_speech_output();
  ASSERT_NE(output, nullptr);
  output->speak("a line", false);
  output->speak("another", true);
  output->stop();
}

}  // namespace
}  // namespace corvanta
