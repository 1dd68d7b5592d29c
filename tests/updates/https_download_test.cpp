// The HTTPS download against a real server on loopback: what arrives, what is
// refused, and what is left on disk.
#include <gtest/gtest.h>

#include <limits>

#include "client/updates/https_download.hpp"
#include "tests/updates/test_support.hpp"

namespace corvanta::updates {
namespace {

namespace fs = std::filesystem;
using testing::HttpsTestServer;
using testing::TempFolder;

class HttpsDownload : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server_ = new HttpsTestServer(); }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }

  DownloadSettings settings() const {
    DownloadSettings chosen;
    chosen.ca_bundle = server_->ca_bundle();
    return chosen;
  }

  DownloadResult get(const std::string& url, const DownloadSettings& chosen, const ChunkObserver& on_chunk = {}) {
    return download_to_file(url, destination, chosen, cancel, on_chunk);
  }

  static HttpsTestServer* server_;
  TempFolder temp;
  fs::path destination = temp / "corvanta_update_1.zip";
  std::atomic<bool> cancel{false};
};

HttpsTestServer* HttpsDownload::server_ = nullptr;

TEST_F(HttpsDownload, WritesTheWholeBodyUnderTheNameOnlyAtTheEnd) {
  const std::size_t size = 300000;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> chunks;
  bool partial_only_while_running = true;
  const auto result = get(server_->url("/body/" + std::to_string(size)), settings(), [&](auto downloaded, auto total) {
    chunks.emplace_back(downloaded, total);
    if (fs::exists(destination) || !fs::exists(partial_path(destination))) partial_only_while_running = false;
  });
  ASSERT_EQ(result.outcome, DownloadResult::Outcome::complete) << result.error;
  EXPECT_EQ(result.bytes, size);
  EXPECT_EQ(testing::read_file(destination), testing::server_pattern(size));
  EXPECT_FALSE(fs::exists(partial_path(destination)));
  EXPECT_TRUE(partial_only_while_running);
  ASSERT_FALSE(chunks.empty());
  EXPECT_EQ(chunks.back().first, size);
  for (std::size_t i = 0; i < chunks.size(); ++i) {
    EXPECT_EQ(chunks[i].second, size) << "the announced total";
    EXPECT_LE(chunks[i].first - (i ? chunks[i - 1].first : 0), std::uint64_t(DOWNLOAD_CHUNK_BYTES));
  }
}

TEST_F(HttpsDownload, FollowsAnHttpsRedirectAndReadsABodyWithoutLength) {
  auto result = get(server_->url("/to-https/1000"), settings());
  ASSERT_EQ(result.outcome, DownloadResult::Outcome::complete) << result.error;
  EXPECT_EQ(testing::read_file(destination), testing::server_pattern(1000));

  std::uint64_t announced = 1;
  result = get(server_->url("/unsized/200000"), settings(), [&](auto, auto total) { announced = total; });
  ASSERT_EQ(result.outcome, DownloadResult::Outcome::complete) << result.error;
  EXPECT_EQ(announced, 0u);
  EXPECT_EQ(testing::read_file(destination), testing::server_pattern(200000));
}

TEST_F(HttpsDownload, RefusesWhatItMustNotTrustAndLeavesNoFile) {
  DownloadSettings small = settings();
  small.max_bytes = 100000;
  DownloadSettings system_authorities = settings();
  system_authorities.ca_bundle.clear();
  struct Case {
    const char* name;
    std::string url;
    DownloadSettings chosen;
    const char* error_part;  // a piece of the failure's text
  };
  const Case cases[] = {
      {"server error status", server_->url("/status/500"), settings(), "500"},
      {"not found", server_->url("/status/404"), settings(), "404"},
      {"redirect to http", server_->url("/to-http"), settings(), ""},
      {"certificate for another host", server_->other_host_url("/body/10"), settings(), ""},
      {"certificate no authority vouches for", server_->url("/body/10"), system_authorities, ""},
      {"plain http address", server_->plain_url("/body/10"), settings(), ""},
      {"announced length beyond the bound", server_->url("/oversized"), settings(), "larger"},
      {"body beyond the bound", server_->url("/unsized/200000"), small, "larger"},
  };
  for (const auto& c : cases) {
    const auto result = get(c.url, c.chosen);
    EXPECT_EQ(result.outcome, DownloadResult::Outcome::failed) << c.name;
    EXPECT_FALSE(result.error.empty()) << c.name;
    EXPECT_NE(result.error.find(c.error_part), std::string::npos) << c.name << ": " << result.error;
    EXPECT_FALSE(fs::exists(destination)) << c.name;
    EXPECT_FALSE(fs::exists(partial_path(destination))) << c.name;
  }
}

TEST_F(HttpsDownload, CancelledWhileTheServerStallsLeavesNothing) {
  // The server sends one piece and then nothing: the cancel must not wait for data.
  const auto result = get(server_->url("/stall/1000"), settings(), [&](auto, auto) { cancel = true; });
  EXPECT_EQ(result.outcome, DownloadResult::Outcome::cancelled) << result.error;
  EXPECT_FALSE(fs::exists(destination));
  EXPECT_FALSE(fs::exists(partial_path(destination)));
}

TEST_F(HttpsDownload, ATrickleBelowTheLowSpeedLimitGivesUpAndLeavesNothing) {
  DownloadSettings slow = settings();
  slow.low_speed = {1024, std::chrono::seconds(2)};
  // Two bytes a second, as a server that never ends the transfer would send them.
  const auto result = get(server_->url("/drip/2/100000"), slow);
  EXPECT_EQ(result.outcome, DownloadResult::Outcome::failed);
  EXPECT_EQ(result.failure, DownloadResult::Failure::too_slow) << result.error;
  EXPECT_FALSE(fs::exists(destination));
  EXPECT_FALSE(fs::exists(partial_path(destination)));
}

TEST_F(HttpsDownload, ALengthTheDiskCannotHoldIsRefusedBeforeAnythingIsWritten) {
  DownloadSettings unbounded = settings();
  unbounded.max_bytes = std::numeric_limits<std::uint64_t>::max();
  bool wrote = false;
  const auto result = get(server_->url("/oversized"), unbounded, [&](auto, auto) { wrote = true; });
  EXPECT_EQ(result.outcome, DownloadResult::Outcome::failed);
  EXPECT_EQ(result.failure, DownloadResult::Failure::no_space) << result.error;
  EXPECT_EQ(result.needed_bytes, (std::uint64_t{1} << 50) + unbounded.free_space_reserve);
  EXPECT_LT(result.free_bytes, result.needed_bytes);
  EXPECT_FALSE(wrote);
  EXPECT_FALSE(fs::exists(partial_path(destination)));
}

TEST_F(HttpsDownload, NeverWritesThroughALinkLeftUnderThePartialName) {
  const fs::path victim = temp / "victim";
  testing::write_file(victim, "keep");
  fs::create_symlink(victim, partial_path(destination));
  const auto result = get(server_->url("/body/10"), settings());
  ASSERT_EQ(result.outcome, DownloadResult::Outcome::complete) << result.error;
  EXPECT_EQ(testing::read_file(victim), "keep");
  EXPECT_EQ(testing::read_file(destination), testing::server_pattern(10));
}

}  // namespace
}  // namespace corvanta::updates
