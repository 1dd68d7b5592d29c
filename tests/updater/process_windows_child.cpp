// A stand-in program for the updater's Windows tests. Without arguments it is the
// client the updater starts: it writes the folder it was started in to "started.txt"
// there. With "--sleep MS" it is a client that takes its time to end.
#include <windows.h>

#include <fstream>
#include <string>

int wmain(int argc, wchar_t** argv) {
  if (argc == 3 && std::wstring(argv[1]) == L"--sleep") {
    ::Sleep(static_cast<DWORD>(std::stoul(argv[2])));
    return 0;
  }
  wchar_t folder[4096];
  const DWORD length = ::GetCurrentDirectoryW(4096, folder);
  char utf8[16384];
  const int bytes =
      ::WideCharToMultiByte(CP_UTF8, 0, folder, static_cast<int>(length), utf8, sizeof utf8, nullptr, nullptr);
  std::ofstream(L"started.txt.part", std::ios::binary).write(utf8, bytes);
  ::MoveFileExW(L"started.txt.part", L"started.txt", MOVEFILE_REPLACE_EXISTING);
  return 0;
}
