#include "client/config/kept_aside.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <sstream>

namespace corvanta {
namespace fs = std::filesystem;

namespace {

std::optional<std::string> read_bytes(const fs::path& file) {
  std::error_code ec;
  if (!fs::is_regular_file(file, ec)) return std::nullopt;
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return bytes;
}

std::string utc_stamp() {
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm parts{};
  gmtime_r(&now, &parts);
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &parts);
  return text;
}

std::string prefix_of(const fs::path& file) { return file.filename().string() + ".bad-"; }

// An earlier kept file with exactly these bytes.
std::optional<fs::path> same_kept_file(const fs::path& file, const std::string& bytes) {
  std::error_code ec;
  const std::string prefix = prefix_of(file);
  for (fs::directory_iterator it(file.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.rfind(prefix, 0) != 0) continue;
    if (read_bytes(it->path()) == bytes) return it->path();
  }
  return std::nullopt;
}

// Writes the copy under a name no file has yet; never replaces one.
KeptAside copy_to_free_name(const fs::path& file, const std::string& bytes) {
  const std::string base = (file.parent_path() / prefix_of(file)).string() + utc_stamp();
  for (int n = 1; n < 1000; ++n) {
    const fs::path target = n == 1 ? fs::path(base) : fs::path(base + "-" + std::to_string(n));
    const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return {std::nullopt, "cannot create " + target.string() + ": " + std::strerror(errno)};
    }
    std::size_t written = 0;
    while (written < bytes.size()) {
      const ssize_t n_written = ::write(fd, bytes.data() + written, bytes.size() - written);
      if (n_written < 0 && errno == EINTR) continue;
      if (n_written <= 0) {
        const int error_number = errno;
        ::close(fd);
        ::unlink(target.c_str());
        return {std::nullopt, "cannot write " + target.string() + ": " + std::strerror(error_number)};
      }
      written += static_cast<std::size_t>(n_written);
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
      ::unlink(target.c_str());
      return {std::nullopt, "cannot write " + target.string() + ": " + std::strerror(errno)};
    }
    return {target, {}};
  }
  return {std::nullopt, "too many kept files next to " + file.string()};
}

// Moves the file under a name nothing has yet.
KeptAside move_to_free_name(const fs::path& file) {
  const std::string base = (file.parent_path() / prefix_of(file)).string() + utc_stamp();
  for (int n = 1; n < 1000; ++n) {
    const fs::path target = n == 1 ? fs::path(base) : fs::path(base + "-" + std::to_string(n));
    if (::renameat2(AT_FDCWD, file.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return {target, {}};
    if (errno == EEXIST) continue;
    return {std::nullopt, "cannot move " + file.string() + " aside: " + std::strerror(errno)};
  }
  return {std::nullopt, "too many kept files next to " + file.string()};
}

}  // namespace

KeptAside keep_aside(const fs::path& file) {
  if (std::optional<std::string> bytes = read_bytes(file)) {
    if (std::optional<fs::path> earlier = same_kept_file(file, *bytes)) return {earlier, {}};
    return copy_to_free_name(file, *bytes);
  }
  return move_to_free_name(file);
}

}  // namespace corvanta
