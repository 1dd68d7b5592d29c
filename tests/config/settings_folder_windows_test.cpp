// Where the client keeps things on Windows: the settings folder under %APPDATA%, else
// under the home folder, and the log file under %LOCALAPPDATA%, with any letters in
// the folders' names (a user name such as "Đoàn" or "東京" lands in all of them).
#include "client/config/config_manager.hpp"
#include "client/core/log.hpp"
#include "client/core/utf8_path.hpp"
#include "client/platform/os/user_folders.hpp"

#include "tests/config/memory_credential_store.hpp"
#include "tests/config/temp_folder.hpp"
#include "tests/support/environment.hpp"

#include <gtest/gtest.h>

#include <windows.h>

#include <optional>

namespace corvanta {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempFolder;
using testing::support::set_environment;
using testing::support::unset_environment;

// The same folder name twice: as UTF-8 for the program, as UTF-16 for the checks,
// which ask Windows' wide calls directly.
constexpr const char* USER_NAME = "Đoàn Thị é 東京";
constexpr const wchar_t* USER_NAME_WIDE = L"\u0110o\u00e0n Th\u1ecb \u00e9 \u6771\u4eac";

// Restores a variable of the environment, read as Windows holds it.
class EnvironmentGuard {
 public:
  explicit EnvironmentGuard(const wchar_t* name) : name_(name) {
    const DWORD needed = ::GetEnvironmentVariableW(name, nullptr, 0);
    if (needed > 0) {
      std::wstring value(needed, L'\0');
      value.resize(::GetEnvironmentVariableW(name, value.data(), needed));
      saved_ = value;
    }
  }
  ~EnvironmentGuard() { ::_wputenv_s(name_, saved_ ? saved_->c_str() : L""); }

 private:
  const wchar_t* name_;
  std::optional<std::wstring> saved_;
};

bool exists_wide(const std::wstring& path) { return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

TEST(WindowsSettingsFolder, LiesUnderAppdataWhateverItsName) {
  EnvironmentGuard appdata(L"APPDATA");
  TempFolder temp;
  const fs::path roaming = temp.path() / path_from_utf8(USER_NAME) / "AppData" / "Roaming";
  set_environment("APPDATA", path_to_utf8(roaming));
  EXPECT_EQ(default_settings_folder(), roaming / "Bramblecote" / "Corvanta");

  {
    ConfigManager manager;  // the program's own construction
    manager.add_server("Đà Lạt", "localhost", "8000", "", "here");
  }
  const std::wstring file =
      temp.path().native() + L"\\" + USER_NAME_WIDE + L"\\AppData\\Roaming\\Bramblecote\\Corvanta\\identities.json";
  EXPECT_TRUE(exists_wide(file)) << "the file is where the wide name says";
  const ConfigManager reopened;
  EXPECT_EQ(reopened.get_server_display_name("here"), "Đà Lạt");
}

TEST(WindowsSettingsFolder, LiesUnderTheHomeFolderWithoutAppdata) {
  EnvironmentGuard appdata(L"APPDATA");
  EnvironmentGuard profile(L"USERPROFILE");
  TempFolder temp;
  const fs::path home = temp.path() / path_from_utf8(USER_NAME);
  set_environment("USERPROFILE", path_to_utf8(home));
  set_environment("APPDATA", "");
  EXPECT_EQ(default_settings_folder(), home / "Bramblecote" / "Corvanta") << "APPDATA empty";
  unset_environment("APPDATA");
  EXPECT_EQ(default_settings_folder(), home / "Bramblecote" / "Corvanta") << "APPDATA unset";
  EXPECT_EQ(platform::home_folder(), home);
}

TEST(WindowsLogFile, LiesUnderLocalAppdataAndTakesAnyName) {
  EnvironmentGuard local(L"LOCALAPPDATA");
  TempFolder temp;
  const fs::path local_folder = temp.path() / path_from_utf8(USER_NAME) / "AppData" / "Local";
  set_environment("LOCALAPPDATA", path_to_utf8(local_folder));
  const fs::path file = platform::log_file();
  EXPECT_EQ(file, local_folder / "Corvanta" / "corvanta.log");

  ASSERT_TRUE(log::write_to_file(file));
  ::testing::internal::CaptureStdout();
  log::print_line("a line with Đ and 東京");
  ::testing::internal::GetCapturedStdout();
  log::stop_writing_to_file();
  EXPECT_TRUE(exists_wide(temp.path().native() + L"\\" + USER_NAME_WIDE + L"\\AppData\\Local\\Corvanta\\corvanta.log"));
  EXPECT_EQ(read_file(file), "a line with Đ and 東京\n");
}

// Paths and texts convert both ways without the ANSI code page, and bytes that are
// not UTF-8 become U+FFFD instead of an exception.
TEST(WindowsPaths, ConvertBetweenUtf8AndTheWideNames) {
  EXPECT_EQ(path_from_utf8(USER_NAME).native(), USER_NAME_WIDE);
  EXPECT_EQ(path_to_utf8(fs::path(USER_NAME_WIDE)), USER_NAME);
  EXPECT_EQ(path_from_utf8("a\xff"
                           "b")
                .native(),
            L"a\ufffdb");
  EXPECT_EQ(path_to_utf8(fs::path(std::wstring{L'a', static_cast<wchar_t>(0xD800), L'b'})),
            "a\xef\xbf\xbd"
            "b");
}

}  // namespace
}  // namespace corvanta
