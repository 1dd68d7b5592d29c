// Starting the updater on Windows: a stand-in updater records the words its command
// line gives back, so the quoting, the copy in the temporary folder and the argument
// list are checked as Windows itself reads them.
#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <thread>

#include "client/core/utf8_path.hpp"
#include "client/updates/update_check.hpp"
#include "client/updates/updater_launch.hpp"
#include "tests/updates/test_support.hpp"

namespace corvanta::updates {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;

const fs::path& stand_in() {
  static const fs::path program = path_from_utf8(CORVANTA_TEST_RECORD_ARGUMENTS);
  return program;
}

// The recorded words, once the stand-in has written them (it was started in `folder`).
std::vector<std::string> recorded_in(const fs::path& folder) {
  const fs::path record = folder / "arguments.txt";
  EXPECT_TRUE(testing::wait_for_file(record));
  std::vector<std::string> lines;
  std::string line;
  for (char c : testing::read_file(record)) {
    if (c == '\n') {
      lines.push_back(line);
      line.clear();
    } else {
      line += c;
    }
  }
  return lines;
}

TEST(StartDetached, EveryArgumentArrivesAsItIs) {
  TempFolder folder;
  const fs::path program = folder / path_from_utf8("cập nhật 東京") / "updater.exe";
  fs::create_directories(program.parent_path());
  fs::copy_file(stand_in(), program);
  const std::vector<std::string> arguments = {"plain",        "two words", "",           "quote\"inside",
                                              "trailing\\",   "C:\\a b\\", "back\\\\\"q", "Đà Lạt é 東京",
                                              "tab\tinside"};
  // The stand-in records where it was started: the folder of this test program.
  const fs::path started_in = fs::current_path();
  fs::remove(started_in / "arguments.txt");
  start_detached(program, arguments);
  std::vector<std::string> expected{path_to_utf8(program)};
  expected.insert(expected.end(), arguments.begin(), arguments.end());
  EXPECT_EQ(recorded_in(started_in), expected);
  fs::remove(started_in / "arguments.txt");
}

TEST(StartDetached, ReportsAProgramThatCannotStart) {
  TempFolder folder;
  EXPECT_THROW(start_detached(folder / "missing.exe", {}), std::system_error);
  testing::write_file(folder / "updater.exe", "not a program");
  EXPECT_THROW(start_detached(folder / "updater.exe", {}), std::system_error);
}

TEST(CopyWithTimes, MakesANewCopyWithTheSourcesTimes) {
  TempFolder folder;
  const fs::path source = folder / "updater.exe";
  fs::copy_file(stand_in(), source);
  const auto written = fs::last_write_time(source) - std::chrono::hours(24 * 400);
  fs::last_write_time(source, written);
  const fs::path copy = folder / path_from_utf8("bản sao.exe");
  testing::write_file(copy, "an older file under the name");
  EXPECT_EQ(copy_with_times(source, copy), std::nullopt);
  EXPECT_EQ(testing::read_file(copy), testing::read_file(source));
  EXPECT_EQ(fs::last_write_time(copy), written);
  EXPECT_NE(copy_with_times(folder / "missing.exe", folder / "other.exe"), std::nullopt);
}

struct LaunchFixture : ::testing::Test {
  TempFolder program_folder;
  TempFolder temp;
  LaunchPlace place{program_folder / "Corvanta.exe", temp.path(), 31337};
};

TEST_F(LaunchFixture, StartsTheTemporaryCopyWithTheClientUpdateCommandLine) {
  fs::copy_file(stand_in(), program_folder / "updater.exe");
  const fs::path zip = client_package_path(temp.path(), 1700000000);
  const fs::path started_in = fs::current_path();
  fs::remove(started_in / "arguments.txt");
  const auto outcome = launch_updater(place, zip, std::nullopt);
  ASSERT_EQ(outcome.kind, LaunchOutcome::Kind::started) << outcome.error;
  const fs::path copy = updater_copy_path(temp.path(), 31337);
  EXPECT_EQ(copy.filename(), "corvanta_updater_31337.exe");
  EXPECT_EQ(recorded_in(started_in),
            (std::vector<std::string>{path_to_utf8(copy), "--zip", path_to_utf8(zip), "--target",
                                      path_to_utf8(program_folder.path()), "--exe", "Corvanta.exe", "--pid", "31337"}));
  fs::remove(started_in / "arguments.txt");
}

TEST_F(LaunchFixture, ReportsAMissingUpdaterWithTheInternalPath) {
  const auto outcome = launch_updater(place, temp / "x.zip", std::nullopt);
  EXPECT_EQ(outcome.kind, LaunchOutcome::Kind::updater_not_found);
  EXPECT_EQ(outcome.missing_path, program_folder.path() / "_internal" / "updater.exe");
}

}  // namespace
}  // namespace corvanta::updates
