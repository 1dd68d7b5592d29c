// The whole update on Windows, with the real process wait, probe, extraction and
// launch: a package whose names hold any letters lands in a program folder whose name
// does too, and the client starts again there.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "test_support.hpp"
#include "updater/core/text_paths.hpp"
#include "updater/core/update_run.hpp"

namespace corvanta::updater {
namespace {

using namespace corvanta::updater::testing;
using ::testing::IsEmpty;
using std::chrono::milliseconds;

bool appears(const fs::path& path) {
  for (int i = 0; i < 3000; ++i) {
    if (fs::exists(path)) return true;
    std::this_thread::sleep_for(milliseconds(10));
  }
  return false;
}

class WindowsUpdateTest : public ::testing::Test {
 protected:
  WindowsUpdateTest() {
    fs::create_directories(target);
    fs::copy_file(path_from_utf8(UPDATER_TEST_CHILD), target / "Corvanta.exe");
    services = UpdateServices::system();
    services.sleep = [](milliseconds) {};
    services.beep = nullptr;
  }

  TempFolder tmp;
  fs::path target = tmp / path_from_utf8("Người chơi 東京") / "Corvanta";
  fs::path zip = tmp / path_from_utf8("bản cập nhật.zip");
  UpdateServices services;
  RecordingView view;
};

TEST_F(WindowsUpdateTest, UnpacksAnyNameAndStartsTheClientAgain) {
  write_zip(zip, {{"Corvanta/", ""},
                  {"Corvanta/locales/vi/client.ftl", "xin-chao = Xin chào"},
                  {"Corvanta/sounds/đã xong.ogg", "ogg"},
                  {"Corvanta/東京.txt", "tokyo"}});
  run_update(UpdaterOptions{zip, target, "Corvanta.exe", 0, target}, view, services);
  EXPECT_THAT(view.boxes, IsEmpty());
  EXPECT_EQ(read_file(target / "locales" / "vi" / "client.ftl"), "xin-chao = Xin chào");
  EXPECT_EQ(read_file(target / "sounds" / path_from_utf8("đã xong.ogg")), "ogg");
  EXPECT_EQ(read_file(target / path_from_utf8("東京.txt")), "tokyo");
  EXPECT_FALSE(fs::exists(zip)) << "the zip goes after a complete extraction";
  ASSERT_TRUE(appears(target / "started.txt")) << "the client is started again";
  EXPECT_EQ(path_from_utf8(read_file(target / "started.txt")), target) << "in its own folder";
}

TEST_F(WindowsUpdateTest, NothingIsWrittenOutsideTheExtractionFolder) {
  const fs::path outside = tmp / "outside";
  fs::create_directories(outside);
  write_zip(zip, {{"../escaped.txt", "x"},
                  {"sub/../../escaped2.txt", "x"},
                  {"..\\escaped3.txt", "x"},
                  {"C:drive.txt", "x"},
                  {path_to_utf8(outside / "absolute.txt"), "x"},
                  {"fine.txt", "fine"}});
  run_update(UpdaterOptions{zip, target, "Corvanta.exe", 0, target}, view, services);
  EXPECT_THAT(view.boxes, IsEmpty());
  EXPECT_TRUE(fs::is_empty(outside));
  for (const char* name : {"escaped.txt", "escaped2.txt", "escaped3.txt"}) {
    EXPECT_FALSE(fs::exists(tmp / name)) << name;
    EXPECT_FALSE(fs::exists(target.parent_path() / name)) << name;
  }
  EXPECT_EQ(read_file(target / "fine.txt"), "fine");
}

TEST_F(WindowsUpdateTest, AFileWhereAFolderMustGoFailsTheUpdateAndKeepsTheZip) {
  write_file(target / "sounds", "a file, not a folder");
  write_zip(zip, {{"sounds/a.ogg", "ogg"}, {"top.txt", "top"}});
  run_update(UpdaterOptions{zip, target, "Corvanta.exe", 0, target}, view, services);
  ASSERT_EQ(view.boxes.size(), 1u);
  EXPECT_THAT(view.boxes[0], ::testing::HasSubstr("Update Failed / An error occurred:\nCannot open folder"));
  EXPECT_TRUE(fs::exists(zip));
  EXPECT_FALSE(fs::exists(target / "started.txt"));
}

}  // namespace
}  // namespace corvanta::updater
