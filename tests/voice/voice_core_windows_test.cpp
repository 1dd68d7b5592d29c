// The Windows voice core (livekit_ffi.dll, from the pinned win_amd64 wheel) loads with
// LoadLibrary from beside the program and answers: voice chat is supported.
#include <gtest/gtest.h>

#include <string>

#include "client/voice/ffi_client.hpp"
#include "client/voice/ffi_core.hpp"
#include "client/voice/livekit_room.hpp"

namespace corvanta::voice {
namespace {

TEST(WindowsCore, ThePinnedCoreLoadsAndVoiceIsSupported) {
  std::string error;
  const auto core = FfiCore::open(CORVANTA_TEST_LIVEKIT_CORE, pinned_livekit_core_sha256(), error);
  EXPECT_NE(core, nullptr) << error;
  // The client's own search: beside the executable, where the program folder has it.
  EXPECT_TRUE(Room::supported()) << FfiClient::unavailable_reason();
  EXPECT_NE(FfiClient::shared(), nullptr);
}

}  // namespace
}  // namespace corvanta::voice
