#include "client/platform/os/os_facts_linux.hpp"

#include <sys/utsname.h>

namespace corvanta::platform {
namespace {

struct Uname {
  std::string sysname;
  std::string release;
  std::string machine;
};

Uname read_uname() {
  struct utsname info {};
  if (uname(&info) != 0) return {};
  return {info.sysname, info.release, info.machine};
}

}  // namespace

LinuxOsFacts::LinuxOsFacts() : LinuxOsFacts({"/etc/os-release", "/usr/lib/os-release"}) {}

LinuxOsFacts::LinuxOsFacts(std::vector<std::string> os_release_paths)
    : os_release_paths_(std::move(os_release_paths)) {}

std::string LinuxOsFacts::system_name() const { return read_uname().sysname; }

std::string LinuxOsFacts::release() const { return read_uname().release; }

std::optional<WindowsVersion> LinuxOsFacts::windows_version() const { return std::nullopt; }

std::string LinuxOsFacts::mac_product_version() const { return {}; }

std::optional<OsReleaseEntries> LinuxOsFacts::os_release() const { return read_os_release(os_release_paths_); }

std::string LinuxOsFacts::machine() const { return read_uname().machine; }

std::string LinuxOsFacts::platform_description() const {
  const Uname u = read_uname();
  if (u.release.empty()) return u.sysname;
  if (u.sysname.empty()) return u.release;
  return u.sysname + " " + u.release;
}

const OsFacts& system_os_facts() {
  static const LinuxOsFacts facts;
  return facts;
}

}  // namespace corvanta::platform
