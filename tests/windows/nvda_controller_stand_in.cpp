// A stand-in for NVDA's controller client, for the Wine stage only (NVDA does not run
// under Wine): a DLL of the same name with the same four functions, which behaves as
// the real client does while NVDA runs (every call answers 0) and records each call.
//   CORVANTA_NVDA_STAND_IN_LOG      file to which every call is appended as one line of
//                                   UTF-16LE text, "FUNCTION\tTEXT\n" (the text exactly
//                                   as the caller passed it; no tab for the calls
//                                   without text)
//   CORVANTA_NVDA_STAND_IN_ABSENT   while a file of this name exists, every call answers
//                                   as the real client does when NVDA is not running
//                                   (an RPC error), and is recorded all the same
// Never installed, never shipped: it is built into build-windows/wine/nvda-stand-in/.
#include <windows.h>

#include <string>

namespace {

std::wstring environment(const wchar_t* name) {
  std::wstring value(32768, L'\0');
  const DWORD length = ::GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size()));
  value.resize(length < value.size() ? length : 0);
  return value;
}

void record(const wchar_t* function, const wchar_t* text) {
  const std::wstring log = environment(L"CORVANTA_NVDA_STAND_IN_LOG");
  if (log.empty()) return;
  std::wstring line = function;
  if (text != nullptr) line += std::wstring(L"\t") + text;
  line += L"\n";
  HANDLE file = ::CreateFileW(log.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  ::WriteFile(file, line.data(), static_cast<DWORD>(line.size() * sizeof(wchar_t)), &written, nullptr);
  ::CloseHandle(file);
}

unsigned long answer() {
  const std::wstring absent = environment(L"CORVANTA_NVDA_STAND_IN_ABSENT");
  if (!absent.empty() && ::GetFileAttributesW(absent.c_str()) != INVALID_FILE_ATTRIBUTES)
    return RPC_S_SERVER_UNAVAILABLE;
  return 0;
}

}  // namespace

extern "C" {

__declspec(dllexport) unsigned long __stdcall nvdaController_testIfRunning() {
  record(L"testIfRunning", nullptr);
  return answer();
}

__declspec(dllexport) unsigned long __stdcall nvdaController_speakText(const wchar_t* text) {
  record(L"speakText", text);
  return answer();
}

__declspec(dllexport) unsigned long __stdcall nvdaController_cancelSpeech() {
  record(L"cancelSpeech", nullptr);
  return answer();
}

__declspec(dllexport) unsigned long __stdcall nvdaController_brailleMessage(const wchar_t* message) {
  record(L"brailleMessage", message);
  return answer();
}

}  // extern "C"
