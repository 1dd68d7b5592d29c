// The whole update over real zip archives made here: what lands where, what is shown,
// and what never happens.
#include "updater/core/update_run.hpp"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "test_support.hpp"
#include "updater/core/install_gate.hpp"

namespace corvanta::updater {
namespace {

using namespace corvanta::updater::testing;
using std::chrono::milliseconds;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

class UpdateRunTest : public ::testing::Test {
 protected:
  UpdateRunTest() {
    fs::create_directories(target);
    services.process_timeout = milliseconds(10000);
    services.wait_for_process = [this](int pid, milliseconds timeout) {
      waited_for.push_back(pid);
      return wait_for_process_exit(pid, timeout);
    };
    services.sleep = [this](milliseconds duration) {
      sleeps.push_back(duration);
      if (on_sleep) on_sleep();
    };
    services.beep = [this](int hz, int ms) {
      EXPECT_EQ(ms, 50);
      beeps.push_back(hz);
    };
    services.launch = [this](const fs::path& program, const fs::path& folder) {
      launched.emplace_back(program, folder);
    };
  }

  UpdaterOptions options() const { return UpdaterOptions{zip, target, "game", 0, target}; }

  void run(const UpdaterOptions& o) { run_update(o, view, services); }
  void run() { run(options()); }

  bool has_status(const std::string& text) const {
    return std::find(view.statuses.begin(), view.statuses.end(), text) != view.statuses.end();
  }

