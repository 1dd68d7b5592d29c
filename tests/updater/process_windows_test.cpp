// The updater's Windows calls: waiting on the client's process handle, the probe of a
// running program's file, and starting the client again in its own folder.
#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <string>
#include <thread>

#include "test_support.hpp"
#include "updater/core/file_release.hpp"
#include "updater/core/process_launch.hpp"
#include "updater/core/process_wait.hpp"
#include "updater/core/system_files.hpp"
#include "updater/core/update_error.hpp"
#include "windows_child.hpp"

namespace corvanta::updater {
namespace {

using namespace corvanta::updater::testing;
using std::chrono::milliseconds;

const fs::path& child_program() {
  static const fs::path program = system_files::from_utf8(UPDATER_TEST_CHILD);
  return program;
}

class ProcessWaitTest : public ::testing::TestWithParam<bool> {
 protected:
  ProcessWait wait(int pid, milliseconds timeout) const {
    return GetParam() ? wait_for_process_exit(pid, timeout) : wait_for_process_exit_by_polling(pid, timeout);
  }
};

TEST_P(ProcessWaitTest, AProcessThatEndsIsSeenToEnd) {
  SleepingChild child(child_program(), 300);
  ASSERT_TRUE(child.started());
  EXPECT_EQ(wait(child.pid(), milliseconds(20000)), ProcessWait::ended);
}

TEST_P(ProcessWaitTest, AProcessThatRunsOnIsStillRunningAfterTheLimit) {
  SleepingChild child(child_program(), 60000);
  ASSERT_TRUE(child.started());
  EXPECT_EQ(wait(child.pid(), milliseconds(200)), ProcessWait::still_running);
}

TEST_P(ProcessWaitTest, AProcessThatIsGoneHasEnded) {
  int pid = 0;
  {
    SleepingChild child(child_program(), 0);
    ASSERT_TRUE(child.started());
    child.wait();
    pid = child.pid();
  }
  EXPECT_EQ(wait(pid, milliseconds(200)), ProcessWait::ended);
}

TEST_P(ProcessWaitTest, ANegativeIdIsNoProcess) { EXPECT_THROW(wait(-1, milliseconds(10)), UpdateError); }

std::string way_name(const ::testing::TestParamInfo<bool>& way) { return way.param ? "Handle" : "Polling"; }
INSTANTIATE_TEST_SUITE_P(BothWays, ProcessWaitTest, ::testing::Values(true, false), way_name);

// A program that holds the file without sharing it for writing, as Windows holds the
// file of a running program. (Wine leaves a running program's file open for writing,
// so the test holds it itself.)
TEST(FileRelease, AFileHeldWithoutWriteSharingIsInUseUntilLetGo) {
  TempFolder folder;
  const fs::path program = folder / "game.exe";
  fs::copy_file(child_program(), program);
  EXPECT_EQ(probe_for_append(program).state, FileState::free);
  {
    HANDLE held = ::CreateFileW(program.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    const FileProbe busy = probe_for_append(program);
    ::CloseHandle(held);
    EXPECT_EQ(busy.state, FileState::in_use);
    EXPECT_EQ(busy.error.value(), ERROR_SHARING_VIOLATION);
  }
  EXPECT_EQ(probe_for_append(program).state, FileState::free);
  EXPECT_EQ(probe_for_append(folder / "absent.exe").state, FileState::missing);
}

TEST(StartDetached, StartsTheClientInItsFolderWhateverItsName) {
  TempFolder folder;
  const fs::path program_folder = folder / system_files::from_utf8("Trò chơi Đà Lạt 東京");
  fs::create_directories(program_folder);
  fs::copy_file(child_program(), program_folder / "Corvanta.exe");
  start_detached(program_folder / "Corvanta.exe", program_folder);
  ASSERT_TRUE(appears(program_folder / "started.txt"));
  EXPECT_EQ(system_files::from_utf8(read_file(program_folder / "started.txt")), program_folder);
}

TEST(StartDetached, AProgramThatCannotStartIsAnError) {
  TempFolder folder;
  write_file(folder / "Corvanta.exe", "not a program");
  EXPECT_THROW(start_detached(folder / "Corvanta.exe", folder.path()), UpdateError);
  EXPECT_THROW(start_detached(folder / "absent.exe", folder.path()), UpdateError);
}

}  // namespace
}  // namespace corvanta::updater
