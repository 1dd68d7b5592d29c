// Crash-safe writes on Windows: MoveFileEx's replace-in-place, and a target that
// another program holds open (a virus scanner reading it) tried again for a moment,
// then reported with the previous file intact, by the store's own writes and by the
// background writer's.
#include "client/config/atomic_file.hpp"
#include "client/config/config_manager.hpp"
#include "client/config/settings_disk.hpp"
#include "client/core/utf8_path.hpp"

#include "tests/config/memory_credential_store.hpp"
#include "tests/config/temp_folder.hpp"

#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace corvanta {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempFolder;
using testing::write_file;

std::size_t entries_in(const fs::path& folder) {
  return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

// The file opened as a scanner opens it: for reading, sharing reading and writing
// with others but not deletion, which is what a rename over it needs.
class HeldOpen {
 public:
  explicit HeldOpen(const fs::path& file)
      : handle_(::CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr)) {}
  HeldOpen(const HeldOpen&) = delete;
  HeldOpen& operator=(const HeldOpen&) = delete;
  ~HeldOpen() { release(); }
  bool held() const { return handle_ != INVALID_HANDLE_VALUE; }
  void release() {
    if (handle_ != INVALID_HANDLE_VALUE) ::CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
  }

 private:
  HANDLE handle_;
};

