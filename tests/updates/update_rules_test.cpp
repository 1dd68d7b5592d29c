// Whether an update is due, which address it uses, the temporary names, the progress
// rule and the updater's command line.
#include <gtest/gtest.h>

#include "client/updates/progress_rule.hpp"
#include "client/updates/update_check.hpp"
#include "client/updates/updater_launch.hpp"
#include "tests/updates/test_support.hpp"

namespace corvanta::updates {
namespace {

using testing::FixedOsFacts;
using testing::TempFolder;
using Outcome = ClientUpdateCheck::Outcome;

const FixedOsFacts WINDOWS("Windows");
const FixedOsFacts LINUX("Linux");

struct ClientCase {
  const char* name;
  const char* record;
  const platform::OsFacts& facts;
  Outcome outcome;
  const char* url;  // the selected address for `offer`
};

TEST(ClientUpdateCheck, DecidesFromVersionTargetAndAddress) {
  const ClientCase cases[] = {
      {"absent", "null", WINDOWS, Outcome::up_to_date, ""},
      {"empty", "{}", WINDOWS, Outcome::up_to_date, ""},
      {"no version", R"({"url": "https://dl.example/c.zip"})", WINDOWS, Outcome::up_to_date, ""},
      {"same version", R"({"version": "1.0.4.14", "url": "https://dl.example/c.zip"})", WINDOWS, Outcome::up_to_date,
       ""},
      {"older version is an update too", R"({"version": "1.0.4.2", "url": "https://dl.example/c.zip"})", WINDOWS,
       Outcome::offer, "https://dl.example/c.zip"},
      {"no target on windows", R"({"version": "2.0", "url": " https://dl.example/c.zip "})", WINDOWS, Outcome::offer,
       "https://dl.example/c.zip"},
      {"no target elsewhere", R"({"version": "2.0", "url": "https://dl.example/c.zip"})", LINUX, Outcome::unavailable,
       ""},
      {"target of this platform", R"({"version": "2.0", "url": "https://dl.example/l.zip", "target": "linux"})", LINUX,
       Outcome::offer, "https://dl.example/l.zip"},
      {"target of another platform", R"({"version": "2.0", "url": "https://dl.example/m.zip", "target": "macos"})",
       WINDOWS, Outcome::unavailable, ""},
      {"http address", R"({"version": "2.0", "url": "http://dl.example/c.zip"})", WINDOWS, Outcome::unavailable, ""},
      {"address with a password", R"({"version": "2.0", "url": "https://u:p@dl.example/c.zip"})", WINDOWS,
       Outcome::unavailable, ""},
      {"version as a number", R"({"version": 2, "url": "https://dl.example/c.zip"})", WINDOWS, Outcome::offer,
       "https://dl.example/c.zip"},
  };
  for (const auto& c : cases) {
    const Json record = Json::parse(c.record);
    const auto check = check_client_update(record, "1.0.4.14", c.facts);
    EXPECT_EQ(check.outcome, c.outcome) << c.name;
    if (c.outcome == Outcome::offer) {
      EXPECT_EQ(check.selected_info["url"], c.url) << c.name;
      EXPECT_EQ(check.selected_info["version"], record["version"]) << c.name << ": the rest of the record is kept";
    }
    if (c.outcome == Outcome::unavailable) {
      EXPECT_EQ(check.version, "2.0") << c.name;
    }
  }
}

TEST(SoundPackCheck, ComparesWithTheStrippedInstalledVersion) {
  TempFolder sounds;
  EXPECT_EQ(installed_sounds_version(sounds.path()), "") << "missing file";
  testing::write_file(sounds / "version.txt", "  2024.06\r\n");
  EXPECT_EQ(installed_sounds_version(sounds.path()), "2024.06");

  struct Case {
    const char* name;
    const char* record;
    const char* installed;
    bool offered;
  };
  const Case cases[] = {
      {"same as version.txt", R"({"version": "2024.06", "url": "https://dl.example/s.zip"})", "2024.06", false},
      {"another version", R"({"version": "2024.07", "url": "https://dl.example/s.zip"})", "2024.06", true},
      {"nothing installed", R"({"version": "2024.07", "url": "https://dl.example/s.zip"})", "", true},
      {"no version from the server", R"({"url": "https://dl.example/s.zip"})", "", false},
      {"no usable address", R"({"version": "2024.07", "url": "ftp://dl.example/s.zip"})", "2024.06", false},
      {"empty record", "{}", "2024.06", false},
  };
  for (const auto& c : cases) {
    const auto offer = check_sounds_update(Json::parse(c.record), c.installed, WINDOWS);
    EXPECT_EQ(offer.has_value(), c.offered) << c.name;
    if (offer) {
      EXPECT_EQ((*offer)["url"], "https://dl.example/s.zip") << c.name;
    }
  }
}

TEST(TemporaryNames, AreThoseTheUpdaterExpects) {
  EXPECT_EQ(client_package_path("/tmp", 1700000000), "/tmp/corvanta_update_1700000000.zip");
  EXPECT_EQ(sound_pack_path("/tmp", 1700000000), "/tmp/corvanta_sounds_1700000000.zip");
  EXPECT_EQ(updater_copy_path("/tmp", 4242), "/tmp/corvanta_updater_4242.exe");
}

TEST(ProgressRule, ReportsGrowingTruncatedPercentsAndSpeaksEveryTen) {
  using namespace std::chrono_literals;
  const ProgressRule::Clock::time_point t0{};
  ProgressRule rule(1000);
  struct Step {
    std::uint64_t downloaded;
    std::chrono::milliseconds at;
    int reported;  // 0: nothing reported
    bool spoken;
  };
  const Step steps[] = {
      {80, 0ms, 8, false},                               // the first chunk always fires
      {99, 50ms, 0, false},                              // within 0.1 s of the last firing
      {119, 150ms, 11, false},                           // 8 -> 11: 10 is never spoken
      {119, 250ms, 0, false},                            // no growth, nothing reported
      {199, 350ms, 19, false},                           // 19.9 is truncated
      {200, 451ms, 20, true},   {201, 500ms, 0, false},  // too soon
      {300, 600ms, 30, true},                            // 0.1 s after the firing at 451 ms: it fires
      {5000, 800ms, 100, true},                          // more than announced: bounded to 100
      {6000, 900ms, 0, false},
  };
  for (const auto& step : steps) {
    const auto got = rule.after_chunk(step.downloaded, t0 + step.at);
    if (step.reported == 0) {
      EXPECT_FALSE(got.has_value()) << step.downloaded << " at " << step.at.count();
      continue;
    }
    ASSERT_TRUE(got.has_value()) << step.downloaded << " at " << step.at.count();
    EXPECT_EQ(got->kind, ProgressStep::Kind::percent);
    EXPECT_EQ(got->percent, step.reported);
    EXPECT_EQ(got->speak, step.spoken) << step.reported;
  }
}

TEST(ProgressRule, PulsesWithTheSizeInMebibytesWhenTheTotalIsUnknown) {
  const ProgressRule::Clock::time_point t0{};
  ProgressRule rule(0);
  const auto first = rule.after_chunk(3407872, t0);  // 3.25 MiB
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->kind, ProgressStep::Kind::pulse);
  EXPECT_EQ(first->size_mib, "3.25");
  EXPECT_FALSE(first->speak);
  EXPECT_FALSE(rule.after_chunk(3500000, t0 + std::chrono::milliseconds(100)).has_value()) << "exactly 0.1 s";

  const std::pair<std::uint64_t, const char*> sizes[] = {
      {0, "0.00"},
      {65536, "0.06"},
      {1048576, "1.00"},
      {1048575, "1.00"},
      {10485760 + 5242, "10.00"},
      {10485760 + 5243, "10.01"},
      {std::uint64_t{5} << 30, "5120.00"},
  };
  for (const auto& [bytes, text] : sizes) EXPECT_EQ(mebibytes_two_decimals(bytes), text) << bytes;
}

TEST(UpdaterCommandLine, NamesZipTargetExeAndPidThenTheExtractionFolder) {
  EXPECT_EQ(updater_arguments("/tmp/corvanta_update_7.zip", "/opt/corvanta", "Corvanta", 4242, std::nullopt),
            (std::vector<std::string>{"--zip", "/tmp/corvanta_update_7.zip", "--target", "/opt/corvanta", "--exe",
                                      "Corvanta", "--pid", "4242"}));
  EXPECT_EQ(updater_arguments("/tmp/corvanta_sounds_7.zip", "/opt/corvanta", "Corvanta", 4242,
                              std::filesystem::path("/opt/corvanta/sounds")),
            (std::vector<std::string>{"--zip", "/tmp/corvanta_sounds_7.zip", "--target", "/opt/corvanta", "--exe",
                                      "Corvanta", "--pid", "4242", "--extract-dir", "/opt/corvanta/sounds"}));
}

TEST(UpdaterLookup, PrefersTheProgramFolderThenItsInternalFolder) {
  TempFolder program;
  auto lookup = find_updater(program.path());
  EXPECT_FALSE(lookup.found);
  EXPECT_EQ(lookup.internal_candidate, program.path() / "_internal" / UPDATER_FILE_NAME);

  std::filesystem::create_directory(program / "_internal");
  testing::write_file(program.path() / "_internal" / UPDATER_FILE_NAME, "#!/bin/sh\n");
  lookup = find_updater(program.path());
  ASSERT_TRUE(lookup.found);
  EXPECT_EQ(*lookup.found, program.path() / "_internal" / UPDATER_FILE_NAME);

  testing::write_file(program.path() / UPDATER_FILE_NAME, "#!/bin/sh\n");
  EXPECT_EQ(*find_updater(program.path()).found, program.path() / UPDATER_FILE_NAME);
}

// The command line that gives CommandLineToArgvW and the C runtime back exactly
// these words (the Windows launch test runs it through a real program too).
TEST(WindowsCommandLine, QuotesWhatWindowsWouldSplitOrUnescape) {
  struct Case {
    std::vector<std::string> words;
    std::string line;
  };
  const Case cases[] = {
      {{"C:\\Program Files\\updater.exe", "--pid", "42"}, "\"C:\\Program Files\\updater.exe\" --pid 42"},
      {{"a", ""}, "a \"\""},
      {{"a", "say \"hi\""}, "a \"say \\\"hi\\\"\""},
      {{"a", "C:\\folder with space\\"}, "a \"C:\\folder with space\\\\\""},
      {{"a", "C:\\no_space\\"}, "a C:\\no_space\\"},
      {{"a", "back\\\\\"quote"}, "a \"back\\\\\\\\\\\"quote\""},
      {{"a", "tab\there"}, "a \"tab\there\""},
      {{"a", "Đà Lạt"}, "a \"Đà Lạt\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(windows_command_line(c.words), c.line);
  }
}

}  // namespace
}  // namespace corvanta::updates
