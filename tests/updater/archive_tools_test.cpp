// Packages made by the archivers people use: each one installs, and each one cut short
// or damaged fails without writing anything or starting the client.
#include "updater/core/update_run.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "test_support.hpp"

namespace corvanta::updater {
namespace {

using namespace corvanta::updater::testing;
using std::chrono::milliseconds;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

struct Archiver {
  const char* name;
  // Run by the shell in the folder that holds pkg/; writes x.zip there.
  const char* command;
};

const Archiver ARCHIVERS[] = {
    {"bsdtar", "bsdtar -a -cf x.zip pkg"},
    {"Info-ZIP to a pipe (data descriptors)", "zip -q -r - pkg > x.zip"},
    {"Info-ZIP", "zip -q -r x.zip pkg"},
    {"7-Zip", "7zz a -tzip -bso0 -bsp0 x.zip pkg"},
    {"Python zipfile",
     "/usr/bin/python3 -c 'import os, zipfile\n"
     "with zipfile.ZipFile(\"x.zip\", \"w\", zipfile.ZIP_DEFLATED) as z:\n"
     "    for root, dirs, files in os.walk(\"pkg\"):\n"
     "        z.write(root)\n"
     "        for f in files: z.write(os.path.join(root, f))\n'"},
};

// Text that deflates poorly, so that the middle of the archive lies inside it.
std::string noisy_text(std::size_t length) {
  std::string text;
  unsigned state = 12345;
  for (std::size_t i = 0; i < length; ++i) {
    state = state * 1103515245U + 12345U;
    text.push_back(static_cast<char>('!' + (state >> 16) % 90));
  }
  return text;
}

class ArchiveToolsTest : public ::testing::Test {
 protected:
  ArchiveToolsTest() {
    services.process_timeout = milliseconds(1000);
    services.wait_for_process = [](int, milliseconds) { return ProcessWait::ended; };
    services.sleep = [](milliseconds) {};
    services.launch = [this](const fs::path& program, const fs::path&) { launched.push_back(program); };
    fs::create_directories(tmp / "pkg" / "sub");
    write_file(tmp / "pkg" / "game", "#!/bin/sh\n");
    write_file(tmp / "pkg" / "sub" / "data.txt", content);
  }

  // Makes x.zip with the archiver and returns its path.
  fs::path make_zip(const Archiver& archiver) {
    const fs::path zip = tmp / "x.zip";
    std::error_code ignored;
    fs::remove(zip, ignored);
    const std::string line = "cd '" + tmp.path().string() + "' && " + archiver.command;
    EXPECT_EQ(std::system(line.c_str()), 0) << archiver.name;
    return zip;
  }

  void run(const fs::path& zip) {
    view = RecordingView{};
    launched.clear();
    fs::remove_all(target);
    fs::create_directories(target);
    run_update(UpdaterOptions{zip, target, "game", 0, target}, view, services);
  }

  TempFolder tmp;
  fs::path target = tmp / "program";
  const std::string content = noisy_text(60000);
  UpdateServices services;
  RecordingView view;
  std::vector<fs::path> launched;
};

TEST_F(ArchiveToolsTest, PackagesFromCommonArchiversInstallAndStartTheClient) {
  for (const Archiver& archiver : ARCHIVERS) {
    const fs::path zip = make_zip(archiver);
    run(zip);
    EXPECT_THAT(view.boxes, IsEmpty()) << archiver.name;
    EXPECT_EQ(read_file(target / "sub" / "data.txt"), content) << archiver.name;
    EXPECT_EQ(read_file(target / "game"), "#!/bin/sh\n") << archiver.name;
    EXPECT_FALSE(fs::exists(target / "pkg")) << archiver.name << ": the root folder is left out";
    EXPECT_FALSE(fs::exists(zip)) << archiver.name;
    EXPECT_EQ(launched, std::vector<fs::path>{target / "game"}) << archiver.name;
  }
}

TEST_F(ArchiveToolsTest, TheSamePackagesCutShortOrDamagedFailAndChangeNothing) {
  struct Harm {
    const char* what;
    void (*apply)(const fs::path& zip);
  };
  const Harm harms[] = {
      {"cut short", [](const fs::path& zip) { fs::resize_file(zip, fs::file_size(zip) * 2 / 3); }},
      {"a byte changed inside the data",
       [](const fs::path& zip) {
         std::string bytes = read_file(zip);
         bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 0x5a);
         write_file(zip, bytes);
       }},
  };
  for (const Archiver& archiver : ARCHIVERS) {
    for (const Harm& harm : harms) {
      const fs::path zip = make_zip(archiver);
      harm.apply(zip);
      run(zip);
      ASSERT_EQ(view.boxes.size(), 1U) << archiver.name << ", " << harm.what;
      EXPECT_THAT(view.boxes[0], HasSubstr("Update Failed / An error occurred:\n"))
          << archiver.name << ", " << harm.what;
      EXPECT_THAT(view.boxes[0], ::testing::EndsWith("\n\nCorvanta was not changed.")) << archiver.name;
      EXPECT_THAT(launched, IsEmpty()) << archiver.name << ", " << harm.what;
      EXPECT_FALSE(fs::exists(zip)) << archiver.name << ", " << harm.what << ": the package goes either way";
      EXPECT_TRUE(fs::is_empty(target)) << archiver.name << ", " << harm.what << ": nothing was written";
    }
  }
}

}  // namespace
}  // namespace corvanta::updater
