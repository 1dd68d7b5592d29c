#pragma once
// What the operating system says about itself: its name and release, the Windows
// and macOS version numbers, the Linux os-release entries, the machine architecture
// and a one-line description. Client identification reads these through the OsFacts
// interface so that every rule can be checked with facts of another machine.
// No wxWidgets here.
// Thread: implementations are immutable after construction; callable from any thread.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvanta::platform {

struct WindowsVersion {
  int major = 0;
  int minor = 0;
  int build = 0;
};

using OsReleaseEntries = std::map<std::string, std::string>;

class OsFacts {
 public:
  virtual ~OsFacts() = default;

  // "Windows", "Darwin", "Linux" or another name, as the system reports it; empty
  // when it cannot be read.
  virtual std::string system_name() const = 0;
  // The kernel or system release text ("10", "6.1", "6.1.0-18-amd64"); may be empty.
  virtual std::string release() const = 0;
  // The running Windows' version numbers; absent elsewhere or when unreadable.
  virtual std::optional<WindowsVersion> windows_version() const = 0;
  // The macOS product version ("14.2.1"); empty elsewhere.
  virtual std::string mac_product_version() const = 0;
  // The os-release entries of a Linux system; absent when no file can be read.
  virtual std::optional<OsReleaseEntries> os_release() const = 0;
  // The machine architecture as the system reports it ("x86_64", "AMD64", "arm64").
  virtual std::string machine() const = 0;
  // One line naming the system and its release, e.g. "Linux 6.1.0-18-amd64".
  virtual std::string platform_description() const = 0;
};

// The facts of the machine this program runs on (os_facts_linux.hpp, os_facts_windows.hpp).
const OsFacts& system_os_facts();

// Reads os-release text: KEY=value lines, values optionally in single or double
// quotes (backslash escapes inside double quotes), '#' comment lines and blank lines
// ignored, malformed lines skipped.
OsReleaseEntries parse_os_release(std::string_view text);

// The entries of the first of these os-release files that can be read; absent when none can.
std::optional<OsReleaseEntries> read_os_release(const std::vector<std::string>& paths);

// The release a Windows version is known by ("10" for every 10.0 build, "8.1", "7",
// "Vista", "XP"), else its major and minor numbers joined by ".": what the system
// calls its release, as opposed to the version numbers.
std::string windows_release_name(const WindowsVersion& version);

}  // namespace corvanta::platform
