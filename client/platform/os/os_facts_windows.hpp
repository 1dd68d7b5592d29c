#pragma once
// The facts of the running Windows. Built on Windows only.

#include "client/platform/os/os_facts.hpp"

namespace corvanta::platform {

// Version numbers from ntdll's RtlGetVersion, which reports the real ones:
// GetVersionEx answers 6.2 to every program without a compatibility manifest. The
// architecture is the machine's own (GetNativeSystemInfo), named as Windows names it
// ("AMD64", "ARM64", "x86").
class WindowsOsFacts final : public OsFacts {
 public:
  WindowsOsFacts();

  std::string system_name() const override;
  std::string release() const override;
  std::optional<WindowsVersion> windows_version() const override;
  std::string mac_product_version() const override;
  std::optional<OsReleaseEntries> os_release() const override;
  std::string machine() const override;
  std::string platform_description() const override;

 private:
  std::optional<WindowsVersion> version_;
  std::string machine_;
};

}  // namespace corvanta::platform
