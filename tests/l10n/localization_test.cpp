// The Localization facade: locale switching, fallback to English and to the key,
// aliases, and the lines it logs.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "client/core/log.hpp"
#include "client/core/program_folder.hpp"
#include "client/l10n/localization.hpp"
#include "locale_folder.hpp"

using corvanta::Localization;
using corvanta::tr;
using corvanta::testing::LocaleFolder;
namespace fs = std::filesystem;

namespace {

const char* const ENGLISH = R"(
greeting = Hello, {$name}!
only-english = Only in English
both = English both
voice-chat-unavailable = Voice chat is unavailable.
attributes-only =
    .label = Label
count = { $n ->
    [one] one file
   *[other] {$n} files
}
)";

const char* const VIETNAMESE = R"(
greeting = Xin chào, {$name}!
both = Cả hai
count = {$n} tệp
)";

// Log records written while the action runs, without their time stamps.
template <typename Action>
std::vector<std::string> logged(Action action) {
  ::testing::internal::CaptureStderr();
  action();
  const std::string text = ::testing::internal::GetCapturedStderr();
  std::vector<std::string> lines;
  const std::regex record(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d,\d{3} - (.*)$)");
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    std::smatch match;
    lines.push_back(std::regex_match(line, match, record) ? match[1].str() : "UNFORMATTED " + line);
    start = end + 1;
  }
  return lines;
}

class LocalizationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Localization::reset();
    folder.write("en", ENGLISH);
    folder.write("vi", VIETNAMESE);
  }
  void TearDown() override {
    corvanta::log::set_threshold(corvanta::log::Level::info);
    Localization::reset();
  }
  LocaleFolder folder;
};

TEST_F(LocalizationTest, BeforeInitEveryKeyComesBackUnchanged) {
  EXPECT_EQ(tr("greeting", {{"name", "Ann"}}), "greeting");
  EXPECT_EQ(Localization::get("voice-unavailable"), "voice-unavailable");
  EXPECT_EQ(Localization::current_locale(), "en");
}

TEST_F(LocalizationTest, ActiveLocaleWinsAndEnglishFillsTheGaps) {
  Localization::init("vi", folder.path());
  EXPECT_EQ(Localization::current_locale(), "vi");
  EXPECT_EQ(tr("both"), "Cả hai");
  EXPECT_EQ(tr("only-english"), "Only in English");
  EXPECT_EQ(tr("greeting", {{"name", "Ann"}}), "Xin chào, Ann!");
  EXPECT_EQ(tr("count", {{"n", 1}}), "1 tệp");
  EXPECT_EQ(tr("no-such-key"), "no-such-key");
  EXPECT_EQ(tr("attributes-only"), "attributes-only");
}

TEST_F(LocalizationTest, LocaleCodesAreNormalised) {
  Localization::init("vi", folder.path());
  struct Case {
    std::optional<std::string_view> code;
    const char* active;
    bool changed;
  };
  const std::vector<Case> cases{
      {std::nullopt, "en", true}, {"vi", "vi", true},  {"", "en", true},   {"  vi \t", "vi", true},
      {"   ", "en", true},        {"en", "en", false}, {"es", "es", true}, {"es", "es", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Localization::set_locale(c.code), c.changed) << (c.code ? *c.code : "(absent)");
    EXPECT_EQ(Localization::current_locale(), c.active) << (c.code ? *c.code : "(absent)");
  }
}

TEST_F(LocalizationTest, SettingTheSameLocaleAgainReloadsTheFiles) {
  Localization::init("vi", folder.path());
  folder.write("vi", "both = Đã sửa\n");
  EXPECT_EQ(tr("both"), "Cả hai");
  EXPECT_FALSE(Localization::set_locale("vi"));
  EXPECT_EQ(tr("both"), "Đã sửa");
}

// A translator's editor may save the file with a byte order mark or with CRLF line
// ends; the first message must not be lost to either.
TEST_F(LocalizationTest, ByteOrderMarkAndWindowsLineEndsAreRead) {
  folder.write("vi",
               "\xef\xbb\xbf"
               "both = C\xe1\xba\xa3 hai\r\ngreeting = Xin ch\xc3\xa0o, {$name}!\r\n");
  Localization::init("vi", folder.path());
  EXPECT_EQ(tr("both"), "C\xe1\xba\xa3 hai");
  EXPECT_EQ(tr("greeting", {{"name", "Ann"}}), "Xin ch\xc3\xa0o, Ann!");
}

TEST_F(LocalizationTest, LocaleWithoutFolderShowsEnglishAndLogsADebugLine) {
  Localization::init("en", folder.path());
  corvanta::log::set_threshold(corvanta::log::Level::debug);
  const auto lines = logged([] { Localization::set_locale("fr"); });
  const fs::path missing = fs::absolute(folder.path() / "fr" / "client.ftl");
  EXPECT_EQ(lines,
            std::vector<std::string>{"corvanta.localization - DEBUG - Locale file not found: " + missing.string()});
  EXPECT_EQ(tr("both"), "English both");
  EXPECT_EQ(tr("count", {{"n", 1}}), "one file");  // French plural rules: 1 is "one"
}

