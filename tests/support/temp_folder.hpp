#pragma once
// What every test folder needs from the file system: a fresh temporary folder removed
// with everything in it, and whole-file reads and writes. Header-only.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <string_view>

namespace corvanta::testing::support {

class TempFolder {
 public:
  // A new folder named PREFIX.XXXXXX (random letters) under the temporary folder
  // ($TMPDIR or /tmp; %TEMP% on Windows). The prefix is ASCII; the temporary folder
  // itself may have any name (a user name with "Đ" on Windows), so no narrow
  // conversion of it is made.
  explicit TempFolder(std::string_view prefix = "corvanta-test") {
    const std::filesystem::path base = std::filesystem::temp_directory_path();
    std::random_device random;
    static constexpr char LETTERS[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
      std::string name(prefix);
      name += '.';
      for (int i = 0; i < 6; ++i) name += LETTERS[random() % (sizeof LETTERS - 1)];
      std::error_code error;
      if (std::filesystem::create_directory(base / name, error)) {
        std::filesystem::permissions(base / name, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::replace, error);
        path_ = base / name;
        return;
      }
      if (error) std::abort();
    }
    std::abort();
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }
  std::filesystem::path operator/(const char* name) const { return path_ / name; }
  std::filesystem::path operator/(const std::filesystem::path& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// The whole file; empty when it cannot be read.
inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Writes `content` as the whole file, making its folders first.
inline void write_file(const std::filesystem::path& path, const std::string& content) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

}  // namespace corvanta::testing::support
