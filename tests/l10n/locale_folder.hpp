#pragma once
// A temporary locales folder for tests: one client.ftl per locale code.
#include <filesystem>
#include <string>

namespace corvanta::testing {

class LocaleFolder {
 public:
  LocaleFolder();
  ~LocaleFolder();
  LocaleFolder(const LocaleFolder&) = delete;
  LocaleFolder& operator=(const LocaleFolder&) = delete;

  void write(const std::string& code, const std::string& ftl) const;
  void remove(const std::string& code) const;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace corvanta::testing
