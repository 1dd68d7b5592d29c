// A stand-in updater for the client's Windows launch tests: writes the words Windows'
// own command-line rules give it (its program name first), one per line, as UTF-8, to
// "arguments.txt" in the folder it was started in.
#include <windows.h>
#include <shellapi.h>

#include <fstream>
#include <string>

namespace {

std::string utf8(const wchar_t* text) {
  const int length = static_cast<int>(std::wstring(text).size());
  std::string out(static_cast<std::size_t>(length) * 4 + 1, '\0');
  const int bytes =
      ::WideCharToMultiByte(CP_UTF8, 0, text, length, out.data(), static_cast<int>(out.size()), nullptr, nullptr);
  out.resize(static_cast<std::size_t>(bytes));
  return out;
}

}  // namespace

int main() {
  int count = 0;
  wchar_t** words = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (words == nullptr) return 1;
  {
    std::ofstream record(L"arguments.txt.part", std::ios::binary);
    for (int i = 0; i < count; ++i) record << utf8(words[i]) << '\n';
  }
  ::LocalFree(words);
  ::MoveFileExW(L"arguments.txt.part", L"arguments.txt", MOVEFILE_REPLACE_EXISTING);
  return 0;
}
