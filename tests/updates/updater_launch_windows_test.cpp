// Starting the updater on Windows: a stand-in updater records the words its command
// line gives back, so the quoting, the copy in the temporary folder and the argument
// list are checked as Windows itself reads them; and the old copies that go at the
// client's start.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <iterator>
#include <thread>

#include "client/core/utf8_path.hpp"
#include "client/core/windows_handle.hpp"
#include "client/updates/update_check.hpp"
#include "client/updates/updater_copies.hpp"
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
  const std::vector<std::string> arguments = {"plain",         "two words",     "",
                                              "quote\"inside", "trailing\\",    "C:\\a b\\",
                                              "back\\\\\"q",   "Đà Lạt é 東京", "tab\tinside"};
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

// A process of the stand-in that has ended. While its handle is open Windows gives its
// id to no other process, so the id names a client that is surely gone.
class EndedProcess {
 public:
  explicit EndedProcess(const fs::path& folder) {
    std::wstring command = L"\"" + stand_in().native() + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    if (::CreateProcessW(stand_in().c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(),
                         &startup, &process_)) {
      ::WaitForSingleObject(process_.hProcess, 30000);
    }
  }
  ~EndedProcess() {
    if (process_.hProcess == nullptr) return;
    ::CloseHandle(process_.hThread);
    ::CloseHandle(process_.hProcess);
  }
  EndedProcess(const EndedProcess&) = delete;
  EndedProcess& operator=(const EndedProcess&) = delete;
  long pid() const { return static_cast<long>(process_.dwProcessId); }

 private:
  PROCESS_INFORMATION process_{};
};

TEST(OldUpdaterCopies, OnlyTheCopiesThatNothingMayStillUseGo) {
  TempFolder temp;
  TempFolder elsewhere;
  const auto copy_of = [&](long pid) { return temp / ("corvanta_updater_" + std::to_string(pid) + ".exe"); };
  const EndedProcess ended(elsewhere.path());
  ASSERT_NE(ended.pid(), 0);
  const fs::path old_copy = copy_of(ended.pid());
  fs::copy_file(stand_in(), old_copy);
  // This test stands for a client that still runs and may be about to start its copy.
  const fs::path current_clients = copy_of(static_cast<long>(::GetCurrentProcessId()));
  testing::write_file(current_clients, "an updater");
  // An updater that still runs from its copy: Windows refuses to remove the file.
  // (Wine lets a running program's file go, so the test holds it as Windows does.)
  const EndedProcess other_client(elsewhere.path());
  const fs::path running_copy = copy_of(other_client.pid());
  fs::copy_file(stand_in(), running_copy);
  const windows::UniqueHandle running(::CreateFileW(running_copy.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  ASSERT_TRUE(running.valid());
  std::vector<fs::path> kept{current_clients, running_copy};
  // Names that only look alike, and a folder of the right name.
  for (const char* name : {"corvanta_updater_12a.exe", "corvanta_updater_.exe", "corvanta_updater_7.exe.part",
                           "corvanta_updater_7.exe.lnk", "corvanta_update_7.zip", "x"}) {
    testing::write_file(temp / name, "other");
    kept.push_back(temp / name);
  }
  const fs::path folder = temp / "corvanta_updater_8.exe";
  fs::create_directory(folder);
  kept.push_back(folder);

  EXPECT_THAT(remove_old_updater_copies(temp.path()), ::testing::ElementsAre(old_copy));
  EXPECT_FALSE(fs::exists(old_copy));
  for (const auto& path : kept) EXPECT_TRUE(fs::exists(path)) << path_to_utf8(path);
  EXPECT_EQ(std::distance(fs::directory_iterator(temp.path()), fs::directory_iterator()),
            static_cast<long>(kept.size()))
      << "nothing else went";
}

}  // namespace
}  // namespace corvanta::updates
