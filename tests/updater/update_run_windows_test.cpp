// The whole update on Windows, with the real process wait, probe, installation and
// launch: a package whose names hold any letters lands in a program folder whose name
// does too, and the client starts again there; a package that cannot be installed
// leaves the folder as it was; a file held for a moment is waited for; the updater's
// own running file is replaced by renaming it aside.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <thread>

#include "test_support.hpp"
#include "updater/core/system_files.hpp"
#include "updater/core/update_run.hpp"
#include "windows_child.hpp"

namespace corvanta::updater {
namespace {

using namespace corvanta::updater::testing;
using std::chrono::milliseconds;
using system_files::from_utf8;
using system_files::to_utf8;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// The working folders an installation makes inside the program folder.
std::vector<std::string> working_folders(const fs::path& target) {
  std::vector<std::string> found;
  for (const auto& entry : fs::directory_iterator(target)) {
    const std::string name = to_utf8(entry.path().filename());
    if (name.starts_with(".corvanta-update-")) found.push_back(name);
  }
  return found;
}

// Another program holding a file open, as a virus scanner or a program that still
// runs does: it lets the file be read, never renamed or removed.
class HeldFile {
 public:
  explicit HeldFile(const fs::path& path)
      : handle_(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr)) {}
  ~HeldFile() { release(); }
  HeldFile(const HeldFile&) = delete;
  HeldFile& operator=(const HeldFile&) = delete;
  bool held() const { return handle_ != INVALID_HANDLE_VALUE; }
  void release() {
    if (held()) ::CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
  }

 private:
  HANDLE handle_;
};

class WindowsUpdateTest : public ::testing::Test {
 protected:
  WindowsUpdateTest() {
    fs::create_directories(target);
    fs::copy_file(from_utf8(UPDATER_TEST_CHILD), target / "Corvanta.exe");
    services = UpdateServices::system();
    services.sleep = [](milliseconds) {};
    services.beep = nullptr;
  }

  void run() { run_update(UpdaterOptions{zip, target, "Corvanta.exe", 0, target}, view, services); }

