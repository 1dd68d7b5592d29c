// The settings folder on Linux: APPDATA when set, else the XDG configuration folder,
// with the move of a folder an older version kept in the home folder.
#include "client/config/config_manager.hpp"

#include "tests/config/temp_folder.hpp"
#include "tests/support/environment.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

namespace corvanta {
namespace {

using testing::read_file;
using testing::TempFolder;
using testing::write_file;
using testing::support::set_environment;
using testing::support::unset_environment;

class SettingsFolderTest : public ::testing::Test {
 protected:
  TempFolder temp;
};

// --- the settings folder ----------------------------------------------------------

class EnvironmentGuard {
 public:
  explicit EnvironmentGuard(const char* name) : name_(name) {
    if (const char* value = std::getenv(name)) saved_ = value;
  }
  ~EnvironmentGuard() {
    if (saved_) set_environment(name_, *saved_);
    else unset_environment(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> saved_;
};

void set_or_unset(const char* name, const std::optional<std::string>& value) {
  if (value) set_environment(name, *value);
  else unset_environment(name);
}

TEST_F(SettingsFolderTest, SettingsFolderFollowsAppdataElseTheXdgConfigFolder) {
  EnvironmentGuard appdata("APPDATA");
  EnvironmentGuard home("HOME");
  EnvironmentGuard config_home("XDG_CONFIG_HOME");
  const auto app = temp.path() / "roaming";
  const auto user = temp.path() / "user";
  const auto xdg = temp.path() / "xdg";
  set_environment("HOME", user.string());

  struct Case {
    const char* name;
    std::optional<std::string> appdata;
    std::optional<std::string> xdg_config_home;
    std::filesystem::path expected;
  };
  const Case cases[] = {
      {"APPDATA set", app.string(), xdg.string(), app / "Bramblecote" / "Corvanta"},
      {"APPDATA empty", std::string(), std::nullopt, user / ".config" / "Bramblecote" / "Corvanta"},
      {"APPDATA unset", std::nullopt, std::nullopt, user / ".config" / "Bramblecote" / "Corvanta"},
      {"XDG_CONFIG_HOME set", std::nullopt, xdg.string(), xdg / "Bramblecote" / "Corvanta"},
      {"XDG_CONFIG_HOME empty", std::nullopt, std::string(), user / ".config" / "Bramblecote" / "Corvanta"},
      {"XDG_CONFIG_HOME relative", std::nullopt, std::string("rel/config"),
       user / ".config" / "Bramblecote" / "Corvanta"},
  };
  for (const auto& c : cases) {
    set_or_unset("APPDATA", c.appdata);
    set_or_unset("XDG_CONFIG_HOME", c.xdg_config_home);
    EXPECT_EQ(default_settings_folder(), c.expected) << c.name;
    const ConfigManager manager;  // the program's own construction
    EXPECT_EQ(manager.base_path, c.expected) << c.name;
    EXPECT_EQ(manager.identities_path, c.expected / "identities.json") << c.name;
  }

  set_environment("APPDATA", app.string());
  ConfigManager manager;
  manager.add_server("Here", "localhost", "8000", "", "here");
  EXPECT_TRUE(std::filesystem::exists(app / "Bramblecote" / "Corvanta" / "identities.json"));
  EXPECT_FALSE(std::filesystem::exists(user / "Bramblecote"));
}

// A folder an older version left in the home folder moves to the XDG folder once; it
// never replaces one already there, and one that cannot move stays in use.
TEST_F(SettingsFolderTest, SettingsFolderInTheHomeFolderMovesToTheXdgFolderOnce) {
  EnvironmentGuard appdata("APPDATA");
  EnvironmentGuard home("HOME");
  EnvironmentGuard config_home("XDG_CONFIG_HOME");
  unset_environment("APPDATA");
  enum class Before { only_old, both, only_new, new_parent_is_a_file, old_only_with_appdata };
  struct Case {
    const char* name;
    Before before;
    const char* identities_after;  // what the folder in use holds
    bool old_remains;
    const char* logged;
  };
  const Case cases[] = {
      {"only the old folder", Before::only_old, "old", false, "Moved the settings folder from "},
      {"both folders", Before::both, "new", true, ""},
      {"only the new folder", Before::only_new, "new", false, ""},
      {"the new folder cannot be made", Before::new_parent_is_a_file, "old", true, "Cannot move the settings folder"},
      {"APPDATA set", Before::old_only_with_appdata, nullptr, true, ""},
  };
  int round = 0;
  for (const auto& c : cases) {
    const auto user = temp.path() / ("user" + std::to_string(++round));
    const auto xdg = user / "xdg";
    const auto old_folder = user / "Bramblecote" / "Corvanta";
    const auto new_folder = xdg / "Bramblecote" / "Corvanta";
    set_environment("HOME", user.string());
    set_environment("XDG_CONFIG_HOME", xdg.string());
    if (c.before != Before::only_new) write_file(old_folder / "identities.json", "old");
    if (c.before == Before::both || c.before == Before::only_new) write_file(new_folder / "identities.json", "new");
    if (c.before == Before::new_parent_is_a_file) write_file(xdg / "Bramblecote", "a file");
    if (c.before == Before::old_only_with_appdata) set_environment("APPDATA", (user / "roaming").string());

    ::testing::internal::CaptureStderr();
    const auto in_use = default_settings_folder();
    const std::string logged = ::testing::internal::GetCapturedStderr();
    unset_environment("APPDATA");

    if (c.identities_after) {
      EXPECT_EQ(read_file(in_use / "identities.json"), c.identities_after) << c.name;
    }
    EXPECT_EQ(std::filesystem::exists(old_folder / "identities.json"), c.old_remains) << c.name;
    if (*c.logged) {
      EXPECT_NE(logged.find(c.logged), std::string::npos) << c.name << ": " << logged;
    } else {
      EXPECT_EQ(logged, "") << c.name;
    }
    if (c.before == Before::only_old) {
      EXPECT_EQ(in_use, new_folder);
      EXPECT_FALSE(std::filesystem::exists(user / "Bramblecote")) << "the emptied vendor folder goes";
      EXPECT_EQ(default_settings_folder(), new_folder) << "a second start finds it in place";
    }
  }
}

}  // namespace
}  // namespace corvanta