  TempFolder tmp;
  fs::path target = tmp / "program";
  fs::path zip = tmp / "update.zip";
  UpdateServices services;
  RecordingView view;
  std::vector<int> waited_for;
  std::vector<milliseconds> sleeps;
  std::function<void()> on_sleep;
  std::vector<int> beeps;
  std::vector<std::pair<fs::path, fs::path>> launched;
};

TEST_F(UpdateRunTest, SingleRootFolderIsLeftOut) {
  write_zip(zip, {{"pkg/", ""}, {"pkg/sub/", ""}, {"pkg/sub/a.txt", "alpha"}, {"pkg/game", "#!/bin/sh\n"}});
  run();
  EXPECT_EQ(read_file(target / "sub/a.txt"), "alpha");
  EXPECT_FALSE(fs::exists(target / "pkg"));
  EXPECT_THAT(view.statuses, ElementsAre("Analyzing update package...", "Detected root folder: pkg/",
                                         "Extracting update...", "Update complete!", "Launching game..."));
  EXPECT_THAT(view.boxes, IsEmpty());
  EXPECT_FALSE(fs::exists(zip)) << "the zip goes after a complete extraction";
  EXPECT_THAT(launched, ElementsAre(std::make_pair(target / "game", target)));
  EXPECT_EQ(view.events.back(), "close");
  std::vector<std::string> left;
  for (const auto& item : fs::directory_iterator(target)) left.push_back(item.path().filename().string());
  std::sort(left.begin(), left.end());
  EXPECT_THAT(left, ElementsAre("game", "sub")) << "the working folder and what it kept aside are gone";
}

TEST_F(UpdateRunTest, OneTopLevelFileKeepsTheFolder) {
  write_zip(zip, {{"pkg/", ""}, {"pkg/sub/", ""}, {"pkg/sub/a.txt", "alpha"}, {"game", "#!/bin/sh\n"}});
  run();
  EXPECT_EQ(read_file(target / "pkg/sub/a.txt"), "alpha");
  EXPECT_FALSE(has_status("Detected root folder: pkg/"));
  EXPECT_EQ(launched.size(), 1U);
}

TEST_F(UpdateRunTest, FlatArchiveUnpacksUnchangedWithProgressAndStatusEveryTenEntries) {
  std::vector<ZipEntry> entries{{"game", "#!/bin/sh\n"}};
  for (int i = 1; i < 12; ++i) entries.push_back({"file" + std::to_string(i) + ".txt", std::to_string(i)});
  write_zip(zip, entries);
  run();
  for (int i = 1; i < 12; ++i) EXPECT_EQ(read_file(target / ("file" + std::to_string(i) + ".txt")), std::to_string(i));
  EXPECT_THAT(view.statuses, ElementsAre("Analyzing update package...", "Extracting update...", "Extracting: 8%",
                                         "Extracting: 91%", "Update complete!", "Launching game..."));
  ASSERT_EQ(view.progress.size(), 12U);
  EXPECT_NEAR(view.progress.front(), 100.0 / 12, 1e-9);
  EXPECT_DOUBLE_EQ(view.progress.back(), 100.0);
  EXPECT_THAT(sleeps, ElementsAre(milliseconds(1000))) << "one second between complete and delete";
}

TEST_F(UpdateRunTest, FolderEntriesCountInTheTotalButShowNothing) {
  // Entry 0 is a folder: no progress, no "Extracting" status for it.
  write_zip(zip, {{"data/", ""}, {"data/a.txt", "a"}, {"game", ""}, {"data/b.txt", "b"}});
  run();
  EXPECT_THAT(view.progress, ElementsAre(50.0, 75.0, 100.0));
  EXPECT_FALSE(has_status("Extracting: 25%"));
}

TEST_F(UpdateRunTest, ThreeEntriesBeepRising) {
  write_zip(zip, {{"game", ""}, {"b.txt", "b"}, {"c.txt", "c"}});
  run();
  EXPECT_THAT(beeps, ElementsAre(995, 1490, 2000));
}

TEST_F(UpdateRunTest, WithoutToneBeepTheUpdateIsTheSame) {
  write_zip(zip, {{"game", ""}, {"b.txt", "b"}, {"c.txt", "c"}});
  services.beep = nullptr;
  run();
  EXPECT_EQ(read_file(target / "c.txt"), "c");
  EXPECT_THAT(view.boxes, IsEmpty());
  EXPECT_EQ(launched.size(), 1U);
}

TEST_F(UpdateRunTest, ExtractDirTakesTheFilesWhileTheClientStartsFromTarget) {
  fs::create_directories(target);
  write_file(target / "game", "#!/bin/sh\n");
  write_zip(zip, {{"sounds/", ""}, {"sounds/menuclick.ogg", "ogg"}, {"sounds/version.txt", "7"}});
  UpdaterOptions o = options();
  o.extract_dir = tmp / "program" / "sounds";
  run(o);
  EXPECT_EQ(read_file(target / "sounds/menuclick.ogg"), "ogg");
  EXPECT_EQ(read_file(target / "sounds/version.txt"), "7");
  EXPECT_FALSE(fs::exists(target / "sounds/sounds"));
  EXPECT_THAT(launched, ElementsAre(std::make_pair(target / "game", target)));
}

TEST_F(UpdateRunTest, ReplacesFilesKeepingTheirPermissionsAndTakesRecordedOnes) {
  write_file(target / "game", "old");
  fs::permissions(target / "game", fs::perms(0750));
  const mode_t umask_now = ::umask(022);
  write_zip(zip, {{"game", "new"}, {"tool", "t", S_IFREG | 0755}, {"shared.txt", "s", S_IFREG | 0666}});
  run();
  ::umask(umask_now);
  EXPECT_EQ(read_file(target / "game"), "new");
  EXPECT_EQ(static_cast<int>(fs::status(target / "game").permissions()), 0750) << "kept from the replaced file";
  EXPECT_EQ(static_cast<int>(fs::status(target / "tool").permissions()), 0755) << "recorded in the archive";
  EXPECT_EQ(static_cast<int>(fs::status(target / "shared.txt").permissions()), 0644) << "recorded, then the umask";
}

TEST_F(UpdateRunTest, NothingIsWrittenOutsideTheExtractionFolder) {
  const fs::path outside = tmp / "outside";
  fs::create_directories(outside);
  write_file(outside / "keep.txt", "untouched");
  // Links that were already inside the program folder, pointing out of it.
  fs::create_directory_symlink(outside, target / "linked-dir");
  fs::create_symlink(outside / "keep.txt", target / "linked-file");

  write_zip(zip, {{"game", ""},
                  {"../escaped.txt", "x"},
                  {"sub/../../escaped2.txt", "x"},
                  {(outside / "absolute.txt").string(), "x"},
                  {"..\\escaped3.txt", "x"},
                  {"C:drive.txt", "x"},
                  {"evil-link", outside.string(), S_IFLNK | 0777},
                  {"linked-dir/through-link.txt", "x"},
                  {"linked-file", "replaced"},
                  {"fine.txt", "fine"}});
  run();

  std::vector<std::string> outside_now;
  for (const auto& item : fs::directory_iterator(outside)) outside_now.push_back(item.path().filename().string());
  EXPECT_THAT(outside_now, ElementsAre("keep.txt"));
  EXPECT_EQ(read_file(outside / "keep.txt"), "untouched");
  for (const char* name : {"escaped.txt", "escaped2.txt", "escaped3.txt"}) {
    EXPECT_FALSE(fs::exists(tmp / name)) << name;
    EXPECT_FALSE(fs::exists(target / name)) << name;
  }
  EXPECT_FALSE(fs::exists(fs::symlink_status(target / "evil-link"))) << "link entries are never unpacked";
  // The link at a file's own name is replaced, never written through.
  EXPECT_FALSE(fs::is_symlink(target / "linked-file"));
  EXPECT_EQ(read_file(target / "linked-file"), "replaced");
  // Everything else still installs and the update completes.
  EXPECT_EQ(read_file(target / "fine.txt"), "fine");
  EXPECT_THAT(view.boxes, IsEmpty());
  EXPECT_FALSE(fs::exists(zip));
  EXPECT_EQ(launched.size(), 1U);
}

TEST_F(UpdateRunTest, DamagedZipFailsAndGoes) {
  struct Damage {
    const char* what;
    std::function<void()> make;
  };
  const std::vector<Damage> damages{
      {"not a zip at all", [&] { write_file(zip, "this is not a zip archive, just text"); }},
      {"cut short",
       [&] {
         write_zip(zip, {{"game", ""}, {"a.txt", std::string(5000, 'a')}});
         fs::resize_file(zip, fs::file_size(zip) - 30);
       }},
  };
  for (const auto& damage : damages) {
    view = RecordingView{};
    launched.clear();
    damage.make();
    run();
    ASSERT_EQ(view.boxes.size(), 1U) << damage.what;
    EXPECT_THAT(view.boxes[0], HasSubstr("Update Failed / An error occurred:\n")) << damage.what;
    EXPECT_THAT(view.boxes[0], ::testing::EndsWith("\n\nCorvanta was not changed.")) << damage.what;
    EXPECT_FALSE(fs::exists(zip)) << damage.what << ": the package goes whatever the outcome";
    EXPECT_THAT(launched, IsEmpty()) << damage.what;
    EXPECT_EQ(view.events.back(), "close") << damage.what;
  }
}

TEST_F(UpdateRunTest, ABrokenLastEntryChangesNothing) {
  const std::string good(3000, 'g');
  const std::string bad(3000, 'b');
  write_file(target / "game", "old game");
  write_file(target / "second.txt", "previous");
  write_zip(zip, {{"game", "new game"}, {"first.txt", good}, {"data/new.txt", "n"}, {"second.txt", bad}});
  // Flip one stored byte of the last file: its checksum no longer matches.
  std::string bytes = read_file(zip);
  const auto at = bytes.find(bad);
  ASSERT_NE(at, std::string::npos);
  bytes[at + 1500] = 'X';
  write_file(zip, bytes);
  const auto before = snapshot(target);

  run();
  ASSERT_EQ(view.boxes.size(), 1U);
  EXPECT_EQ(view.boxes[0], "Update Failed / An error occurred:\nCRC error: second.txt\n\nCorvanta was not changed.");
  EXPECT_EQ(snapshot(target), before) << "not one file written, not one folder added";
  EXPECT_THAT(view.progress, IsEmpty()) << "the package is checked before anything is unpacked";
  EXPECT_FALSE(fs::exists(zip));
  EXPECT_THAT(launched, IsEmpty());
}

// Moving the last file into place fails (its folder may not be written to): every
// file already put in place goes back, the added folders go, the links stay links.
TEST_F(UpdateRunTest, AFailureWhilePuttingFilesInPlacePutsEveryFileBack) {
  write_file(target / "game", "old game");
  fs::permissions(target / "game", fs::perms(0750));
  write_file(target / "a.txt", "old a");
  write_file(target / "locked" / "b.txt", "old b");
  fs::create_symlink("a.txt", target / "link-to-a");
  write_zip(zip, {{"game", "new game"},
                  {"a.txt", "new a"},
                  {"fresh/deep/c.txt", "c"},
                  {"link-to-a", "now a file"},
                  {"locked/b.txt", "new b"}});
  fs::permissions(target / "locked", fs::perms(0555));
  const auto before = snapshot(target);

  const std::string problems = run_unprivileged(tmp.path(), [&]() -> std::string {
    run();
    std::string found;
    if (view.boxes.size() != 1 || view.boxes[0].find("Update Failed / An error occurred:\nCannot move ") != 0 ||
        !view.boxes[0].ends_with("Permission denied\n\nCorvanta was not changed.")) {
      found += "boxes: " + ::testing::PrintToString(view.boxes) + "\n";
    }
    if (snapshot(target) != before) found += "the folder changed: " + ::testing::PrintToString(snapshot(target)) + "\n";
    if (fs::exists(zip)) found += "the package stayed\n";
    if (!launched.empty()) found += "the client was started\n";
    return found;
  });
  fs::permissions(target / "locked", fs::perms(0755));
  EXPECT_EQ(problems, "");
}

// A view whose window closes (or not) when writing is about to begin, and that notes
// the writing phase among the other events.
class GatedView : public RecordingView {
 public:
  explicit GatedView(InstallGate& gate) : gate_(gate) {}
  bool writing_starts() override {
    const bool granted = gate_.begin_writing();
    events.push_back(granted ? "writing starts" : "writing refused");
    return granted;
  }
  void writing_finished() override {
    gate_.finish_writing();
    events.push_back("writing finished");
  }

