#include "client/platform/speech/speech_log.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace corvanta {
namespace {

struct Call {
  std::string text;
  bool interrupt;
  bool operator==(const Call&) const = default;
};

class RecordingOutput final : public SpeechOutput {
 public:
  explicit RecordingOutput(std::vector<Call>& calls, int& stops) : calls_(calls), stops_(stops) {}
  void speak(std::string_view text, bool interrupt) override { calls_.push_back({std::string(text), interrupt}); }
  void stop() override { ++stops_; }

 private:
  std::vector<Call>& calls_;
  int& stops_;
};

std::vector<std::string> read_lines(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class SpeechLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("corvanta-speech-log-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::filesystem::path dir_;
};

TEST_F(SpeechLogTest, EveryCallIsOneLineInPacketFormAndReachesTheInnerOutput) {
  std::vector<Call> calls;
  int stops = 0;
  auto file = dir_ / "speech.jsonl";
  {
    // An earlier line stays: the log is appended to.
    std::ofstream(file, std::ios::binary) << "{\"text\": \"before\", \"interrupt\": false}\n";
  }
  LoggedSpeechOutput output(file, std::make_unique<RecordingOutput>(calls, stops));
  const std::vector<std::pair<Call, std::string>> cases = {
      {{"Available games:\n1: Pig (dice) - 1/4 players\n", false},
       R"({"text": "Available games:\n1: Pig (dice) - 1/4 players\n", "interrupt": false})"},
      {{"say \"hi\" \\ now", true}, R"({"text": "say \"hi\" \\ now", "interrupt": true})"},
      {{"Xin ch\xC3\xA0o \xF0\x9F\x8E\xB2", false}, R"({"text": "Xin ch\u00e0o \ud83c\udfb2", "interrupt": false})"},
      {{"", true}, R"({"text": "", "interrupt": true})"},
  };
  std::vector<std::string> expected = {"{\"text\": \"before\", \"interrupt\": false}"};
  for (const auto& [call, line] : cases) {
    output.speak(call.text, call.interrupt);
    expected.push_back(line);
    // Each line is there as soon as the call returns.
    EXPECT_EQ(read_lines(file), expected);
  }
  output.stop();
  std::vector<Call> spoken;
  for (const auto& entry : cases) spoken.push_back(entry.first);
  EXPECT_EQ(calls, spoken);
  EXPECT_EQ(stops, 1);
}

TEST_F(SpeechLogTest, AnUnwritableLogStillSpeaks) {
  std::vector<Call> calls;
  int stops = 0;
  LoggedSpeechOutput output(dir_ / "missing-folder" / "speech.jsonl", std::make_unique<RecordingOutput>(calls, stops));
  output.speak("still heard", false);
  output.speak("and again", true);
  EXPECT_EQ(calls, (std::vector<Call>{{"still heard", false}, {"and again", true}}));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "missing-folder"));
}

TEST_F(SpeechLogTest, WorksWithoutAnInnerOutput) {
  auto file = dir_ / "speech.jsonl";
  LoggedSpeechOutput output(file, nullptr);
  output.speak("alone", true);
  output.stop();
  EXPECT_EQ(read_lines(file), std::vector<std::string>{R"({"text": "alone", "interrupt": true})"});
}

}  // namespace
}  // namespace corvanta
