// The audio-script tool renders a script offline to the same samples every run, and
// what it renders is what the engine plays: the intro, its loop without a gap, the
// outro at the boundary, then silence.
#include "audio_fixture.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace corvanta::audio {
namespace {

using testing::SoundsFolder;

std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::uint8_t> read_bytes(const std::filesystem::path& path) {
  const std::string text = read_text(path);
  return {text.begin(), text.end()};
}

// Left channel of a 16-bit stereo WAV with a 44-byte header, as the tool writes it.
std::vector<std::int16_t> left_channel(const std::vector<std::uint8_t>& wav) {
  std::vector<std::int16_t> left;
  for (std::size_t i = 44; i + 3 < wav.size(); i += 4) {
    left.push_back(static_cast<std::int16_t>(wav[i] | (wav[i + 1] << 8)));
  }
  return left;
}

TEST(AudioScriptTest, OfflineRendersAreRepeatableAndGapless) {
  SoundsFolder folder;
  folder.wav("intro.wav", 4837, 0.2);
  folder.wav("loop.wav", 2411, 0.4);
  folder.wav("outro.wav", 1000, 0.6);
  const auto script = folder.root() / "script.jsonl";
  std::ofstream(script)
      << R"({"at_ms": 0, "packet": {"type": "audio", "version": 1, "command": "play", "kind": "ambience", "handle": "amb", "asset": "loop.wav", "intro": "intro.wav", "outro": "outro.wav"}})"
      << "\n"
      << R"({"at_ms": 200, "packet": {"type": "audio", "version": 1, "command": "stop", "kind": "ambience", "handle": "amb", "outro_mode": "boundary"}})"
      << "\n"
      << R"({"at_ms": 400, "end": true})"
      << "\n";
  const std::string tool = std::string(CORVANTA_BINARY_DIR) + "/tools/audio-script";
  std::vector<std::vector<std::uint8_t>> renders;
  for (const char* name : {"one.wav", "two.wav"}) {
    const auto out = folder.root() / name;
    const std::string command = "'" + tool + "' --sounds '" + folder.sounds().string() + "' --capture '" +
                                out.string() + "' '" + script.string() + "' > '" + folder.root().string() + "/log.txt'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    renders.push_back(read_bytes(out));
  }
  ASSERT_EQ(renders[0], renders[1]);
  const auto left = left_channel(renders[0]);
  ASSERT_EQ(left.size(), 40u * 480u) << "rendered up to the end line";
  // Where the level changes: intro, loop after it, outro after two loop passes, silence.
  std::vector<std::size_t> changes;
  for (std::size_t i = 1; i < left.size(); ++i) {
    if (left[i] != left[i - 1]) changes.push_back(i);
  }
  EXPECT_EQ(changes, (std::vector<std::size_t>{4837, 4837 + 2 * 2411, 4837 + 2 * 2411 + 1000}));
  EXPECT_NE(left[0], 0);
  EXPECT_EQ(left.back(), 0);
  const std::string text = read_text(folder.root() / "log.txt");
  EXPECT_NE(text.find("0 ms: play accepted"), std::string::npos) << text;
  EXPECT_NE(text.find("200 ms: stop accepted"), std::string::npos) << text;
}

TEST(AudioScriptTest, ABadScriptLineIsReportedAndNothingPlays) {
  SoundsFolder folder;
  const auto script = folder.root() / "bad.jsonl";
  std::ofstream(script) << "{\"at_ms\": \"soon\"}\n";
  const std::string command =
      "'" + std::string(CORVANTA_BINARY_DIR) + "/tools/audio-script' '" + script.string() + "' > /dev/null 2>&1";
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 2);
}

}  // namespace
}  // namespace corvanta::audio