  TempFolder tmp;
  fs::path target = tmp / from_utf8("Người chơi 東京") / "Corvanta";
  fs::path zip = tmp / from_utf8("bản cập nhật.zip");
  UpdateServices services;
  RecordingView view;
};

TEST_F(WindowsUpdateTest, InstallsAnyNameAndStartsTheClientAgain) {
  // An installed file marked read-only is replaced too, and what was kept aside goes.
  write_file(target / "locales" / "vi" / "client.ftl", "xin-chao = Chào");
  ASSERT_TRUE(::SetFileAttributesW((target / "locales" / "vi" / "client.ftl").c_str(), FILE_ATTRIBUTE_READONLY));
  write_zip(zip, {{"Corvanta/", ""},
                  {"Corvanta/locales/vi/client.ftl", "xin-chao = Xin chào"},
                  {"Corvanta/sounds/đã xong.ogg", "ogg"},
                  {"Corvanta/東京.txt", "tokyo"}});
  run();
  EXPECT_THAT(view.boxes, IsEmpty());
  EXPECT_EQ(read_file(target / "locales" / "vi" / "client.ftl"), "xin-chao = Xin chào");
  EXPECT_EQ(read_file(target / "sounds" / from_utf8("đã xong.ogg")), "ogg");
  EXPECT_EQ(read_file(target / from_utf8("東京.txt")), "tokyo");
  EXPECT_THAT(working_folders(target), IsEmpty());
  EXPECT_FALSE(fs::exists(zip)) << "the zip goes after a complete installation";
  ASSERT_TRUE(appears(target / "started.txt")) << "the client is started again";
  EXPECT_EQ(from_utf8(read_file(target / "started.txt")), target) << "in its own folder";
}

TEST_F(WindowsUpdateTest, NothingIsWrittenOutsideTheExtractionFolder) {
  const fs::path outside = tmp / "outside";
  fs::create_directories(outside);
  // A later part that Windows reads as the root of the drive ("\\x"), or as another
  // drive ("Z:x", relative to that drive's current folder: here the tests' folder),
  // would replace the whole path it is appended to.
  const fs::path drive_root = fs::path(target.root_path());
  write_zip(zip, {{"../escaped.txt", "x"},
                  {"sub/../../escaped2.txt", "x"},
                  {"..\\escaped3.txt", "x"},
                  {"C:drive.txt", "x"},
                  {to_utf8(outside / "absolute.txt"), "x"},
                  {"sub/\\escaped4.txt", "x"},
                  {"sub/Z:escaped5.txt", "x"},
                  {"fine.txt", "fine"}});
  run();
  EXPECT_THAT(view.boxes, IsEmpty());
  EXPECT_TRUE(fs::is_empty(outside));
  for (const char* name : {"escaped.txt", "escaped2.txt", "escaped3.txt"}) {
    EXPECT_FALSE(fs::exists(tmp / name)) << name;
    EXPECT_FALSE(fs::exists(target.parent_path() / name)) << name;
  }
  EXPECT_FALSE(fs::exists(drive_root / "escaped4.txt"));
  EXPECT_FALSE(fs::exists(fs::current_path() / "escaped5.txt"));
  EXPECT_EQ(read_file(target / "fine.txt"), "fine");
}

// Names Windows gives another meaning (a device, a stream, a name it shortens) are
// left out as the ways out are; the rest of the package installs.
TEST_F(WindowsUpdateTest, NamesWindowsReadsOtherwiseAreLeftOut) {
  write_zip(zip, {{"NUL", "x"},
                  {"sounds/con.ogg", "x"},
                  {"Aux .txt", "x"},
                  {"data/COM1.log", "x"},
                  {"lpt9", "x"},
                  {"fine.txt:stream", "x"},
                  {"dots.", "x"},
                  {"space ", "x"},
                  {"question?.txt", "x"},
                  {"sounds/console.ogg", "console"},
                  {"sounds/Đà Lạt 東京.ogg", "ok"},
                  {"fine.txt", "fine"}});
  run();
  EXPECT_THAT(view.boxes, IsEmpty());
  EXPECT_EQ(read_file(target / "sounds" / "console.ogg"), "console");
  EXPECT_EQ(read_file(target / "sounds" / from_utf8("Đà Lạt 東京.ogg")), "ok");
  EXPECT_EQ(read_file(target / "fine.txt"), "fine");
  EXPECT_FALSE(fs::exists(target / "data")) << "a folder only for a left-out file is not made";
  EXPECT_THAT(working_folders(target), IsEmpty());
}

TEST_F(WindowsUpdateTest, AFileWhereAFolderMustGoChangesNothing) {
  write_file(target / "sounds", "a file, not a folder");
  write_zip(zip, {{"sounds/a.ogg", "ogg"}, {"top.txt", "top"}});
  const auto before = snapshot(target);
  run();
  ASSERT_EQ(view.boxes.size(), 1u);
  EXPECT_THAT(view.boxes[0], HasSubstr("Update Failed / An error occurred:\nCannot create folder"));
  EXPECT_THAT(view.boxes[0], ::testing::EndsWith("\n\nCorvanta was not changed."));
  EXPECT_EQ(snapshot(target), before);
  EXPECT_FALSE(fs::exists(zip));
  EXPECT_FALSE(fs::exists(target / "started.txt"));
}

// A file of the installation that another program keeps open cannot be moved aside:
// the move is retried for a while, then the update is refused and every file already
// put in place goes back, wherever in the package the held file comes.
TEST_F(WindowsUpdateTest, AFileHeldByAnotherProgramIsRetriedThenTheFolderIsPutBack) {
  struct Case {
    const char* what;
    std::vector<ZipEntry> package;
  };
  const std::vector<Case> cases{
      {"held file first", {{"sounds/held.ogg", "new held"}, {"a.txt", "new a"}, {"fresh/deep/c.txt", "c"}}},
      {"held file last",
       {{"a.txt", "new a"}, {"fresh/deep/c.txt", "c"}, {"Corvanta.exe", "x"}, {"sounds/held.ogg", "new held"}}},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.what);
    write_file(target / "a.txt", "old a");
    write_file(target / "sounds" / "held.ogg", "old held");
    write_zip(zip, test.package);
    view = RecordingView{};
    const auto before = snapshot(target);
    {
      const HeldFile scanner(target / "sounds" / "held.ogg");
      ASSERT_TRUE(scanner.held());
      run();
      EXPECT_EQ(snapshot(target), before) << "put back while the file is still held";
    }
    ASSERT_EQ(view.boxes.size(), 1u);
    EXPECT_THAT(view.boxes[0], HasSubstr("Update Failed / An error occurred:\nCannot move "));
    EXPECT_THAT(view.boxes[0], HasSubstr("held.ogg"));
    EXPECT_THAT(view.boxes[0], HasSubstr("(32)\n\nCorvanta was not changed.")) << "a sharing violation";
    EXPECT_EQ(snapshot(target), before);
    EXPECT_THAT(working_folders(target), IsEmpty());
    EXPECT_FALSE(fs::exists(zip));
    EXPECT_FALSE(fs::exists(target / "started.txt"));
  }
}

