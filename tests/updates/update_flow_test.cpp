// The update flow end to end below the window: a real HTTPS server, the real
// download thread, posts pumped on this thread as the window's loop would, and a
// stand-in updater started for real.
#include <gtest/gtest.h>

#include <functional>
#include <limits>

#include "client/l10n/localization.hpp"
#include "client/updates/update_check.hpp"
#include "client/updates/update_flow.hpp"
#include "tests/updates/test_support.hpp"

namespace corvanta::updates {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::HttpsTestServer;
using testing::TempFolder;

const char* kind_name(UpdateKind kind) { return kind == UpdateKind::client_package ? "client" : "sounds"; }

// Records every call in order, as one line each; Cancel can be pressed at a chosen
// progress update.
class RecordingHost final : public UpdateFlowHost {
 public:
  bool update_progress(UpdateKind kind, int percent, const std::string& message) override {
    events.push_back(std::string("progress ") + kind_name(kind) + " " + std::to_string(percent) + " " + message);
    percents.push_back(percent);
    return !(cancel_at_update && ++updates == cancel_at_update);
  }
  bool pulse_progress(UpdateKind kind, const std::string& message) override {
    events.push_back(std::string("pulse ") + kind_name(kind) + " " + message);
    return true;
  }
  void destroy_progress_dialog(UpdateKind kind) override {
    events.push_back(std::string("destroy ") + kind_name(kind));
  }
  void stop_download_music() override { events.push_back("stop music"); }
  void play_sound(const std::string& asset) override { events.push_back("play " + asset); }
  void speak(const std::string& text) override { events.push_back("speak " + text); }
  void show_message_box(const std::string& title, const std::string& text, BoxIcon icon) override {
    events.push_back("box " + title + " | " + text + (icon == BoxIcon::error ? " | error" : ""));
  }
  void close_client() override { events.push_back("close"); }
  void end_process() override { events.push_back("end process"); }

  std::vector<std::string> events;
  std::vector<int> percents;
  int cancel_at_update = 0;  // 0: never
  int updates = 0;
};

// Each reading of the clock is one second later, so the 0.1 s spacing never hides
// a chunk, however fast the transfer runs.
struct SteppingClock {
  std::shared_ptr<std::atomic<long>> seconds = std::make_shared<std::atomic<long>>(0);
  ProgressRule::Clock::time_point operator()() const {
    return ProgressRule::Clock::time_point{} + std::chrono::seconds(++*seconds);
  }
};

class UpdateFlowTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    Localization::init("en", fs::path(CORVANTA_SOURCE_DIR) / "locales");
    server_ = new HttpsTestServer();
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
    Localization::reset();
  }

  UpdateFlowSettings settings() {
    UpdateFlowSettings chosen;
    chosen.download.ca_bundle = server_->ca_bundle();
    chosen.complete_pause = 0ms;
    chosen.extract_pause = 0ms;
    chosen.clock = SteppingClock{};
    chosen.unix_seconds = [] { return std::int64_t{1700000000}; };
    chosen.place = LaunchPlace{program_folder / "Corvanta", temp.path(), 4242};
    return chosen;
  }

  Json info(const std::string& path) { return Json{{"version", "9.9"}, {"url", server_->url(path)}}; }

  // Pumps the posted calls until the download thread is done and all it posted ran.
  void finish(UpdateFlow& flow, UpdateKind kind) {
    ASSERT_TRUE(dispatcher.run_until([&] { return !flow.running(kind); }, 60s));
    dispatcher.run_pending();
  }

  void install_stand_in_updater() {
    const fs::path updater = program_folder / std::string(UPDATER_FILE_NAME);
    testing::write_file(updater, "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + record.string() + ".tmp'\nmv '" +
                                     record.string() + ".tmp' '" + record.string() + "'\n");
    fs::permissions(updater, fs::perms::owner_all);
  }

  // The events after the download's own progress, pulses and spoken percents.
  std::vector<std::string> after_progress() const {
    std::vector<std::string> rest;
    for (const auto& event : host.events) {
      if (event.find(" Downloading ") == std::string::npos) rest.push_back(event);
    }
    return rest;
  }

  static HttpsTestServer* server_;
  TempFolder temp;
  TempFolder program_folder;
  fs::path record = temp / "updater-arguments";
  QueuedUiDispatcher dispatcher;
  RecordingHost host;
};

HttpsTestServer* UpdateFlowTest::server_ = nullptr;

