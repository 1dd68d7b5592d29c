// Starting the updater for real: a stand-in program in a program folder records the
// arguments it was given.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "client/updates/update_check.hpp"
#include "client/updates/updater_copies.hpp"
#include "client/updates/updater_launch.hpp"
#include "tests/updates/test_support.hpp"

namespace corvanta::updates {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;

// A program that writes each argument (and its own path) on a line of `record`.
void write_stand_in(const fs::path& program, const fs::path& record) {
  testing::write_file(program, "#!/bin/sh\n{ printf '%s\\n' \"$0\"; printf '%s\\n' \"$@\"; } > '" + record.string() +
                                   ".tmp'\nmv '" + record.string() + ".tmp' '" + record.string() + "'\n");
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
  const std::vector<std::string> arguments{"--zip",    "/tmp/a b.zip", "$(touch " + (folder / "ran").string() + ")",
                                           "; echo x", "`id`",         ""};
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

// The id of a process that has ended, so that it names no process.
long ended_process() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  return child;
}

// A program run until the test ends it.
class RunningProgram {
 public:
  explicit RunningProgram(const fs::path& program) {
    pid_ = ::fork();
    if (pid_ == 0) {
      ::execl(program.c_str(), program.c_str(), "60", nullptr);
      ::_exit(127);
    }
    // Until the program itself runs, not the forked test.
    const fs::path wanted = fs::canonical(program);
    for (int i = 0; i < 500 && fs::read_symlink("/proc/" + std::to_string(pid_) + "/exe", error_) != wanted; ++i) {
      ::usleep(10000);
    }
  }
  ~RunningProgram() {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  RunningProgram(const RunningProgram&) = delete;
  RunningProgram& operator=(const RunningProgram&) = delete;
  long pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  std::error_code error_;
};

TEST(OldUpdaterCopies, OnlyTheClientsOwnCopiesThatNothingMayStillUseGo) {
  TempFolder temp;
  const auto copy_of = [&](long pid) { return temp / ("corvanta_updater_" + std::to_string(pid) + ".exe"); };
  const fs::path old_copy = copy_of(ended_process());
  testing::write_file(old_copy, "an updater");
  // The updater that started this client may still be running from its copy.
  const fs::path running_copy = copy_of(ended_process());
  fs::copy_file("/bin/sleep", running_copy);
  fs::permissions(running_copy, fs::perms(0755));
  const RunningProgram updater(running_copy);
  // A client that still runs may be about to start the copy it just made.
  const RunningProgram client("/bin/sleep");
  testing::write_file(copy_of(client.pid()), "an updater");
  // Names that only look alike, and things of the right name that are no copy of ours.
  std::vector<fs::path> kept{running_copy, copy_of(client.pid())};
  for (const char* name : {"corvanta_updater_12a.exe", "corvanta_updater_.exe", "corvanta_updater_7.exe.part",
                           "Corvanta_updater_7.exe", "corvanta_updater_7.EXE", "corvanta_update_7.zip", "x"}) {
    testing::write_file(temp / name, "other");
    kept.push_back(temp / name);
  }
  testing::write_file(temp / "linked.txt", "the link's target");
  kept.push_back(temp / "linked.txt");
  const fs::path link = copy_of(ended_process());
  fs::create_symlink(temp / "linked.txt", link);
  kept.push_back(link);
  const fs::path folder = copy_of(ended_process());
  fs::create_directory(folder);
  kept.push_back(folder);
  if (::geteuid() == 0) {
    const fs::path strangers = copy_of(ended_process());
    testing::write_file(strangers, "another user's updater");
    ASSERT_EQ(::chown(strangers.c_str(), 65534, 65534), 0);
    kept.push_back(strangers);
  }

  EXPECT_THAT(remove_old_updater_copies(temp.path()), ::testing::ElementsAre(old_copy));
  EXPECT_FALSE(fs::exists(old_copy));
  for (const auto& path : kept) EXPECT_TRUE(fs::exists(fs::symlink_status(path))) << path;
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(testing::read_file(temp / "linked.txt"), "the link's target");
  EXPECT_EQ(std::distance(fs::directory_iterator(temp.path()), fs::directory_iterator()),
            static_cast<long>(kept.size()))
      << "nothing else went";
}

}  // namespace
}  // namespace corvanta::updates
