#include "updater/core/zip_archive.hpp"

#include <unistd.h>
#include <zip.h>

#include <array>
#include <cerrno>

#include "updater/core/text_paths.hpp"
#include "updater/core/update_error.hpp"

namespace corvanta::updater {
namespace {

struct ZipFileCloser {
  void operator()(zip_file_t* file) const { zip_fclose(file); }
};

std::string archive_error(zip_t* archive) { return zip_error_strerror(zip_get_error(archive)); }

}  // namespace

void ZipArchive::Closer::operator()(zip* archive) const { zip_discard(archive); }

ZipArchive::ZipArchive(const std::filesystem::path& file) {
  int code = 0;
  // Opened as common archivers open a zip: from its central directory, without
  // libzip's strict comparison of every local header with it, which refuses valid
  // packages (bsdtar's, or Info-ZIP's written to a pipe with data descriptors). A
  // damaged entry still fails when it is read: its data or its checksum is wrong.
  // libzip takes the name as UTF-8 on every system.
  zip_t* raw = zip_open(path_to_utf8(file).c_str(), ZIP_RDONLY, &code);
  if (raw == nullptr) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    throw UpdateError(text + ": " + path_to_utf8(file));
  }
  archive_.reset(raw);
  const zip_int64_t count = zip_get_num_entries(raw, 0);
  names_.reserve(static_cast<std::size_t>(count));
  for (zip_int64_t i = 0; i < count; ++i) {
    const char* name = zip_get_name(raw, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_GUESS);
    if (name == nullptr) throw UpdateError(archive_error(raw) + ": " + path_to_utf8(file));
    names_.emplace_back(name);
  }
}

std::optional<mode_t> ZipArchive::unix_mode(std::size_t index) const {
  zip_uint8_t opsys = 0;
  zip_uint32_t attributes = 0;
  if (zip_file_get_external_attributes(archive_.get(), index, 0, &opsys, &attributes) != 0) return std::nullopt;
  if (opsys != ZIP_OPSYS_UNIX) return std::nullopt;
  return static_cast<mode_t>(attributes >> 16);
}

bool ZipArchive::is_symlink(std::size_t index) const {
  const auto mode = unix_mode(index);
  // The archive's own Unix file type bits, whatever system reads them.
  constexpr mode_t FILE_TYPE_BITS = 0170000;
  constexpr mode_t SYMBOLIC_LINK = 0120000;
  return mode && (*mode & FILE_TYPE_BITS) == SYMBOLIC_LINK;
}

std::optional<mode_t> ZipArchive::unix_permissions(std::size_t index) const {
  const auto mode = unix_mode(index);
  if (!mode || (*mode & 0777) == 0) return std::nullopt;
  return static_cast<mode_t>(*mode & 0777);
}

void ZipArchive::copy_to(std::size_t index, int fd, const std::filesystem::path& shown_as) const {
  std::unique_ptr<zip_file_t, ZipFileCloser> entry(zip_fopen_index(archive_.get(), index, 0));
  if (!entry) throw UpdateError(archive_error(archive_.get()) + ": " + names_[index]);
  std::array<char, 65536> buffer{};
  for (;;) {
    const zip_int64_t got = zip_fread(entry.get(), buffer.data(), buffer.size());
    if (got < 0) throw UpdateError(zip_error_strerror(zip_file_get_error(entry.get())) + std::string(": ") + names_[index]);
    if (got == 0) break;
    const char* data = buffer.data();
    auto left = static_cast<std::size_t>(got);
    while (left > 0) {
      const ssize_t written = ::write(fd, data, left);
      if (written < 0) {
        if (errno == EINTR) continue;
        throw_system_error("Cannot write", shown_as, errno);
      }
      data += written;
      left -= static_cast<std::size_t>(written);
    }
  }
}

}  // namespace corvanta::updater