TEST_F(UpdateFlowTest, ClientPackageReportsGrowingPercentsSpeaksTensAndStartsTheUpdater) {
  install_stand_in_updater();
  UpdateFlow flow(dispatcher, host, settings());
  ASSERT_TRUE(flow.start_client_download(info("/body/2000000")));
  EXPECT_FALSE(flow.start_client_download(info("/body/10"))) << "one client download at a time";
  finish(flow, UpdateKind::client_package);

  // The download's percents strictly grow up to 100; exactly the multiples of 10
  // among them are spoken, each right after its own update. (The last update is the
  // completion's.)
  ASSERT_GE(host.percents.size(), 2u);
  const std::vector<int> downloading(host.percents.begin(), host.percents.end() - 1);
  for (std::size_t i = 1; i < downloading.size(); ++i) EXPECT_GT(downloading[i], downloading[i - 1]);
  EXPECT_EQ(downloading.back(), 100);
  std::vector<std::string> expected_progress;
  for (const int percent : downloading) {
    const std::string message = "Downloading update... " + std::to_string(percent) + "%";
    expected_progress.push_back("progress client " + std::to_string(percent) + " " + message);
    if (percent % 10 == 0) expected_progress.push_back("speak " + message);
  }
  ASSERT_GE(host.events.size(), expected_progress.size());
  EXPECT_EQ(std::vector<std::string>(host.events.begin(), host.events.begin() + expected_progress.size()),
            expected_progress);

  const std::string complete = "Update downloaded. Corvanta will restart to install it.";
  EXPECT_EQ(after_progress(),
            (std::vector<std::string>{"progress client 100 " + complete, "stop music", "play update_complete.ogg",
                                      "speak " + complete, "destroy client", "end process"}));
  ASSERT_TRUE(testing::wait_for_file(record));
  const fs::path zip = client_package_path(temp.path(), 1700000000);
  EXPECT_EQ(testing::read_file(record), "--zip\n" + zip.string() + "\n--target\n" + program_folder.path().string() +
                                            "\n--exe\nCorvanta\n--pid\n4242\n");
  EXPECT_EQ(testing::read_file(zip), testing::server_pattern(2000000)) << "the zip is left for the updater";
}

TEST_F(UpdateFlowTest, BodyWithoutLengthPulsesWithTheSizeAndSaysNothing) {
  install_stand_in_updater();
  UpdateFlow flow(dispatcher, host, settings());
  ASSERT_TRUE(flow.start_sound_pack_download(info("/unsized/3407872"), program_folder / "sounds"));
  finish(flow, UpdateKind::sound_pack);
  std::vector<std::string> pulses;
  for (const auto& event : host.events) {
    if (event.rfind("pulse", 0) == 0) pulses.push_back(event);
    EXPECT_NE(event.rfind("speak Downloading", 0), 0u) << event;
  }
  ASSERT_FALSE(pulses.empty());
  EXPECT_EQ(pulses.back(), "pulse sounds Downloading update... 3.25 MiB");

  const std::string extracting = "Installing the sound pack...";
  EXPECT_EQ(after_progress(), (std::vector<std::string>{"progress sounds 100 " + extracting, "speak " + extracting,
                                                        "destroy sounds", "end process"}));
  ASSERT_TRUE(testing::wait_for_file(record));
  const std::string arguments = testing::read_file(record);
  EXPECT_NE(arguments.find("--extract-dir\n" + (program_folder / "sounds").string() + "\n"), std::string::npos)
      << arguments;
  EXPECT_NE(arguments.find(sound_pack_path(temp.path(), 1700000000).string()), std::string::npos);
}

TEST_F(UpdateFlowTest, CancelledClientDownloadDeletesItsFileAndClosesTheClient) {
  host.cancel_at_update = 1;
  UpdateFlow flow(dispatcher, host, settings());
  ASSERT_TRUE(flow.start_client_download(info("/stall/100000")));
  finish(flow, UpdateKind::client_package);
  EXPECT_EQ(after_progress(),
            (std::vector<std::string>{"stop music", "destroy client",
                                      "box Options | The update was cancelled. The client will close.", "close"}));
  const fs::path zip = client_package_path(temp.path(), 1700000000);
  EXPECT_FALSE(fs::exists(zip));
  EXPECT_FALSE(fs::exists(partial_path(zip)));
}

