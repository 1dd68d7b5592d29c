#pragma once
// The facts of a Linux machine. Built on Linux only.

#include "client/platform/os/os_facts.hpp"

namespace corvanta::platform {

// Facts of a Linux (or other POSIX) machine from uname() and the os-release files,
// tried in the order given; the first that can be read wins.
class LinuxOsFacts final : public OsFacts {
 public:
  LinuxOsFacts();
  explicit LinuxOsFacts(std::vector<std::string> os_release_paths);

  std::string system_name() const override;
  std::string release() const override;
  std::optional<WindowsVersion> windows_version() const override;
  std::string mac_product_version() const override;
  std::optional<OsReleaseEntries> os_release() const override;
  std::string machine() const override;
  std::string platform_description() const override;

 private:
  std::vector<std::string> os_release_paths_;
};

}  // namespace corvanta::platform
