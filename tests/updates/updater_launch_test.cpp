// Starting the updater for real: a stand-in program in a program folder records the
// arguments it was given.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "client/updates/update_check.hpp"
#include "client/updates/updater_launch.hpp"
#include "tests/updates/test_support.hpp"

namespace corvanta::updates {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;

// A program that writes each argument (and its own path) on a line of `record`.
void write_stand_in(const fs::path& program, const fs::path& record) {
  testing::write_file(program, "#!/bin/sh\n{ printf '%s\\n' \"$0\"; printf '%s\\n' \"$@\"; } > '" +
                                   record.string() + ".tmp'\nmv '" + record.string() + ".tmp' '" + record.string() +
                                   "'\n");
  fs::permissions(program, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  for (char c : text) {
    if (c == '\n') {
      lines.push_back(line);
      line.clear();
    } else {
      line += c;
    }
  }
  return lines;
}

void reap(long pid) {
  int status = 0;
  ::waitpid(static_cast<pid_t>(pid), &status, 0);
}

TEST(StartDetached, PassesEveryArgumentAsItIsWithoutAShell) {
  TempFolder folder;
  const fs::path program = folder / "stand-in";
  const fs::path record = folder / "record";
  write_stand_in(program, record);
  const std::vector<std::string> arguments{"--zip", "/tmp/a b.zip", "$(touch " + (folder / "ran").string() + ")",
                                           "; echo x", "`id`", ""};
  const long pid = start_detached(program, arguments);
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(testing::wait_for_file(record));
  reap(pid);
  std::vector<std::string> expected{program.string()};
  expected.insert(expected.end(), arguments.begin(), arguments.end());
  EXPECT_EQ(lines_of(testing::read_file(record)), expected);
  EXPECT_FALSE(fs::exists(folder / "ran")) << "an argument was run by a shell";
}

TEST(StartDetached, ReportsAProgramThatCannotStart) {
  TempFolder folder;
  EXPECT_THROW(start_detached(folder / "missing", {}), std::system_error);
}

TEST(CopyWithTimes, MakesANewFileWithTheSourcesModeAndTimes) {
  TempFolder folder;
  const fs::path source = folder / "updater";
  testing::write_file(source, "#!/bin/sh\nexit 0\n");
  fs::permissions(source, fs::perms::owner_all);
  const timespec times[2] = {{1600000000, 0}, {1650000000, 500}};
  ASSERT_EQ(::utimensat(AT_FDCWD, source.c_str(), times, 0), 0);
  // A link planted under the copy's name must not receive the copy.
  const fs::path victim = folder / "victim";
  testing::write_file(victim, "keep");
  const fs::path copy = folder / "copy.exe";
  fs::create_symlink(victim, copy);

  EXPECT_EQ(copy_with_times(source, copy), std::nullopt);
  struct stat facts {};  // before anything reads the copy and moves its access time
  ASSERT_EQ(::lstat(copy.c_str(), &facts), 0);
  EXPECT_TRUE(S_ISREG(facts.st_mode));
  EXPECT_EQ(facts.st_mode & 0777, 0700u);
  EXPECT_EQ(facts.st_atim.tv_sec, 1600000000);
  EXPECT_EQ(facts.st_mtim.tv_sec, 1650000000);
  EXPECT_EQ(facts.st_mtim.tv_nsec, 500);
  EXPECT_EQ(testing::read_file(victim), "keep");
  EXPECT_EQ(testing::read_file(copy), testing::read_file(source));

  EXPECT_NE(copy_with_times(folder / "missing", folder / "other"), std::nullopt);
}

struct LaunchFixture : ::testing::Test {
  TempFolder program_folder;
  TempFolder temp;
  fs::path record = temp / "record";
  LaunchPlace place{program_folder / "Corvanta", temp.path(), 31337};
};

TEST_F(LaunchFixture, StartsTheTemporaryCopyWithTheClientUpdateCommandLine) {
  write_stand_in(program_folder / std::string(UPDATER_FILE_NAME), record);
  const fs::path zip = client_package_path(temp.path(), 1700000000);
  const auto outcome = launch_updater(place, zip, std::nullopt);
  ASSERT_EQ(outcome.kind, LaunchOutcome::Kind::started) << outcome.error;
  ASSERT_TRUE(testing::wait_for_file(record));
  reap(outcome.child_pid);
  const fs::path copy = updater_copy_path(temp.path(), 31337);
  EXPECT_EQ(lines_of(testing::read_file(record)),
            (std::vector<std::string>{copy.string(), "--zip", zip.string(), "--target", program_folder.path().string(),
                                      "--exe", "Corvanta", "--pid", "31337"}));
}

TEST_F(LaunchFixture, StartsTheUpdaterWhereItLiesWhenTheCopyFails) {
  fs::create_directory(program_folder / "_internal");
  const fs::path updater = program_folder.path() / "_internal" / UPDATER_FILE_NAME;
  write_stand_in(updater, record);
  // A folder under the copy's name makes the copy fail.
  fs::create_directory(updater_copy_path(temp.path(), 31337));
  const fs::path zip = sound_pack_path(temp.path(), 5);
  const auto outcome = launch_updater(place, zip, program_folder / "sounds");
  ASSERT_EQ(outcome.kind, LaunchOutcome::Kind::started) << outcome.error;
  ASSERT_TRUE(testing::wait_for_file(record));
  reap(outcome.child_pid);
  const auto lines = lines_of(testing::read_file(record));
  ASSERT_EQ(lines.size(), 11u);
  EXPECT_EQ(lines[0], updater.string());
  EXPECT_EQ(lines[9], "--extract-dir");
  EXPECT_EQ(lines[10], (program_folder / "sounds").string());
}

TEST_F(LaunchFixture, ReportsAMissingUpdaterWithTheInternalPath) {
  const auto outcome = launch_updater(place, temp / "x.zip", std::nullopt);
  EXPECT_EQ(outcome.kind, LaunchOutcome::Kind::updater_not_found);
  EXPECT_EQ(outcome.missing_path, program_folder.path() / "_internal" / UPDATER_FILE_NAME);
}

TEST_F(LaunchFixture, ReportsAnUpdaterThatCannotStart) {
  // Present but not a program: the start fails and the client keeps running.
  testing::write_file(program_folder / std::string(UPDATER_FILE_NAME), "not a program");
  fs::permissions(program_folder / std::string(UPDATER_FILE_NAME), fs::perms::owner_read | fs::perms::owner_write);
  const auto outcome = launch_updater(place, temp / "x.zip", std::nullopt);
  EXPECT_EQ(outcome.kind, LaunchOutcome::Kind::failed);
  EXPECT_FALSE(outcome.error.empty());
}

}  // namespace
}  // namespace corvanta::updates
