// Waiting for processes and starting one, with real processes.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <thread>

#include "test_support.hpp"
#include "updater/core/file_release.hpp"
#include "updater/core/process_launch.hpp"
#include "updater/core/process_wait.hpp"
#include "updater/core/update_error.hpp"

namespace corvanta::updater {
namespace {

using namespace corvanta::updater::testing;
using std::chrono::milliseconds;
using WaitFunction = ProcessWait (*)(int, milliseconds);

pid_t start_sleeping(const char* seconds) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::execl("/bin/sleep", "sleep", seconds, nullptr);
    ::_exit(127);
  }
  return pid;
}

class ProcessWaitTest : public ::testing::TestWithParam<WaitFunction> {};

TEST_P(ProcessWaitTest, AProcessThatEndsIsSeenToEnd) {
  const pid_t pid = start_sleeping("0.2");
  // Reaped as soon as it ends, as the client's real parent would.
  std::thread reaper([pid] { ::waitpid(pid, nullptr, 0); });
  EXPECT_EQ(GetParam()(pid, milliseconds(30000)), ProcessWait::ended);
  reaper.join();
}

TEST_P(ProcessWaitTest, AProcessThatRunsOnIsStillRunningAfterTheLimit) {
  const pid_t pid = start_sleeping("60");
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(GetParam()(pid, milliseconds(150)), ProcessWait::still_running);
  EXPECT_GE(std::chrono::steady_clock::now() - start, milliseconds(150));
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
}

TEST_P(ProcessWaitTest, AProcessThatDoesNotExistHasEnded) {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(0);
  ::waitpid(pid, nullptr, 0);
  EXPECT_EQ(GetParam()(pid, milliseconds(30000)), ProcessWait::ended);
}

TEST_P(ProcessWaitTest, ANegativeIdIsNoProcess) {
  // kill() would take -1 for "every process"; the wait refuses it instead.
  EXPECT_THROW(GetParam()(-1, milliseconds(10)), UpdateError);
}

INSTANTIATE_TEST_SUITE_P(BothWays, ProcessWaitTest,
                         ::testing::Values(&wait_for_process_exit, &wait_for_process_exit_by_polling));

TEST(FileRelease, RunningExecutableIsInUseUntilItEnds) {
  TempFolder tmp;
  const fs::path exe = tmp / "game";
  EXPECT_EQ(probe_for_append(exe).state, FileState::missing);
  fs::copy_file("/bin/sleep", exe);
  fs::permissions(exe, fs::perms(0755));
  EXPECT_EQ(probe_for_append(exe).state, FileState::free);

  const pid_t pid = ::fork();
  if (pid == 0) {
    ::execl(exe.c_str(), "game", "60", nullptr);
    ::_exit(127);
  }
  // Generous: a loaded machine (or a sanitizer build) can take seconds to exec the child.
  for (int i = 0; i < 3000 && probe_for_append(exe).state != FileState::in_use; ++i) ::usleep(10000);
  const FileProbe busy = probe_for_append(exe);
  EXPECT_EQ(busy.state, FileState::in_use);
  EXPECT_EQ(busy.error, std::errc::text_file_busy);
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  EXPECT_EQ(probe_for_append(exe).state, FileState::free);
  EXPECT_EQ(fs::file_size(exe), fs::file_size("/bin/sleep")) << "probing writes nothing";
}

TEST(StartDetached, RunsTheProgramInItsFolderWithoutWaiting) {
  TempFolder tmp;
  const fs::path folder = tmp / "program";
  write_file(folder / "game", "#!/bin/sh\npwd > started.tmp\nps -o sid= -p $$ > session.tmp\nmv started.tmp started\n");
  fs::permissions(folder / "game", fs::perms(0755));
  const fs::path old_cwd = fs::current_path();
  fs::current_path(tmp.path());
  // A path relative to the caller's folder still names the right program.
  start_detached("program/game", folder);
  fs::current_path(old_cwd);
  for (int i = 0; i < 1000 && !fs::exists(folder / "started"); ++i) ::usleep(10000);
  ASSERT_TRUE(fs::exists(folder / "started"));
  EXPECT_EQ(fs::path(read_file(folder / "started")).parent_path(), fs::path(folder).parent_path());
  EXPECT_EQ(read_file(folder / "started"), folder.string() + "\n");
  // A session of its own.
  const int session = std::stoi(read_file(folder / "session.tmp"));
  EXPECT_NE(session, ::getsid(0));
}

TEST(StartDetached, AProgramThatCannotRunIsAnError) {
  TempFolder tmp;
  write_file(tmp / "game", "not executable");
  EXPECT_THROW(start_detached(tmp / "game", tmp.path()), UpdateError);
  EXPECT_THROW(start_detached(tmp / "game", tmp / "no-such-folder"), UpdateError);
}

}  // namespace
}  // namespace corvanta::updater