// A scanner that lets go of a file while the move is retried: the update goes on and
// completes.
TEST_F(WindowsUpdateTest, AFileHeldForAMomentIsWaitedFor) {
  write_file(target / "sounds" / "held.ogg", "old held");
  write_zip(zip, {{"a.txt", "new a"}, {"sounds/held.ogg", "new held"}});
  HeldFile scanner(target / "sounds" / "held.ogg");
  ASSERT_TRUE(scanner.held());
  // a.txt is new, so it appears when the files are put in place; held.ogg comes next.
  std::thread lets_go([this, &scanner] {
    appears(target / "a.txt");
    std::this_thread::sleep_for(milliseconds(300));
    scanner.release();
  });
  run();
  lets_go.join();
  EXPECT_THAT(view.boxes, IsEmpty());
  EXPECT_EQ(read_file(target / "sounds" / "held.ogg"), "new held");
  EXPECT_EQ(read_file(target / "a.txt"), "new a");
  EXPECT_THAT(working_folders(target), IsEmpty());
  EXPECT_TRUE(appears(target / "started.txt"));
}

// When its copy in the temporary folder could not be made, the updater runs from the
// folder it updates: its own file, which Windows lets be renamed but not removed while
// it runs, is renamed aside and replaced. What was kept aside goes at the next update
// once that copy has ended; the working folder of a failed update, holding the files it
// could not put back, stays.
TEST_F(WindowsUpdateTest, TheUpdatersOwnRunningFileIsRenamedAsideAndGoesAtTheNextUpdate) {
  fs::copy_file(from_utf8(UPDATER_TEST_CHILD), target / "updater.exe");
  write_zip(zip, {{"updater.exe", "new updater"}, {"a.txt", "new a"}});
  {
    const SleepingChild running_updater(target / "updater.exe", 120000);
    ASSERT_TRUE(running_updater.started());
    run();
    EXPECT_THAT(view.boxes, IsEmpty());
    EXPECT_EQ(read_file(target / "updater.exe"), "new updater");
    EXPECT_EQ(read_file(target / "a.txt"), "new a");
    EXPECT_TRUE(appears(target / "started.txt"));
    const auto left = working_folders(target);
    ASSERT_EQ(left.size(), 1u) << "the running file cannot go yet";
    EXPECT_TRUE(fs::exists(target / left[0] / "replaced" / "updater.exe"));

    // An update while that copy still runs leaves it, still known as finished.
    write_zip(zip, {{"a.txt", "newer a"}});
    view = RecordingView{};
    run();
    EXPECT_THAT(view.boxes, IsEmpty());
    EXPECT_EQ(read_file(target / "a.txt"), "newer a");
    EXPECT_EQ(working_folders(target), left);
  }
  const fs::path failed_update = target / ".corvanta-update-7";
  write_file(failed_update / "replaced" / "a.txt", "the player's a");

  write_zip(zip, {{"a.txt", "newest a"}});
  view = RecordingView{};
  run();
  EXPECT_THAT(view.boxes, IsEmpty());
  EXPECT_EQ(read_file(target / "a.txt"), "newest a");
  EXPECT_THAT(working_folders(target), ::testing::ElementsAre(".corvanta-update-7"));
  EXPECT_EQ(read_file(failed_update / "replaced" / "a.txt"), "the player's a");
}

}  // namespace
}  // namespace corvanta::updater
