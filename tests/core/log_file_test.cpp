#include "client/core/log.hpp"

#include "tests/support/temp_folder.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

namespace corvanta {
namespace {

namespace fs = std::filesystem;
using testing::support::read_file;
using testing::support::TempFolder;
using testing::support::write_file;

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t from = 0;
  for (std::size_t end; (end = text.find('\n', from)) != std::string::npos; from = end + 1) {
    lines.push_back(text.substr(from, end - from));
  }
  return lines;
}

// The file and its folder are the user's alone. On Windows the profile folder's own
// access rules keep them so, and the file has no Unix mode to look at.
void expect_private_to_user([[maybe_unused]] const fs::path& file) {
#ifndef _WIN32
  const auto mode_of = [](const fs::path& path) {
    struct stat facts {};
    return ::stat(path.c_str(), &facts) == 0 ? facts.st_mode & 0777U : 0U;
  };
  EXPECT_EQ(mode_of(file), 0600U);
  EXPECT_EQ(mode_of(file.parent_path()), 0700U);
#endif
}

fs::path with_suffix(fs::path path, const char* suffix) {
  path += suffix;
  return path;
}

class LogFileTest : public ::testing::Test {
 protected:
  void TearDown() override { log::stop_writing_to_file(); }
  TempFolder temp;
  fs::path file() const { return temp.path() / "state" / "corvanta" / "corvanta.log"; }
};

TEST_F(LogFileTest, RecordsAndLinesGoToAPrivateFileInANewFolder) {
  ::testing::internal::CaptureStderr();
  ::testing::internal::CaptureStdout();
  ASSERT_TRUE(log::write_to_file(file()));
  log::info("corvanta", "first record");
  log::print_line("a line");
  log::print_error("saving", "disk full");
  log::write(log::Level::debug, "corvanta", "below the threshold");
  ::testing::internal::GetCapturedStdout();
  ::testing::internal::GetCapturedStderr();

  const auto lines = lines_of(read_file(file()));
  ASSERT_EQ(lines.size(), 3U);
  EXPECT_NE(lines[0].find(" - corvanta - INFO - first record"), std::string::npos) << lines[0];
  EXPECT_EQ(lines[1], "a line");
  EXPECT_EQ(lines[2], "Error in saving: disk full");
  expect_private_to_user(file());
}

TEST_F(LogFileTest, AFullFileBecomesTheOlderOneAndTheBoundHolds) {
  write_file(file(), "from the last run\n");
  write_file(with_suffix(file(), ".2"), "");
  constexpr std::uintmax_t bound = 120;
  ASSERT_TRUE(log::write_to_file(file(), bound));
  ::testing::internal::CaptureStdout();
  std::vector<std::string> written;
  for (int i = 0; i < 40; ++i) {
    written.push_back("line number " + std::to_string(i));
    log::print_line(written.back());
  }
  log::print_line(std::string(500, 'x'));
  ::testing::internal::GetCapturedStdout();

  const fs::path older = with_suffix(file(), ".1");
  const auto current = lines_of(read_file(file()));
  const auto previous = lines_of(read_file(older));
  EXPECT_LE(fs::file_size(file()), bound);
  EXPECT_LE(fs::file_size(older), bound);
  ASSERT_EQ(current.size(), 1U) << "the long line starts a file of its own, cut to the bound";
  EXPECT_EQ(current[0], std::string(bound - 1, 'x'));
  ASSERT_FALSE(previous.empty());
  EXPECT_EQ(previous.back(), written.back()) << "the older file ends where the new one begins";
  EXPECT_EQ(read_file(with_suffix(file(), ".2")), "") << "only one older file is kept";
}

TEST_F(LogFileTest, AnExistingFileIsAppendedAndAnUnwritablePlaceIsReported) {
  write_file(file(), "from the last run\n");
  ASSERT_TRUE(log::write_to_file(file()));
  ::testing::internal::CaptureStdout();
  log::print_line("this run");
  ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(read_file(file()), "from the last run\nthis run\n");

  write_file(temp.path() / "a file", "");
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(log::write_to_file(temp.path() / "a file" / "corvanta.log"));
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("Cannot write the log file"), std::string::npos);
}

}  // namespace
}  // namespace corvanta