TEST(AtomicFileWindowsTest, ReplacesTheWholeFileUnderAnyName) {
  TempFolder temp;
  const fs::path target = temp.path() / path_from_utf8("Đà Lạt é 東京.json");
  ASSERT_TRUE(write_file_atomically(target, "first"));
  ASSERT_TRUE(write_file_atomically(target, "second, longer than the first"));
  EXPECT_EQ(read_file(target), "second, longer than the first");
  ASSERT_TRUE(write_file_atomically(target, ""));
  EXPECT_EQ(read_file(target), "");
  EXPECT_EQ(entries_in(temp.path()), 1u);
  // The name is the one the wide call knows, not one the ANSI code page made.
  const std::wstring wide = temp.path().native() + L"\\\u0110\u00e0 L\u1ea1t \u00e9 \u6771\u4eac.json";
  EXPECT_NE(::GetFileAttributesW(wide.c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST(AtomicFileWindowsTest, ATargetHeldOpenIsTriedAgainThenReportedAndKept) {
  TempFolder temp;
  const fs::path target = temp.path() / "identities.json";
  write_file(target, "previous");

  {
    HeldOpen scanner(target);
    ASSERT_TRUE(scanner.held());
    const AtomicWriteResult refused = write_file_atomically(target, "replacement");
    EXPECT_FALSE(refused.ok);
    EXPECT_NE(refused.error.find("cannot replace " + path_to_utf8(target)), std::string::npos) << refused.error;
  }
  EXPECT_EQ(read_file(target), "previous");
  EXPECT_EQ(entries_in(temp.path()), 1u) << "no temporary file is left";

  // A scanner that lets go within the retries: the write goes through.
  HeldOpen scanner(target);
  ASSERT_TRUE(scanner.held());
  std::thread lets_go([&scanner] {
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    scanner.release();
  });
  const AtomicWriteResult written = write_file_atomically(target, "replacement");
  lets_go.join();
  EXPECT_TRUE(written.ok) << written.error;
  EXPECT_EQ(read_file(target), "replacement");
  EXPECT_EQ(entries_in(temp.path()), 1u);
}

TEST(AtomicFileWindowsTest, FailuresLeaveThePreviousFileAndNoTemporaryFile) {
  struct Case {
    const char* name;
    std::function<fs::path(const fs::path& folder)> prepare;  // returns the target
    AtomicWriteHooks hooks;
    std::string error_part;
    int renames;  // how often the rename is tried
  };
  int tries = 0;
  const auto failing_with = [&tries](DWORD code) {
    return AtomicWriteHooks{[&tries, code](const fs::path&, const fs::path&) {
      ++tries;
      return std::error_code(static_cast<int>(code), std::system_category());
    }};
  };
  const Case cases[] = {
      {"the disk is full", [](const fs::path& folder) { return folder / "identities.json"; },
       failing_with(ERROR_DISK_FULL), "cannot replace", 1},
      {"held open throughout", [](const fs::path& folder) { return folder / "identities.json"; },
       failing_with(ERROR_SHARING_VIOLATION), "cannot replace", 8},
      {"the folder is missing",
       [](const fs::path& folder) { return folder / "missing" / "identities.json"; },
       {},
       "cannot create a temporary file",
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    tries = 0;
    TempFolder temp;
    write_file(temp.path() / "identities.json", "previous");
    const fs::path target = c.prepare(temp.path());
    const AtomicWriteResult result = write_file_atomically(target, "replacement", c.hooks);
    EXPECT_FALSE(result.ok);
    EXPECT_NE(result.error.find(c.error_part), std::string::npos) << result.error;
    EXPECT_EQ(tries, c.renames);
    EXPECT_EQ(read_file(temp.path() / "identities.json"), "previous");
    EXPECT_EQ(entries_in(temp.path()), 1u);
  }
}

// What the store says when its file cannot be replaced: the record stays in memory,
// the file on disk as it was.
TEST(AtomicFileWindowsTest, TheStoreReportsAFileItCannotReplace) {
  TempFolder temp;
  testing::MemoryCredentialStore keyring;
  ConfigManager manager(temp.path(), keyring);
  manager.add_server("Kept", "localhost", "8000", "", "kept");
  const std::string previous = read_file(temp.path() / "identities.json");

  HeldOpen scanner(temp.path() / "identities.json");
  ASSERT_TRUE(scanner.held());
  ::testing::internal::CaptureStdout();
  manager.add_server("New", "localhost", "8001", "", "new");
  const std::string printed = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(printed.find("Error saving identities: cannot replace"), std::string::npos) << printed;
  EXPECT_EQ(read_file(temp.path() / "identities.json"), previous);
  EXPECT_EQ(manager.get_server_display_name("new"), "New");
  scanner.release();
  EXPECT_TRUE(manager.save());
  testing::MemoryCredentialStore other;
  EXPECT_EQ(ConfigManager(temp.path(), other).get_server_display_name("new"), "New");
}

// The settings written in the background go through the same replace: a scanner that
// lets go within the retries delays the write, one that holds on is reported through
// the store's failure listener, the file on disk as it was and the change in memory.
TEST(AtomicFileWindowsTest, TheBackgroundWriterWaitsForAHeldFileAndReportsOneThatStaysHeld) {
  TempFolder temp;
  testing::MemoryCredentialStore keyring;
  ConfigManager manager(temp.path(), keyring);
  manager.add_server("Kept", "localhost", "8000", "", "kept");
  const fs::path file = temp.path() / "identities.json";
  std::mutex mutex;
  std::vector<std::string> failures;
  manager.write_in_background([&](const std::string& error) {
    std::lock_guard lock(mutex);
    failures.push_back(error);
  });
  ::testing::internal::CaptureStdout();

  HeldOpen briefly(file);
  ASSERT_TRUE(briefly.held());
  std::thread lets_go([&briefly] {
    std::this_thread::sleep_for(SettingsDisk::SETTLE + std::chrono::milliseconds(60));
    briefly.release();
  });
  manager.add_server("New", "localhost", "8001", "", "new");
  ASSERT_TRUE(SettingsDisk::instance().flush(std::chrono::seconds(10)));
  lets_go.join();
  testing::MemoryCredentialStore other;
  EXPECT_EQ(ConfigManager(temp.path(), other).get_server_display_name("new"), "New");
  {
    std::lock_guard lock(mutex);
    EXPECT_TRUE(failures.empty()) << failures.front();
  }

  const std::string previous = read_file(file);
  HeldOpen throughout(file);
  ASSERT_TRUE(throughout.held());
  manager.add_server("Third", "localhost", "8002", "", "third");
  ASSERT_TRUE(SettingsDisk::instance().flush(std::chrono::seconds(10)));
  const std::string printed = ::testing::internal::GetCapturedStdout();
  {
    std::lock_guard lock(mutex);
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_NE(failures.front().find("cannot replace"), std::string::npos) << failures.front();
  }
  EXPECT_NE(printed.find("Error saving identities: cannot replace"), std::string::npos) << printed;
  EXPECT_EQ(read_file(file), previous);
  EXPECT_EQ(manager.get_server_display_name("third"), "Third");
  EXPECT_EQ(entries_in(temp.path()), 1u) << "no temporary file is left";
}

}  // namespace
}  // namespace corvanta