 private:
  InstallGate& gate_;
};

TEST(InstallGateTest, ACloseIsRefusedOnlyWhileFilesAreWritten) {
  InstallGate fresh;
  EXPECT_TRUE(fresh.request_close()) << "nothing written yet";
  EXPECT_FALSE(fresh.begin_writing()) << "a closing window starts no writing";

  InstallGate writing;
  ASSERT_TRUE(writing.begin_writing());
  EXPECT_FALSE(writing.request_close());
  EXPECT_FALSE(writing.request_close()) << "asking again changes nothing";
  writing.finish_writing();
  EXPECT_TRUE(writing.request_close());
}

TEST_F(UpdateRunTest, AWindowClosedWhileWaitingWritesNothingAndThePackageGoes) {
  write_zip(zip, {{"game", "new"}, {"a.txt", "a"}});
  write_file(target / "game", "old");
  InstallGate gate;
  ASSERT_TRUE(gate.request_close());
  GatedView gated(gate);
  run_update(options(), gated, services);
  EXPECT_EQ(read_file(target / "game"), "old");
  EXPECT_FALSE(fs::exists(target / "a.txt"));
  EXPECT_FALSE(fs::exists(zip));
  EXPECT_THAT(launched, IsEmpty());
  EXPECT_THAT(gated.boxes, IsEmpty());
  EXPECT_EQ(gated.events.back(), "close");
}

TEST_F(UpdateRunTest, TheWindowStaysUntilTheClientIsStartedOrTheUpdateFailed) {
  InstallGate gate;
  // Whether the close is refused at the moment the client is started.
  bool refused_at_launch = false;
  services.launch = [&](const fs::path& program, const fs::path& folder) {
    refused_at_launch = !gate.request_close();
    launched.emplace_back(program, folder);
  };
  write_zip(zip, {{"game", "new"}, {"a.txt", "a"}});
  GatedView done(gate);
  run_update(options(), done, services);
  EXPECT_TRUE(refused_at_launch);
  ASSERT_EQ(launched.size(), 1U);
  EXPECT_THAT(done.events, ::testing::Contains("writing starts"));
  EXPECT_EQ(done.events[done.events.size() - 2], "writing finished");
  EXPECT_TRUE(gate.request_close()) << "after the client started";

  InstallGate failing_gate;
  write_file(zip, "damaged");
  GatedView failed(failing_gate);
  run_update(options(), failed, services);
  ASSERT_EQ(failed.boxes.size(), 1U);
  EXPECT_THAT(failed.events, ::testing::Contains("writing finished")) << "a failure ends the writing too";
  EXPECT_TRUE(failing_gate.request_close());
}

TEST_F(UpdateRunTest, NoPidOrZeroWaitsForNothing) {
  write_zip(zip, {{"game", ""}});
  run();
  UpdaterOptions o = options();
  o.pid = 0;
  write_zip(zip, {{"game", ""}});
  run(o);
  EXPECT_THAT(waited_for, IsEmpty());
  for (const auto& status : view.statuses) EXPECT_THAT(status, ::testing::Not(HasSubstr("Waiting for Corvanta")));
  EXPECT_EQ(launched.size(), 2U);
}

TEST_F(UpdateRunTest, ProcessThatIsGoneCountsAsEnded) {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  write_zip(zip, {{"game", ""}});
  UpdaterOptions o = options();
  o.pid = child;
  run(o);
  EXPECT_EQ(view.statuses.front(), "Waiting for Corvanta (PID " + std::to_string(child) + ") to close...");
  EXPECT_EQ(launched.size(), 1U);
}

// A child process that runs until the test ends it.
class RunningProcess {
 public:
  explicit RunningProcess(const fs::path& program) {
    pid_ = ::fork();
    if (pid_ == 0) {
      ::execl(program.c_str(), program.c_str(), "60", nullptr);
      ::_exit(127);
    }
  }
  ~RunningProcess() { stop(); }
  RunningProcess(const RunningProcess&) = delete;
  RunningProcess& operator=(const RunningProcess&) = delete;
  pid_t pid() const { return pid_; }
  void stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
};

TEST_F(UpdateRunTest, ClientThatOutlivesTheWaitStopsTheUpdate) {
  RunningProcess client("/bin/sleep");
  write_zip(zip, {{"game", ""}});
  services.process_timeout = milliseconds(200);
  UpdaterOptions o = options();
  o.pid = client.pid();
  run(o);
  EXPECT_THAT(view.events,
              ElementsAre("status: Waiting for Corvanta (PID " + std::to_string(client.pid()) + ") to close...",
                          "status: Error: Game process did not close.",
                          "box: Error / Game process did not close. Please close it manually.", "close"));
  EXPECT_FALSE(fs::exists(zip));
  EXPECT_FALSE(fs::exists(target / "game"));
}

// The executable is a running program, so the system refuses to open it for writing.
TEST_F(UpdateRunTest, BusyExecutableIsRetriedUntilReleased) {
  fs::copy_file("/bin/sleep", target / "game");
  fs::permissions(target / "game", fs::perms(0755));
  RunningProcess busy(target / "game");
  // Wait until the copy really runs (exec has replaced the forked image).
  for (int i = 0; i < 500 && fs::read_symlink("/proc/" + std::to_string(busy.pid()) + "/exe") != target / "game"; ++i) {
    ::usleep(10000);
  }
  write_zip(zip, {{"game", "#!/bin/sh\n"}});
  on_sleep = [&] {
    if (sleeps.size() == 3) busy.stop();
  };
  run();
  EXPECT_THAT(std::vector<std::string>(view.statuses.begin(), view.statuses.begin() + 4),
              ElementsAre("Waiting for file release... (1/10)", "Waiting for file release... (2/10)",
                          "Waiting for file release... (3/10)", "Analyzing update package..."));
  EXPECT_EQ(read_file(target / "game"), "#!/bin/sh\n");
  EXPECT_THAT(view.boxes, IsEmpty());
}

TEST_F(UpdateRunTest, ExecutableNeverReleasedGivesUpAfterTenTries) {
  fs::copy_file("/bin/sleep", target / "game");
  fs::permissions(target / "game", fs::perms(0755));
  RunningProcess busy(target / "game");
  for (int i = 0; i < 500 && fs::read_symlink("/proc/" + std::to_string(busy.pid()) + "/exe") != target / "game"; ++i) {
    ::usleep(10000);
  }
  write_zip(zip, {{"game", ""}});
  run();
  EXPECT_EQ(sleeps.size(), 10U);
  EXPECT_EQ(view.statuses.back(), "Waiting for file release... (10/10)");
  EXPECT_THAT(view.boxes, ElementsAre("Error / Cannot update: Files are still in use."));
  EXPECT_FALSE(fs::exists(zip));
}

TEST_F(UpdateRunTest, MissingZipIsReportedWithItsPath) {
  run();
  EXPECT_THAT(view.events, ElementsAre("box: Error / Update file not found:\n" + zip.string(), "close"));
}

TEST_F(UpdateRunTest, MissingExecutableAfterExtraction) {
  write_zip(zip, {{"other.txt", "x"}});
  run();
  EXPECT_EQ(view.statuses.back(), "Launching game...");
  EXPECT_THAT(view.boxes, ElementsAre("Error / Executable not found:\n" + (target / "game").string()));
  EXPECT_FALSE(fs::exists(zip));
  EXPECT_THAT(launched, IsEmpty());
}

TEST_F(UpdateRunTest, UnwritableFolderIsAnUpdateFailure) {
  write_zip(zip, {{"game", ""}});
  fs::permissions(target, fs::perms(0500));
  const std::string problems = run_unprivileged(tmp.path(), [this]() -> std::string {
    run();
    if (view.boxes.size() == 1U && view.boxes[0].find("Update Failed / An error occurred:\n") == 0) return "";
    return "boxes: " + ::testing::PrintToString(view.boxes);
  });
  fs::permissions(target, fs::perms(0700));
  EXPECT_EQ(problems, "");
}

TEST_F(UpdateRunTest, FileWhereAFolderMustGoIsAnUpdateFailure) {
  write_file(target / "data", "a file, not a folder");
  write_zip(zip, {{"game", ""}, {"data/a.txt", "a"}});
  const auto before = snapshot(target);
  run();
  ASSERT_EQ(view.boxes.size(), 1U);
  EXPECT_THAT(view.boxes[0], HasSubstr("Update Failed / An error occurred:\n"));
  EXPECT_THAT(view.boxes[0], HasSubstr("data"));
  EXPECT_EQ(snapshot(target), before) << "found before anything was written";
}

}  // namespace
}  // namespace corvanta::updater
