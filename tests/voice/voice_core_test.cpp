// The LiveKit core is loaded only when it is exactly the pinned file, and the pieces of
// the binding that need no core: frames, outcomes, token redaction.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "client/core/program_folder.hpp"
#include "client/core/utf8_path.hpp"
#include "client/voice/audio_frame.hpp"
#include "client/voice/ffi_client.hpp"
#include "client/voice/ffi_core.hpp"
#include "tests/support/environment.hpp"
#include "tests/voice/voice_test_support.hpp"

namespace corvanta::voice {
namespace {

namespace fs = std::filesystem;

std::string pinned_core_path() { return CORVANTA_TEST_LIVEKIT_CORE; }

std::vector<char> read_all(const std::string& path) {
  std::ifstream in(path_from_utf8(path), std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_all(const fs::path& path, const std::vector<char>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

class CoreFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("corvanta-core-" + std::to_string(::getpid()));
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }
  fs::path folder_;
};

TEST_F(CoreFileTest, OnlyThePinnedFileIsLoaded) {
  const auto original = read_all(pinned_core_path());
  ASSERT_GT(original.size(), 1000u) << "run ci/setup.d/livekit.sh first";
  auto flipped = original;
  flipped[flipped.size() / 2] = static_cast<char>(flipped[flipped.size() / 2] ^ 0x01);
  const std::vector<char> truncated(original.begin(), original.begin() + static_cast<long>(original.size() / 3));

  struct Case {
    const char* name;
    std::optional<std::vector<char>> contents;  // nothing: the file does not exist
    const char* error_part;
  };
  const std::vector<Case> cases = {
      {"missing", std::nullopt, "not found"},
      {"empty", std::vector<char>{}, "unexpected contents"},
      {"truncated", truncated, "unexpected contents"},
      {"one bit flipped", flipped, "unexpected contents"},
      {"not a library", std::vector<char>{'h', 'e', 'l', 'l', 'o'}, "unexpected contents"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path path = folder_ / CORVANTA_LIVEKIT_FFI_FILE_NAME;
    fs::remove(path);
    if (c.contents) write_all(path, *c.contents);
    std::string error;
    EXPECT_EQ(FfiCore::open(path_to_utf8(path), pinned_livekit_core_sha256(), error), nullptr);
    EXPECT_NE(error.find(c.error_part), std::string::npos) << error;
  }
}

TEST_F(CoreFileTest, ALibraryWithoutTheEntryPointsIsRefused) {
  // A real shared library that passes the hash check (its own hash) but is no LiveKit core.
  const std::string other = CORVANTA_TEST_OTHER_LIBRARY;
  ASSERT_TRUE(fs::exists(path_from_utf8(other)));
  std::string error;
  EXPECT_EQ(FfiCore::open(other, sha256_of_file(other), error), nullptr);
  EXPECT_NE(error.find("missing LiveKit entry points"), std::string::npos) << error;
}

TEST_F(CoreFileTest, HashOfAKnownFile) {
  const fs::path path = folder_ / "abc";
  write_all(path, {'a', 'b', 'c'});
  EXPECT_EQ(sha256_of_file(path_to_utf8(path)), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(sha256_of_file(path_to_utf8(folder_ / "none")), "");
}

TEST(CoreSearch, TheEnvironmentOverridesEveryOtherPlace) {
  ::corvanta::testing::support::set_environment("CORVANTA_LIVEKIT_FFI", "/opt/elsewhere/liblivekit_ffi.so");
  EXPECT_EQ(livekit_core_candidates(), std::vector<std::string>{"/opt/elsewhere/liblivekit_ffi.so"});
  ::corvanta::testing::support::unset_environment("CORVANTA_LIVEKIT_FFI");
  const auto candidates = livekit_core_candidates();
  // Beside the executable first; then, in a build with one, the downloads folder's copy.
  ASSERT_FALSE(candidates.empty());
  EXPECT_LE(candidates.size(), 2u);
  EXPECT_EQ(path_from_utf8(candidates[0]).filename(), CORVANTA_LIVEKIT_FFI_FILE_NAME);
  EXPECT_EQ(candidates[0], path_to_utf8(program_folder() / CORVANTA_LIVEKIT_FFI_FILE_NAME));
}

TEST(AudioFrameTest, PcmRoundTripsAsInterleavedLittleEndian) {
  const std::vector<std::uint8_t> pcm = {0x01, 0x00, 0xff, 0xff, 0x00, 0x80, 0xff, 0x7f};
  auto frame = AudioFrame::from_pcm(pcm, 48000, 2, 2);
  ASSERT_TRUE(frame) << frame.error();
  EXPECT_EQ(frame.value().samples(), (std::vector<std::int16_t>{1, -1, -32768, 32767}));
  EXPECT_EQ(frame.value().pcm(), pcm);
  EXPECT_EQ(frame.value().samples_per_channel(), 2);
}

TEST(AudioFrameTest, SizeAndFormatMustAgree) {
  const std::vector<std::uint8_t> four(4);
  struct Case {
    std::size_t bytes;
    int rate, channels, per_channel;
    bool ok;
  };
  for (const auto& c : std::vector<Case>{{4, 48000, 1, 2, true},
                                         {4, 48000, 2, 1, true},
                                         {3, 48000, 1, 2, false},
                                         {4, 48000, 1, 3, false},
                                         {4, 0, 1, 2, false},
                                         {4, 48000, 0, 2, false}}) {
    auto frame = AudioFrame::from_pcm(std::span(four.data(), c.bytes), c.rate, c.channels, c.per_channel);
    EXPECT_EQ(frame.ok(), c.ok) << c.bytes << " bytes, " << c.channels << " x " << c.per_channel;
  }
}

TEST(RedactTokens, TokensNeverReachTheLog) {
  const std::string jwt = testing::dev_token("alice", "table-1");
  struct Case {
    std::string in;
    std::string out;
  };
  for (const auto& c : std::vector<Case>{
           {"connecting to ws://127.0.0.1:7880/rtc?access_token=" + jwt + "&auto_subscribe=1",
            "connecting to ws://127.0.0.1:7880/rtc?access_token=[redacted]&auto_subscribe=1"},
           {"bad token " + jwt, "bad token [redacted]"},
           {"access_token=abc", "access_token=[redacted]"},
           {"nothing secret here", "nothing secret here"},
       }) {
    EXPECT_EQ(redact_tokens(c.in), c.out);
  }
}

TEST(AccessToken, IsASignedJwtWithTheRoomGrant) {
  const std::string token = testing::mint_access_token("devkey", "secret", "bob", "room-9");
  const auto first = token.find('.');
  const auto second = token.find('.', first + 1);
  ASSERT_NE(second, std::string::npos);
  EXPECT_EQ(token.substr(0, first), testing::base64url(R"({"alg":"HS256","typ":"JWT"})"));
  EXPECT_EQ(token.size() - second - 1, 43u);  // 32 bytes of HMAC-SHA256
  EXPECT_EQ(testing::base64url("ab"), "YWI");
  EXPECT_EQ(testing::base64url("\xfb\xff"), "-_8");
}

TEST(ToneAnalysis, FrequencyOfCleanAndGlitchedTones) {
  for (double hz : {440.0, 660.0, 1000.0}) {
    EXPECT_NEAR(testing::dominant_frequency(testing::tone(hz, 48000, 48000), 48000), hz, 0.5) << hz;
  }
  // 10 ms of silence in the middle (a lost packet) does not move the estimate.
  auto glitched = testing::tone(660.0, 48000, 24000);
  glitched.insert(glitched.end(), 480, 0);
  auto rest = testing::tone(660.0, 48000, 24000, 0.3, 24000);
  glitched.insert(glitched.end(), rest.begin(), rest.end());
  EXPECT_NEAR(testing::dominant_frequency(glitched, 48000), 660.0, 0.5);
  EXPECT_EQ(testing::dominant_frequency(std::vector<std::int16_t>(4800, 0), 48000), 0.0);
}

}  // namespace
}  // namespace corvanta::voice
