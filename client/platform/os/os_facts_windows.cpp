#include "client/platform/os/os_facts_windows.hpp"

#include "client/core/windows_text.hpp"

#include <windows.h>

#include <cstring>

namespace corvanta::platform {
namespace {

// ntdll's RtlGetVersion, declared here: it is not in the import libraries' headers
// for user programs.
using RtlGetVersionFunction = LONG(WINAPI*)(OSVERSIONINFOW*);

std::optional<WindowsVersion> read_version() {
  HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  if (ntdll == nullptr) return std::nullopt;
  const FARPROC found = ::GetProcAddress(ntdll, "RtlGetVersion");
  if (found == nullptr) return std::nullopt;
  RtlGetVersionFunction get_version = nullptr;
  static_assert(sizeof get_version == sizeof found);
  std::memcpy(&get_version, &found, sizeof get_version);
  OSVERSIONINFOW info{};
  info.dwOSVersionInfoSize = sizeof info;
  if (get_version(&info) != 0) return std::nullopt;
  return WindowsVersion{static_cast<int>(info.dwMajorVersion), static_cast<int>(info.dwMinorVersion),
                        static_cast<int>(info.dwBuildNumber)};
}

std::string read_machine() {
  SYSTEM_INFO info{};
  ::GetNativeSystemInfo(&info);
  switch (info.wProcessorArchitecture) {
    case PROCESSOR_ARCHITECTURE_AMD64:
      return "AMD64";
    case PROCESSOR_ARCHITECTURE_ARM64:
      return "ARM64";
    case PROCESSOR_ARCHITECTURE_INTEL:
      return "x86";
    case PROCESSOR_ARCHITECTURE_ARM:
      return "ARM";
    case PROCESSOR_ARCHITECTURE_IA64:
      return "IA64";
    default:
      break;
  }
  // An architecture newer than this program: the name the system gives its processes.
  return windows::environment_variable(L"PROCESSOR_ARCHITECTURE");
}

}  // namespace

WindowsOsFacts::WindowsOsFacts() : version_(read_version()), machine_(read_machine()) {}

std::string WindowsOsFacts::system_name() const { return "Windows"; }

std::string WindowsOsFacts::release() const { return version_ ? windows_release_name(*version_) : std::string(); }

std::optional<WindowsVersion> WindowsOsFacts::windows_version() const { return version_; }

std::string WindowsOsFacts::mac_product_version() const { return {}; }

std::optional<OsReleaseEntries> WindowsOsFacts::os_release() const { return std::nullopt; }

std::string WindowsOsFacts::machine() const { return machine_; }

std::string WindowsOsFacts::platform_description() const {
  const std::string text = release();
  return text.empty() ? std::string("Windows") : "Windows " + text;
}

const OsFacts& system_os_facts() {
  static const WindowsOsFacts facts;
  return facts;
}

}  // namespace corvanta::platform
