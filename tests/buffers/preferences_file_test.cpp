#include "client/buffers/preferences_file.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

class PreferencesFile : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = fs::temp_directory_path() / ("prefs-" + std::to_string(::getpid()) + "-" +
                                          ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder);
  }
  void TearDown() override { fs::remove_all(folder); }
  std::string read(const fs::path& p) {
    std::ifstream in(p);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  void write(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << text;
  }
  fs::path folder;
};

TEST_F(PreferencesFile, SavesSortedAndKeepsOtherKeys) {
  const fs::path file = folder / "Bramblecote" / "Corvanta" / "preferences.json";
  write(file, R"({"theme": "dark", "muted_buffers": ["old"]})");
  ASSERT_TRUE(corvanta::save_muted_buffers(file, {"misc", "chat", "Zeta", "\xc3\xa9vents"}));
  EXPECT_EQ(read(file),
            "{\n  \"theme\": \"dark\",\n  \"muted_buffers\": [\n    \"Zeta\",\n    \"chat\",\n    \"misc\",\n"
            "    \"\\u00e9vents\"\n  ]\n}");
  EXPECT_EQ(corvanta::muted_buffers_from(corvanta::load_preferences(file)),
            (std::set<std::string>{"misc", "chat", "Zeta", "\xc3\xa9vents"}));
}

TEST_F(PreferencesFile, BrokenFilesCountAsEmpty) {
  const fs::path file = folder / "preferences.json";
  for (const char* broken : {"{not json", "[1, 2]", "\"text\"", "{\"muted_buffers\": \"misc\"}", "\xff\xfe"}) {
    write(file, broken);
    EXPECT_TRUE(corvanta::muted_buffers_from(corvanta::load_preferences(file)).empty()) << broken;
  }
  write(file, R"({"muted_buffers": ["misc", 5, null, "chats"]})");
  EXPECT_EQ(corvanta::muted_buffers_from(corvanta::load_preferences(file)), (std::set<std::string>{"misc", "chats"}));
  EXPECT_TRUE(corvanta::load_preferences(folder / "missing.json").empty());
  ASSERT_TRUE(corvanta::save_muted_buffers(file, {"misc"}));  // a broken file is rewritten
  EXPECT_EQ(read(file), "{\n  \"muted_buffers\": [\n    \"misc\"\n  ]\n}");
}

// A file saved by hand in a legacy code page, or with a byte order mark, is still the
// player's file: its muted buffers count and its other keys survive the next save.
TEST_F(PreferencesFile, HandEditedFilesKeepTheirContent) {
  const fs::path file = folder / "preferences.json";
  const std::pair<const char*, const char*> cases[] = {
      {"{\"player\": \"Jos\xe9\", \"muted_buffers\": [\"misc\"]}", "legacy code page"},
      {"\xef\xbb\xbf{\"player\": \"Jos\xc3\xa9\", \"muted_buffers\": [\"misc\"]}", "UTF-8 with a byte order mark"},
  };
  for (const auto& [content, name] : cases) {
    write(file, content);
    EXPECT_EQ(corvanta::muted_buffers_from(corvanta::load_preferences(file)), (std::set<std::string>{"misc"})) << name;
    ASSERT_TRUE(corvanta::save_muted_buffers(file, {"chat"})) << name;
    EXPECT_EQ(read(file), "{\n  \"player\": \"Jos\\u00e9\",\n  \"muted_buffers\": [\n    \"chat\"\n  ]\n}") << name;
  }
}

// What the player had in a file that cannot be read survives the next save, next to it.
TEST_F(PreferencesFile, ABrokenFileIsKeptAsideBeforeTheNextSave) {
  const fs::path file = folder / "preferences.json";
  for (const char* broken : {"{\"muted_buffers\": [\"misc\"],}", "[1, 2]", "\xff\xfe"}) {
    SCOPED_TRACE(broken);
    fs::remove_all(folder);
    write(file, broken);
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(corvanta::save_muted_buffers(file, {"chat"}));
    ASSERT_TRUE(corvanta::save_muted_buffers(file, {"misc"}));
    const std::string logged = ::testing::internal::GetCapturedStderr();
    std::vector<std::string> kept;
    for (const auto& entry : fs::directory_iterator(folder)) {
      if (entry.path().filename().string().rfind("preferences.json.bad-", 0) == 0) kept.push_back(read(entry.path()));
    }
    EXPECT_EQ(kept, std::vector<std::string>{broken});
    EXPECT_EQ(read(file), "{\n  \"muted_buffers\": [\n    \"misc\"\n  ]\n}");
    EXPECT_NE(logged.find("preferences.json could not be read; it is kept as"), std::string::npos) << logged;
  }
}

TEST_F(PreferencesFile, UnwritableFolderReportsFalse) {
  write(folder / "blocker", "a file where the folder should be");
  EXPECT_FALSE(corvanta::save_muted_buffers(folder / "blocker" / "preferences.json", {"misc"}));
}

}  // namespace
