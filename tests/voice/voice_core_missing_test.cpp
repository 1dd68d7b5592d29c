// A machine without the LiveKit core (here: CORVANTA_LIVEKIT_FFI names a file that does
// not exist): voice chat reports itself unsupported and every call fails with a reason.
#include <gtest/gtest.h>

#include "client/voice/livekit_audio.hpp"
#include "client/voice/livekit_room.hpp"
#include "tests/voice/voice_test_support.hpp"

namespace corvanta::voice {
namespace {

TEST(MissingCore, NothingIsSupportedAndEveryCallFailsCleanly) {
  EXPECT_FALSE(Room::supported());
  EXPECT_EQ(FfiClient::shared(), nullptr);
  EXPECT_NE(FfiClient::unavailable_reason().find("not found: /nonexistent/liblivekit_ffi.so"), std::string::npos)
      << FfiClient::unavailable_reason();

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
