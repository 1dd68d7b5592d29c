#include "locale_folder.hpp"

#include <unistd.h>

#include <atomic>
#include <fstream>

namespace corvanta::testing {

LocaleFolder::LocaleFolder() {
  static std::atomic<int> serial{0};
  path_ = std::filesystem::temp_directory_path() /
          ("corvanta-locales-" + std::to_string(getpid()) + "-" + std::to_string(serial++));
  std::filesystem::create_directories(path_);
}

LocaleFolder::~LocaleFolder() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

void LocaleFolder::write(const std::string& code, const std::string& ftl) const {
  std::filesystem::create_directories(path_ / code);
  std::ofstream(path_ / code / "client.ftl", std::ios::binary | std::ios::trunc) << ftl;
}

void LocaleFolder::remove(const std::string& code) const { std::filesystem::remove_all(path_ / code); }

}  // namespace corvanta::testing