TEST_F(UpdateFlowTest, CancelledSoundPackIsSpokenAndPlayGoesOn) {
  UpdateFlow flow(dispatcher, host, settings());
  ASSERT_TRUE(flow.start_sound_pack_download(info("/stall/100000"), program_folder / "sounds"));
  dispatcher.run_until([&] { return !host.events.empty(); }, 60s);
  flow.cancel(UpdateKind::sound_pack);
  finish(flow, UpdateKind::sound_pack);
  EXPECT_EQ(after_progress(),
            (std::vector<std::string>{"destroy sounds", "speak The sound pack download was cancelled."}));
  EXPECT_FALSE(fs::exists(partial_path(sound_pack_path(temp.path(), 1700000000))));
}

// An expected event ending in "..." matches every event that begins with the rest.
bool events_match(const std::vector<std::string>& seen, const std::vector<std::string>& expected) {
  if (seen.size() != expected.size()) return false;
  for (std::size_t k = 0; k < seen.size(); ++k) {
    const std::string& want = expected[k];
    const bool prefix = want.ends_with("...");
    if (prefix ? !seen[k].starts_with(want.substr(0, want.size() - 3)) : seen[k] != want) return false;
  }
  return true;
}

TEST_F(UpdateFlowTest, FailuresAreSpokenAndShownAndLeaveNoFile) {
  struct Case {
    UpdateKind kind;
    std::string path;
    std::vector<std::string> expected;
    std::function<void(UpdateFlowSettings&)> adjust;
  };
  const std::string status = "The update failed: HTTP status 503";
  const std::string sounds_status = "The sound pack could not be installed: HTTP status 404";
  const std::string slow = "The update failed: the server sent less than 1,024 bytes a second for 2 seconds";
  const std::string no_space = "The sound pack could not be installed: there is not enough free space in " +
                               temp.path().string() + ": the download needs 1073741840.0 MiB and ...";
  const Case cases[] = {
      {UpdateKind::client_package,
       "/status/503",
       {"stop music", "destroy client", "speak " + status, "box Error | " + status + " | error"},
       {}},
      {UpdateKind::sound_pack,
       "/status/404",
       {"destroy sounds", "speak " + sounds_status, "box Error | " + sounds_status + " | error"},
       {}},
      // A server that sends two bytes a second never ends the download by itself.
      {UpdateKind::client_package,
       "/drip/2/100000",
       {"stop music", "destroy client", "speak " + slow, "box Error | " + slow + " | error"},
       [](UpdateFlowSettings& chosen) {
         chosen.download.low_speed = {1024, std::chrono::seconds(2)};
       }},
      {UpdateKind::sound_pack,
       "/oversized",
       {"destroy sounds", "speak " + no_space, "box Error | " + no_space},
       [](UpdateFlowSettings& chosen) { chosen.download.max_bytes = std::numeric_limits<std::uint64_t>::max(); }},
  };
  for (const auto& c : cases) {
    host.events.clear();
    UpdateFlowSettings chosen = settings();
    if (c.adjust) c.adjust(chosen);
    UpdateFlow flow(dispatcher, host, chosen);
    ASSERT_TRUE(c.kind == UpdateKind::client_package
                    ? flow.start_client_download(info(c.path))
                    : flow.start_sound_pack_download(info(c.path), program_folder / "sounds"));
    finish(flow, c.kind);
    EXPECT_TRUE(events_match(after_progress(), c.expected)) << c.path << ": " << ::testing::PrintToString(host.events);
    EXPECT_TRUE(fs::is_empty(temp.path())) << c.path;
  }
}

TEST_F(UpdateFlowTest, MissingUpdaterKeepsTheClientAndTheZip) {
  UpdateFlow flow(dispatcher, host, settings());
  ASSERT_TRUE(flow.start_client_download(info("/body/1000")));
  finish(flow, UpdateKind::client_package);
  const fs::path tried = program_folder.path() / "_internal" / UPDATER_FILE_NAME;
  ASSERT_FALSE(host.events.empty());
  EXPECT_EQ(host.events.back(), "box Error | The updater was not found at " + tried.string() + ". | error");
  EXPECT_TRUE(fs::exists(client_package_path(temp.path(), 1700000000)));
}

TEST_F(UpdateFlowTest, NothingReachesTheHostOnceTheFlowIsGone) {
  {
    UpdateFlow flow(dispatcher, host, settings());
    ASSERT_TRUE(flow.start_client_download(info("/stall/100000")));
    dispatcher.run_until([&] { return !host.events.empty(); }, 60s);
    host.events.clear();
  }  // the destructor cancels and waits for the thread
  dispatcher.run_pending();
  EXPECT_TRUE(host.events.empty()) << host.events.front();
}

}  // namespace
}  // namespace corvanta::updates
