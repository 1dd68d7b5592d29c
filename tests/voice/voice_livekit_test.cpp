// The binding against the real LiveKit core and a LiveKit server on loopback, with an
// independent participant (the LiveKit Python SDK, tests/voice/tone_peer.py) on the
// other side.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cmath>
#include <thread>

#include "client/voice/ffi_client.hpp"
#include "client/voice/livekit_audio.hpp"
#include "client/voice/livekit_room.hpp"
#include "tests/voice/voice_test_support.hpp"

namespace corvanta::voice {
namespace {

using namespace std::chrono_literals;
using testing::VoiceLoop;

std::string unique_room(const std::string& base) {
  static std::atomic<int> counter{0};
  return base + "-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
}

class LiveKitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    url_ = testing::livekit_url();
    if (url_.empty()) GTEST_SKIP() << "no LiveKit server in this session (CORVANTA_LIVEKIT_URL)";
    ASSERT_TRUE(Room::supported()) << FfiClient::unavailable_reason();
  }

  Outcome<Done> connect(const std::shared_ptr<Room>& room, const std::string& url, const std::string& token) {
    auto result = loop_.await<Outcome<Done>>(
        [&](auto done) { room->connect(url, token, [done](Outcome<Done> r) { done(std::move(r)); }); }, 30s);
    return result ? *result : Outcome<Done>::failure("connect did not complete");
  }

  Outcome<Done> disconnect(const std::shared_ptr<Room>& room, std::chrono::milliseconds limit = 5s) {
    auto result = loop_.await<Outcome<Done>>(
        [&](auto done) { room->disconnect(limit, [done](Outcome<Done> r) { done(std::move(r)); }); }, limit + 5s);
    return result ? *result : Outcome<Done>::failure("disconnect did not complete");
  }

  std::string url_;
  VoiceLoop loop_;
};

TEST_F(LiveKitTest, ConnectsSeesTheOtherParticipantAndLeaves) {
  const std::string room_name = unique_room("join");
  testing::TonePeer peer({"--url", url_, "--room", room_name, "--identity", "peer"});
  ASSERT_TRUE(peer.wait_for("joined", 30s));

  auto room = Room::create(loop_.executor());
  std::atomic<int> disconnected{0};
  Room::Handlers handlers;
  handlers.disconnected = [&](const std::string&) { ++disconnected; };
  room->set_handlers(handlers);
  auto joined = connect(room, url_, testing::dev_token("player", room_name));
  ASSERT_TRUE(joined) << joined.error();

  bool sees_peer = false;
  loop_.run([&] {
    EXPECT_TRUE(room->connected());
    ASSERT_NE(room->local_participant(), nullptr);
    EXPECT_EQ(room->local_participant()->identity(), "player");
    for (const auto& participant : room->remote_participants()) sees_peer |= participant->identity == "peer";
  });
  EXPECT_TRUE(sees_peer);

  const auto started = std::chrono::steady_clock::now();
  auto left = disconnect(room);
  EXPECT_TRUE(left) << left.error();
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
  loop_.run([&] { EXPECT_FALSE(room->connected()); });
  EXPECT_EQ(peer.finish(), 0);
}

TEST_F(LiveKitTest, ABadAddressOrTokenFailsTheConnection) {
  const std::string room_name = unique_room("refused");
  struct Case {
    const char* name;
    std::string url;
    std::string token;
  };
  const std::vector<Case> cases = {
      {"nothing listens there", "ws://127.0.0.1:9", testing::dev_token("player", room_name)},
      {"not a URL", "not a url", testing::dev_token("player", room_name)},
      {"token signed with another secret", url_,
       testing::mint_access_token("devkey", "not-the-secret", "player", room_name)},
      {"token of an unknown key", url_, testing::mint_access_token("otherkey", "secret", "player", room_name)},
      {"expired token", url_, testing::mint_access_token("devkey", "secret", "player", room_name, -1h)},
      {"garbage token", url_, "abc.def.ghi"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto room = Room::create(loop_.executor());
    auto joined = connect(room, c.url, c.token);
    EXPECT_FALSE(joined);
    EXPECT_NE(joined.error(), "connect did not complete");
    EXPECT_FALSE(joined.error().empty());
    EXPECT_EQ(joined.error().find(c.token), std::string::npos) << "the token is not part of the error";
    loop_.run([&] { EXPECT_FALSE(room->connected()); });
  }
}

}  // namespace
}  // namespace corvanta::voice
