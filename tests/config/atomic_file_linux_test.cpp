#include "client/config/atomic_file.hpp"
#include "client/config/config_manager.hpp"

#include "tests/config/memory_credential_store.hpp"
#include "tests/config/temp_folder.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace corvanta {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempFolder;
using testing::write_file;

std::size_t entries_in(const fs::path& folder) {
  return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

TEST(AtomicFileTest, ReplacesTheWholeFileAndKeepsItsMode) {
  TempFolder temp;
  const fs::path target = temp.path() / "prefs.json";
  ASSERT_TRUE(write_file_atomically(target, "first"));
  EXPECT_EQ(read_file(target), "first");
  ::chmod(target.c_str(), 0640);
  ASSERT_TRUE(write_file_atomically(target, "second, longer than the first"));
  EXPECT_EQ(read_file(target), "second, longer than the first");
  struct stat info {};
  ASSERT_EQ(::stat(target.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  ASSERT_TRUE(write_file_atomically(target, ""));
  EXPECT_EQ(read_file(target), "");
  EXPECT_EQ(entries_in(temp.path()), 1u);
}

TEST(AtomicFileTest, WritesThroughASymbolicLink) {
  TempFolder temp;
  fs::create_directories(temp.path() / "real");
  write_file(temp.path() / "real" / "identities.json", "old");
  fs::create_symlink("real/identities.json", temp.path() / "identities.json");
  ASSERT_TRUE(write_file_atomically(temp.path() / "identities.json", "new"));
  EXPECT_TRUE(fs::is_symlink(temp.path() / "identities.json"));
  EXPECT_EQ(read_file(temp.path() / "real" / "identities.json"), "new");
}

TEST(AtomicFileTest, FailuresLeaveThePreviousFileAndNoTemporaryFile) {
  struct Case {
    const char* name;
    std::function<fs::path(const fs::path& folder)> prepare;  // returns the target
    AtomicWriteHooks hooks;
    std::string error_part;
  };
  const Case cases[] = {
      {"rename fails",
       [](const fs::path& folder) { return folder / "identities.json"; },
       {[](const fs::path&, const fs::path&) { return std::make_error_code(std::errc::no_space_on_device); }},
       "No space left on device"},
      {"target is a folder",
       [](const fs::path& folder) {
         fs::create_directories(folder / "as_folder" / "inside");
         return folder / "as_folder";
       },
       {},
       "cannot replace"},
      {"folder is missing",
       [](const fs::path& folder) { return folder / "missing" / "identities.json"; },
       {},
       "cannot create a temporary file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder temp;
    write_file(temp.path() / "identities.json", "previous");
    const fs::path target = c.prepare(temp.path());
    const std::size_t before = entries_in(temp.path());
    const AtomicWriteResult result = write_file_atomically(target, "replacement", c.hooks);
    EXPECT_FALSE(result.ok);
    EXPECT_NE(result.error.find(c.error_part), std::string::npos) << result.error;
    EXPECT_EQ(read_file(temp.path() / "identities.json"), "previous");
    EXPECT_EQ(entries_in(temp.path()), before);
  }
}

// Runs `child` in a forked process and returns its exit status (-1 when it died).
int in_child(const std::function<int()>& child) {
  std::fflush(stdout);
  const pid_t pid = ::fork();
  if (pid == 0) {
    int status = 99;
    try {
      status = child();
    } catch (...) {
    }
    std::fflush(stdout);
    ::_exit(status);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

constexpr int SKIPPED = 77;

bool write_proc(const char* file, const std::string& text) {
  const int fd = ::open(file, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(fd);
  return written;
}

// A mount namespace of this process's own. Without the right to mount (not root, or
// a container that withholds it), a user namespace of its own gives that right where
// the kernel allows unprivileged user namespaces.
bool enter_private_mount_namespace() {
  if (::unshare(CLONE_NEWNS) == 0) return true;
  const uid_t uid = ::geteuid();
  const gid_t gid = ::getegid();
  if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
  write_proc("/proc/self/setgroups", "deny");
  return write_proc("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") &&
         write_proc("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1");
}

// A store whose next write runs into a real limit of the file system.
int save_big_record(const fs::path& folder) {
  testing::MemoryCredentialStore keyring;
  ConfigManager manager(folder, keyring);
  if (manager.get_server_display_name("kept") != "Kept") return 2;
  manager.add_server("Big", "h", "1", std::string(256 * 1024, 'n'), "big");
  return manager.save() ? 3 : 0;  // 0: the write failed, as it must
}

void expect_previous_file_intact(const fs::path& folder, const std::string& previous) {
  EXPECT_EQ(read_file(folder / "identities.json"), previous);
  testing::MemoryCredentialStore keyring;
  ConfigManager reopened(folder, keyring);
  EXPECT_EQ(reopened.get_server_display_name("kept"), "Kept");
  EXPECT_EQ(reopened.get_server_by_id("big"), nullptr);
  for (const auto& entry : fs::directory_iterator(folder)) {
    EXPECT_EQ(entry.path().filename(), "identities.json") << "left behind: " << entry.path();
  }
}

std::string previous_record(const fs::path& folder) {
  testing::MemoryCredentialStore keyring;
  ConfigManager manager(folder, keyring);
  manager.add_server("Kept", "localhost", "8000", "", "kept");
  return read_file(folder / "identities.json");
}

TEST(AtomicFileTest, FileSizeLimitDuringTheWriteKeepsThePreviousFile) {
  TempFolder temp;
  const std::string previous = previous_record(temp.path());
  const int status = in_child([&] {
    ::signal(SIGXFSZ, SIG_IGN);  // the write then fails with EFBIG instead of killing us
    const rlimit limit{16 * 1024, 16 * 1024};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return SKIPPED;
    return save_big_record(temp.path());
  });
  ASSERT_EQ(status, 0);
  expect_previous_file_intact(temp.path(), previous);
}

TEST(AtomicFileTest, FullFileSystemDuringTheWriteKeepsThePreviousFile) {
  TempFolder temp;
  const fs::path mount_point = temp.path() / "small";
  fs::create_directories(mount_point);
  std::string previous;
  const int status = in_child([&] {
    // A private mount namespace, so the small file system vanishes with the child.
    if (!enter_private_mount_namespace()) return SKIPPED;
    if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return SKIPPED;
    if (::mount("tmpfs", mount_point.c_str(), "tmpfs", 0, "size=64k") != 0) return SKIPPED;
    const std::string before = previous_record(mount_point);
    // Fill what is left.
    const int fd = ::open((mount_point / "filler").c_str(), O_WRONLY | O_CREAT, 0600);
    const std::string block(4096, 'f');
    while (::write(fd, block.data(), block.size()) > 0) {
    }
    ::close(fd);
    const int saved = save_big_record(mount_point);
    if (saved != 0) return saved;
    fs::remove(mount_point / "filler");
    if (read_file(mount_point / "identities.json") != before) return 4;
    for (const auto& entry : fs::directory_iterator(mount_point)) {
      if (entry.path().filename() != "identities.json") return 5;
    }
    return 0;
  });
  if (status == SKIPPED) {
    GTEST_SKIP() << "cannot mount a small file system here: neither a mount namespace nor a user namespace "
                    "is allowed (a container whose seccomp or sysctl refuses both)";
  }
  EXPECT_EQ(status, 0) << "2: old file unreadable, 3: write reported success, 4: old file changed, "
                          "5: temporary file left";
}

// A file that cannot be loaded and, the disk being full, cannot be kept aside either is
// the only copy of the player's accounts: nothing may be written over it, even once
// the disk has room again, and every write says it failed.
TEST(AtomicFileTest, AnUnloadableFileThatCannotBeKeptAsideIsNeverWrittenOver) {
  TempFolder temp;
  const fs::path mount_point = temp.path() / "small";
  fs::create_directories(mount_point);
  const int status = in_child([&] {
    if (!enter_private_mount_namespace()) return SKIPPED;
    if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return SKIPPED;
    if (::mount("tmpfs", mount_point.c_str(), "tmpfs", 0, "size=64k") != 0) return SKIPPED;
    // The player's accounts, cut short by a crash of some other program.
    std::string broken = R"({"servers": {"s": {"name": "Mine", "accounts": {"a": {"username": ")";
    broken += std::string(12 * 1024, 'x');
    write_file(mount_point / "identities.json", broken);
    const int fd = ::open((mount_point / "filler").c_str(), O_WRONLY | O_CREAT, 0600);
    const std::string block(1024, 'f');
    while (::write(fd, block.data(), block.size()) > 0) {
    }
    ::close(fd);
    testing::MemoryCredentialStore keyring;
    ::testing::internal::CaptureStdout();
    ConfigManager manager(mount_point, keyring);
    if (manager.kept_aside || !manager.keep_aside_error) return 2;
    fs::remove(mount_point / "filler");  // room again
    manager.add_server("New", "localhost", "8000", "", "new");
    const bool option_saved = manager.set_client_option("audio/music_volume", 40, true);
    const bool saved = manager.save();
    const std::string printed = ::testing::internal::GetCapturedStdout();
    if (option_saved || saved) return 3;
    if (read_file(mount_point / "identities.json") != broken) return 4;
    if (printed.find("could not be read nor kept aside") == std::string::npos) return 5;
    if (manager.get_server_display_name("new") != "New") return 6;  // the session goes on in memory
    return 0;
  });
  if (status == SKIPPED) {
    GTEST_SKIP() << "cannot mount a small file system here: neither a mount namespace nor a user namespace "
                    "is allowed (a container whose seccomp or sysctl refuses both)";
  }
  EXPECT_EQ(status, 0) << "2: it was kept aside after all, 3: a write reported success, 4: the file was written "
                          "over, 5: no line said why, 6: the change was not kept in memory";
}

}  // namespace
}  // namespace corvanta
