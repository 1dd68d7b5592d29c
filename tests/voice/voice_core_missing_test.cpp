// A machine without a usable LiveKit core: voice chat reports itself unsupported and every
// call fails with a reason. CORVANTA_LIVEKIT_FFI names the core; with
// CORVANTA_TEST_DAMAGE_CORE set, the test first puts a damaged copy of the real core there.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "client/voice/livekit_audio.hpp"
#include "client/voice/livekit_room.hpp"
#include "tests/voice/voice_test_support.hpp"

namespace corvanta::voice {
namespace {

// Writes the pinned core with one byte changed to `path`.
void write_damaged_core(const std::string& path) {
  std::ifstream in(std::string(CORVANTA_DEPS_DIR) + "/livekit/lib/liblivekit_ffi.so", std::ios::binary);
  std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  ASSERT_FALSE(bytes.empty());
  bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 0x40);
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

TEST(UnusableCore, NothingIsSupportedAndEveryCallFailsCleanly) {
  const char* configured = std::getenv("CORVANTA_LIVEKIT_FFI");
  ASSERT_NE(configured, nullptr);
  const bool damaged = std::getenv("CORVANTA_TEST_DAMAGE_CORE") != nullptr;
  if (damaged) write_damaged_core(configured);

  EXPECT_FALSE(Room::supported());
  EXPECT_EQ(FfiClient::shared(), nullptr);
  const std::string expected = damaged ? "unexpected contents" : "not found: " + std::string(configured);
  EXPECT_NE(FfiClient::unavailable_reason().find(expected), std::string::npos) << FfiClient::unavailable_reason();
  if (damaged) std::filesystem::remove(configured);

  testing::VoiceLoop loop;
  auto room = Room::create(loop.executor());
  auto connected = loop.await<Outcome<Done>>(
      [&](auto done) { room->connect("ws://127.0.0.1:7880", "token", [done](Outcome<Done> r) { done(r); }); });
  ASSERT_TRUE(connected.has_value());
  EXPECT_FALSE(connected->ok());
  EXPECT_NE(connected->error().find("unavailable"), std::string::npos) << connected->error();

  auto left = loop.await<Outcome<Done>>(
      [&](auto done) { room->disconnect(std::chrono::seconds(5), [done](Outcome<Done> r) { done(r); }); });
  ASSERT_TRUE(left.has_value());
  EXPECT_TRUE(left->ok());

  EXPECT_FALSE(AudioSource::create(loop.executor()).ok());
  EXPECT_FALSE(AudioProcessingModule::create(true, true, true, true).ok());
  { FfiHandle orphan(42); }  // dropping without a core does nothing
}

}  // namespace
}  // namespace corvanta::voice