TEST_F(LocalizationTest, WithoutAnyFileEveryKeyComesBack) {
  folder.remove("en");
  Localization::init("fr", folder.path());
  EXPECT_EQ(tr("both"), "both");
  EXPECT_EQ(tr("greeting", {{"name", "Ann"}}), "greeting");
}

TEST_F(LocalizationTest, AliasResolvesToItsTargetAndFallsBackToTheRequestedKey) {
  Localization::init("vi", folder.path());
  EXPECT_EQ(tr("voice-unavailable"), "Voice chat is unavailable.");
  folder.write("en", "both = x\n");
  Localization::set_locale("vi");
  EXPECT_EQ(tr("voice-unavailable"), "voice-unavailable");
}

TEST_F(LocalizationTest, MissingArgumentGivesFluentPlaceholderAndOneWarning) {
  Localization::init("en", folder.path());
  std::string text;
  const auto lines = logged([&] { text = tr("greeting"); });
  EXPECT_EQ(text, "Hello, {$name}!");
  EXPECT_EQ(lines, std::vector<std::string>{
                       "corvanta.localization - WARNING - Fluent errors for greeting: Unknown variable: $name"});
}

TEST_F(LocalizationTest, WarningsNameTheLookupKeyOfAnAlias) {
  folder.write("en", "voice-chat-unavailable = Voice {$why}\n");
  Localization::init("en", folder.path());
  std::string text;
  const auto lines = logged([&] { text = tr("voice-unavailable"); });
  EXPECT_EQ(text, "Voice {$why}");
  EXPECT_EQ(lines,
            std::vector<std::string>{
                "corvanta.localization - WARNING - Fluent errors for voice-chat-unavailable: Unknown variable: $why"});
}

TEST_F(LocalizationTest, UnreadableFilesAreSkippedWithAWarning) {
  struct Case {
    const char* what;
    std::function<void(const LocaleFolder&)> spoil;
    const char* reason;
  };
  const std::vector<Case> cases{
      {"a folder in place of the file",
       [](const LocaleFolder& f) {
         f.remove("vi");
         fs::create_directories(f.path() / "vi" / "client.ftl");
       },
       "not a regular file"},
      {"bytes that are not UTF-8",
       [](const LocaleFolder& f) {
         f.remove("vi");
         f.write("vi", "both = \xC3\x28\n");
       },
       "not UTF-8 text (byte 7)"},
  };
  for (const auto& c : cases) {
    c.spoil(folder);
    Localization::init("en", folder.path());
    const auto lines = logged([] { Localization::set_locale("vi"); });
    const fs::path path = folder.path() / "vi" / "client.ftl";
    EXPECT_EQ(lines, std::vector<std::string>{"corvanta.localization - WARNING - Error loading locale vi from " +
                                              path.string() + ": " + c.reason})
        << c.what;
    EXPECT_EQ(tr("both"), "English both") << c.what;
  }
}

TEST_F(LocalizationTest, LocaleCodesThatAreNoTagNeverNameAFile) {
  // A file outside the locales folder that a crafted code would reach.
  folder.write("outside", "both = Outside\n");
  folder.write("locales/en", ENGLISH);
  Localization::init("en", folder.path() / "locales");
  for (const std::string code : {"../outside", "en/../../outside", "vi x"}) {
    const auto lines = logged([&] { Localization::set_locale(code); });
    EXPECT_EQ(Localization::current_locale(), code);
    EXPECT_EQ(tr("both"), "English both") << code;
    ASSERT_EQ(lines.size(), 1u) << code;
    EXPECT_NE(lines[0].find("WARNING - Error loading locale " + code + " from "), std::string::npos) << lines[0];
  }
}

TEST_F(LocalizationTest, JunkInAFileLeavesTheOtherMessages) {
  folder.write("vi", "both = Cả hai\nbroken = {\ngreeting = Chào {$name}\n");
  Localization::init("vi", folder.path());
  EXPECT_EQ(tr("both"), "Cả hai");
  EXPECT_EQ(tr("greeting", {{"name", "An"}}), "Chào An");
  EXPECT_EQ(tr("broken"), "broken");
}

TEST_F(LocalizationTest, ShippedLocalesLoadFromTheBuild) {
  const fs::path built = fs::path(CORVANTA_BINARY_DIR) / "locales";
  ASSERT_TRUE(fs::exists(built / "en" / "client.ftl")) << built;
  for (const char* code : {"en", "vi", "es"}) {
    Localization::init(code, built);
    const std::string title = tr("main-window-title", {{"version", "1.0.4"}});
    EXPECT_NE(title, "main-window-title") << code;
    EXPECT_NE(title.find("1.0.4"), std::string::npos) << code;
    EXPECT_NE(tr("main-buffer-info", {{"name", "Chat"}, {"status", ""}, {"count", 2}}), "main-buffer-info") << code;
  }
  Localization::init("vi", built);
  const std::string vietnamese = tr("main-connected");
  Localization::init("en", built);
  EXPECT_NE(vietnamese, tr("main-connected"));
}

TEST(LocalizationDefaults, DefaultFolderIsBesideTheProgram) {
  const fs::path program = corvanta::program_folder();
  EXPECT_EQ(Localization::default_locales_folder(), program / "locales");
}

}  // namespace
