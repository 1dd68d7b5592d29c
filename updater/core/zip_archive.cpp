#include "updater/core/zip_archive.hpp"

#include <zip.h>

#include <algorithm>
#include <array>

#include "updater/core/system_files.hpp"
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
  // libzip takes UTF-8 names on every system.
  zip_t* raw = zip_open(system_files::to_utf8(file).c_str(), ZIP_RDONLY, &code);
  if (raw == nullptr) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    throw UpdateError(text + ": " + system_files::to_utf8(file));
  }
  archive_.reset(raw);
  const zip_int64_t count = zip_get_num_entries(raw, 0);
  names_.reserve(static_cast<std::size_t>(count));
  for (zip_int64_t i = 0; i < count; ++i) {
    const char* name = zip_get_name(raw, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_GUESS);
    if (name == nullptr) throw UpdateError(archive_error(raw) + ": " + system_files::to_utf8(file));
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

ZipArchive::EntryFacts ZipArchive::facts(std::size_t index) const {
  zip_stat_t stat;
  zip_stat_init(&stat);
  if (zip_stat_index(archive_.get(), index, 0, &stat) != 0) {
    throw UpdateError(archive_error(archive_.get()) + ": " + names_[index]);
  }
  if ((stat.valid & ZIP_STAT_SIZE) == 0 || (stat.valid & ZIP_STAT_COMP_SIZE) == 0) {
    throw UpdateError("The package does not tell the size of " + names_[index]);
  }
  return {stat.size, stat.comp_size};
}

void ZipArchive::read(std::size_t index, const std::function<void(const char*, std::size_t)>& sink) const {
  const std::uint64_t declared = facts(index).size;
  std::unique_ptr<zip_file_t, ZipFileCloser> entry(zip_fopen_index(archive_.get(), index, 0));
  if (!entry) throw UpdateError(archive_error(archive_.get()) + ": " + names_[index]);
  std::array<char, 65536> buffer{};
  std::uint64_t total = 0;
  for (;;) {
    // One byte more than is left, so that an entry holding more than it declares is
    // caught at once rather than read on.
    const std::uint64_t left = declared - total;
    const std::size_t ask = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), left + 1));
    const zip_int64_t got = zip_fread(entry.get(), buffer.data(), ask);
    if (got < 0)
      throw UpdateError(zip_error_strerror(zip_file_get_error(entry.get())) + std::string(": ") + names_[index]);
    if (got == 0) break;
    if (static_cast<std::uint64_t>(got) > left) {
      throw UpdateError("The package is damaged: " + names_[index] + " holds more than the " +
                        std::to_string(declared) + " bytes it declares");
    }
    total += static_cast<std::uint64_t>(got);
    sink(buffer.data(), static_cast<std::size_t>(got));
  }
  if (total != declared) {
    throw UpdateError("The package is damaged: " + names_[index] + " holds " + std::to_string(total) +
                      " bytes, not the " + std::to_string(declared) + " it declares");
  }
}

}  // namespace corvanta::updater
