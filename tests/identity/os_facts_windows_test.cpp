// The facts of the Windows this test runs on. Under Wine the version numbers are the
// ones the prefix is set to report (the Wine stage of ./test sets it through
// CORVANTA_EXPECT_WINDOWS_VERSION, "major.minor.build"), which shows that the numbers
// come from RtlGetVersion: GetVersionEx would answer 6.2 to this unmanifested program.
#include "client/identity/identity.hpp"
#include "client/platform/os/os_facts_windows.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace corvanta::platform {
namespace {

TEST(WindowsOsFacts, ReportsTheRealVersionAndTheArchitecture) {
  const WindowsOsFacts facts;
  EXPECT_EQ(facts.system_name(), "Windows");
  EXPECT_EQ(facts.machine(), "AMD64");
  EXPECT_FALSE(facts.os_release().has_value());
  EXPECT_EQ(facts.mac_product_version(), "");
  const auto version = facts.windows_version();
  ASSERT_TRUE(version.has_value());

  const char* expected = std::getenv("CORVANTA_EXPECT_WINDOWS_VERSION");
  ASSERT_NE(expected, nullptr) << "the Wine stage names the version the prefix reports";
  int major = 0;
  int minor = 0;
  int build = 0;
  ASSERT_EQ(std::sscanf(expected, "%d.%d.%d", &major, &minor, &build), 3);
  EXPECT_EQ(version->major, major);
  EXPECT_EQ(version->minor, minor);
  EXPECT_EQ(version->build, build);

  EXPECT_EQ(facts.release(), windows_release_name(*version));
  const std::string label = identity::get_client_platform_label();
  EXPECT_EQ(label, identity::get_client_platform_label(facts));
  EXPECT_EQ(label.rfind("Windows ", 0), 0u) << label;
  EXPECT_EQ(label.substr(label.size() - 6), " AMD64") << label;
  EXPECT_EQ(identity::get_client_release_platform(), "windows");
  EXPECT_EQ(&system_os_facts(), &system_os_facts());
}

// A download record without a target is a Windows build: this client takes it.
TEST(WindowsOsFacts, AcceptsADownloadWithoutATarget) {
  const Json record = {{"url", "https://downloads.example.org/corvanta.zip"}};
  EXPECT_EQ(identity::get_release_download_url(record), "https://downloads.example.org/corvanta.zip");
  const Json for_linux = {{"url", "https://downloads.example.org/corvanta.tar.gz"}, {"target", "linux"}};
  EXPECT_EQ(identity::get_release_download_url(for_linux), "");
}

}  // namespace
}  // namespace corvanta::platform
