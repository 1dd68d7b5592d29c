// JAWS through its automation object, under Wine, where JAWS cannot run: the stand-in
// object of the Wine stage (tests/windows/jaws_api_stand_in.cpp) is registered under
// JAWS's ProgID while a test runs, and a window of JAWS's class stands for the running
// JAWS.
#include "client/core/utf8_path.hpp"
#include "client/core/windows_text.hpp"
#include "client/platform/speech/windows_speech_back_ends.hpp"

#include "tests/support/environment.hpp"
#include "tests/support/temp_folder.hpp"

#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <filesystem>
#include <string>

namespace corvanta {
namespace {

using testing::support::TempFolder;

constexpr wchar_t STAND_IN_CLSID[] = L"{1853117b-b30e-4185-ab64-dc3ffe8284a1}";
constexpr wchar_t PROGID_KEY[] = L"FreedomSci.JawsApi";

std::wstring class_key() { return std::wstring(L"CLSID\\") + STAND_IN_CLSID; }

void set_value(const std::wstring& key, const wchar_t* name, const std::wstring& value) {
  const LSTATUS status = ::RegSetKeyValueW(HKEY_CLASSES_ROOT, key.c_str(), name, REG_SZ, value.c_str(),
                                           static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
  ASSERT_EQ(status, ERROR_SUCCESS) << windows::narrow(key);
}

// The stand-in, registered as JAWS's automation object while it lives (through the
// merged classes key: for the user on Windows, in the prefix's machine part under
// Wine, whose merged view does not read the user's part).
class JawsRegistration {
 public:
  JawsRegistration() {
    set_value(std::wstring(PROGID_KEY) + L"\\CLSID", nullptr, STAND_IN_CLSID);
    set_value(class_key() + L"\\InprocServer32", nullptr, path_from_utf8(CORVANTA_JAWS_STAND_IN).native());
    set_value(class_key() + L"\\InprocServer32", L"ThreadingModel", L"Both");
  }
  ~JawsRegistration() {
    ::RegDeleteTreeW(HKEY_CLASSES_ROOT, PROGID_KEY);
    ::RegDeleteTreeW(HKEY_CLASSES_ROOT, class_key().c_str());
  }
  JawsRegistration(const JawsRegistration&) = delete;
  JawsRegistration& operator=(const JawsRegistration&) = delete;
};

// JAWS's main window, which is how a program tells that JAWS runs.
class RunningJaws {
 public:
  RunningJaws() {
    WNDCLASSW kind{};
    kind.lpfnWndProc = ::DefWindowProcW;
    kind.hInstance = ::GetModuleHandleW(nullptr);
    kind.lpszClassName = L"JFWUI2";
    ::RegisterClassW(&kind);
    window_ = ::CreateWindowExW(0, L"JFWUI2", L"JAWS", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr,
                                ::GetModuleHandleW(nullptr), nullptr);
  }
  ~RunningJaws() { stop(); }
  RunningJaws(const RunningJaws&) = delete;
  RunningJaws& operator=(const RunningJaws&) = delete;
  bool started() const { return window_ != nullptr; }
  void stop() {
    if (window_ != nullptr) ::DestroyWindow(window_);
    window_ = nullptr;
  }

 private:
  HWND window_ = nullptr;
};

// The stand-in's record as UTF-8 text, one call per line.
std::string jaws_record(const std::filesystem::path& file) {
  const std::string bytes = testing::support::read_file(file);
  std::wstring text(bytes.size() / sizeof(wchar_t), L'\0');
  bytes.copy(reinterpret_cast<char*>(text.data()), text.size() * sizeof(wchar_t));  // NOLINT: UTF-16 units
  return windows::narrow(text);
}

class JawsStandIn : public ::testing::Test {
 protected:
  void SetUp() override { testing::support::set_environment("CORVANTA_JAWS_STAND_IN_LOG", path_to_utf8(record_)); }
  void TearDown() override { testing::support::unset_environment("CORVANTA_JAWS_STAND_IN_LOG"); }

  windows::ComApartment apartment_;
  TempFolder temp_;
  const std::filesystem::path record_ = temp_ / path_from_utf8("jaws Đà Lạt 東京.txt");
};

TEST_F(JawsStandIn, WithoutJawsInstalledThereIsNoBackEnd) {
  std::string why;
  EXPECT_EQ(windows::make_jaws_speech(why), nullptr);
  EXPECT_NE(why.find("JAWS is not installed"), std::string::npos) << why;
}

TEST_F(JawsStandIn, LinesGoToSayStringWithFlushForAnInterruptionWhileJawsRuns) {
  JawsRegistration registered;
  std::string why;
  auto jaws = windows::make_jaws_speech(why);
  ASSERT_TRUE(jaws) << why;
  EXPECT_FALSE(jaws->present()) << "installed but not running";
  RunningJaws running;
  ASSERT_TRUE(running.started());
  EXPECT_TRUE(jaws->present());
  EXPECT_TRUE(jaws->speak("Welcome to Đà Lạt", false, why)) << why;
  EXPECT_TRUE(jaws->speak("café", true, why)) << why;
  EXPECT_TRUE(jaws->stop(why)) << why;
  running.stop();
  EXPECT_FALSE(jaws->speak("after JAWS ended", false, why));
  EXPECT_NE(why.find("SayString"), std::string::npos) << why;
  EXPECT_EQ(jaws_record(record_),
            "SayString\tWelcome to Đà Lạt\t0\n"
            "SayString\tcafé\t1\n"
            "StopSpeech\n"
            "SayString\tafter JAWS ended\t0\n");
}

// The client's own order of back ends, with no NVDA beside the program: JAWS takes the
// lines while it runs; once it has ended, the next look finds it again when it is back.
TEST_F(JawsStandIn, JawsComesAfterAMissingNvdaAndIsFoundAgainWhenItReturns) {
  JawsRegistration registered;
  TempFolder program_folder;  // no controller client in it
  auto now = std::chrono::steady_clock::now();
  SpeechBackEndChooserOptions options;
  options.now = [&] { return now; };
  SpeechBackEndChooser chooser(windows::speech_back_end_candidates(program_folder.path()), options);
  auto running = std::make_unique<RunningJaws>();
  chooser.speak("first", false);
  EXPECT_EQ(chooser.current_name(), "JAWS");
  running.reset();               // JAWS ends
  chooser.speak("lost", false);  // JAWS says it did not speak; SAPI cannot under Wine
  EXPECT_EQ(chooser.current_name(), "");
  running = std::make_unique<RunningJaws>();
  now += options.look_again_after;
  chooser.speak("back", true);
  EXPECT_EQ(chooser.current_name(), "JAWS");
  EXPECT_EQ(jaws_record(record_), "SayString\tfirst\t0\nSayString\tlost\t0\nSayString\tback\t1\n");
}

}  // namespace
}  // namespace corvanta
