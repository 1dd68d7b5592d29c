#include "client/identity/identity.hpp"
#include "client/platform/os/os_facts_linux.hpp"
#include "tests/support/temp_folder.hpp"

#include <gtest/gtest.h>

#include <sys/utsname.h>

#include <filesystem>

namespace corvanta::platform {
namespace {

using testing::support::TempFolder;
using testing::support::write_file;
namespace fs = std::filesystem;

// The file NAME in FOLDER, written with TEXT; its path.
std::string written(const TempFolder& folder, const std::string& name, const std::string& text) {
  write_file(folder / name, text);
  return (folder / name).string();
}

TEST(LinuxOsFacts, ReportsThisMachine) {
  struct utsname info {};
  ASSERT_EQ(uname(&info), 0);
  const LinuxOsFacts facts;
  EXPECT_EQ(facts.system_name(), info.sysname);
  EXPECT_EQ(facts.release(), info.release);
  EXPECT_EQ(facts.machine(), info.machine);
  EXPECT_EQ(facts.platform_description(), std::string(info.sysname) + " " + info.release);
  EXPECT_FALSE(facts.windows_version().has_value());
  EXPECT_EQ(facts.mac_product_version(), "");

  // The label of this machine follows from its own os-release file.
  const auto entries = facts.os_release();
  ASSERT_TRUE(entries.has_value()) << "this machine has an os-release file";
  std::string name = identity::compact(entries->count("PRETTY_NAME") ? entries->at("PRETTY_NAME") : "");
  if (name.empty() && entries->count("NAME")) name = identity::compact(entries->at("NAME"));
  const std::string expected = identity::compact(name + " " + info.machine).substr(0, 60);
  EXPECT_EQ(identity::get_client_platform_label(), expected);
  EXPECT_EQ(identity::get_client_release_platform(), "linux");
  EXPECT_EQ(&system_os_facts(), &system_os_facts());
}

TEST(LinuxOsFacts, ReadsTheFirstOsReleaseFileThatExists) {
  TempFolder folder;
  const std::string etc = written(folder, "etc-os-release", "PRETTY_NAME=\"From Etc\"\n");
  const std::string usr = written(folder, "usr-os-release", "PRETTY_NAME=\"From Usr Lib\"\n");
  const std::string none = (folder / "absent").string();

  const auto first = LinuxOsFacts({etc, usr}).os_release();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->at("PRETTY_NAME"), "From Etc");
  const auto fallback = LinuxOsFacts({none, usr}).os_release();
  ASSERT_TRUE(fallback);
  EXPECT_EQ(fallback->at("PRETTY_NAME"), "From Usr Lib");
  EXPECT_FALSE(LinuxOsFacts({none, (folder / "also-absent").string()}).os_release().has_value());
}

}  // namespace
}  // namespace corvanta::platform
