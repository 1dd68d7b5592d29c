#pragma once
// Helpers for the update tests: a temporary folder, machine facts of any kind, and a
// real HTTPS server on loopback with certificates made for the test.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "client/platform/os/os_facts.hpp"
#include "tests/support/temp_folder.hpp"

namespace corvanta::updates::testing {

namespace fs = std::filesystem;

using TempFolder = ::corvanta::testing::support::TempFolder;

// Facts of a machine whose system name is given ("Windows", "Linux", "Darwin").
class FixedOsFacts final : public platform::OsFacts {
 public:
  explicit FixedOsFacts(std::string system) : system_(std::move(system)) {}
  std::string system_name() const override { return system_; }
  std::string release() const override { return "10"; }
  std::optional<platform::WindowsVersion> windows_version() const override { return std::nullopt; }
  std::string mac_product_version() const override { return {}; }
  std::optional<platform::OsReleaseEntries> os_release() const override { return std::nullopt; }
  std::string machine() const override { return "x86_64"; }
  std::string platform_description() const override { return system_; }

 private:
  std::string system_;
};

using ::corvanta::testing::support::read_file;
using ::corvanta::testing::support::write_file;
// The bytes the test server sends for a body of n bytes.
std::string server_pattern(std::size_t n);

// Runs a program (no shell) and waits for it; returns its exit status, -1 on failure.
int run_program(const std::vector<std::string>& argv);

// tests/updates/https_server.py, started for the test, with a self-signed certificate
// for 127.0.0.1/localhost on one port and one for another host on the other. Both
// certificates are in ca_bundle(), so only the host name check tells them apart.
class HttpsTestServer {
 public:
  HttpsTestServer();
  ~HttpsTestServer();
  HttpsTestServer(const HttpsTestServer&) = delete;
  HttpsTestServer& operator=(const HttpsTestServer&) = delete;

  bool ready() const { return good_port_ != 0; }
  std::string url(const std::string& path) const;             // https://127.0.0.1:<good>/path
  std::string other_host_url(const std::string& path) const;  // https://127.0.0.1:<other>/path
  std::string plain_url(const std::string& path) const;       // http://127.0.0.1:<plain>/path
  const fs::path& ca_bundle() const { return ca_bundle_; }

 private:
  TempFolder folder_;
  fs::path ca_bundle_;
  int stdin_fd_ = -1;
  long pid_ = 0;
  int good_port_ = 0;
  int other_port_ = 0;
  int plain_port_ = 0;
};

// Waits (a safety net, not a measure of speed) until `path` exists and is not empty.
bool wait_for_file(const fs::path& path);

}  // namespace corvanta::updates::testing
