#include "test_support.hpp"

#include <zip.h>
#include <zlib.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "updater/core/system_files.hpp"

namespace corvanta::updater::testing {

void write_zip(const fs::path& file, const std::vector<ZipEntry>& entries) {
  int code = 0;
  zip_t* archive = zip_open(system_files::to_utf8(file).c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  if (archive == nullptr) throw std::runtime_error("zip_open failed");
  for (const auto& entry : entries) {
    zip_int64_t index = -1;
    if (entry.name.ends_with('/')) {
      index = zip_dir_add(archive, entry.name.substr(0, entry.name.size() - 1).c_str(), ZIP_FL_ENC_UTF_8);
    } else {
      // libzip reads the buffer when the archive is closed; copy it so it outlives the loop.
      void* data = entry.content.empty() ? nullptr : std::malloc(entry.content.size());
      if (data != nullptr) std::copy(entry.content.begin(), entry.content.end(), static_cast<char*>(data));
      zip_source_t* source = zip_source_buffer(archive, data, entry.content.size(), data != nullptr ? 1 : 0);
      index = zip_file_add(archive, entry.name.c_str(), source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
      if (index < 0) zip_source_free(source);
      if (index >= 0) zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
    }
    if (index < 0) throw std::runtime_error("cannot add " + entry.name + ": " + zip_strerror(archive));
    // Without a mode the entry looks as if made on Windows: no Unix permissions.
    const zip_uint8_t system = entry.mode ? ZIP_OPSYS_UNIX : ZIP_OPSYS_DOS;
    const zip_uint32_t attributes = entry.mode ? static_cast<zip_uint32_t>(*entry.mode) << 16 : 0;
    if (zip_file_set_external_attributes(archive, static_cast<zip_uint64_t>(index), 0, system, attributes) != 0) {
      throw std::runtime_error("cannot set attributes of " + entry.name);
    }
  }
  if (zip_close(archive) != 0) {
    std::string error = zip_strerror(archive);
    zip_discard(archive);
    throw std::runtime_error("zip_close failed: " + error);
  }
}

std::string read_file(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void write_file(const fs::path& file, const std::string& content) {
  fs::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << content;
}

namespace {

void put(std::string& out, std::uint64_t value, int width) {
  for (int k = 0; k < width; ++k) out.push_back(static_cast<char>((value >> (8 * k)) & 0xFF));
}

}  // namespace

RawEntry stored_entry(std::string name, const std::string& content) {
  RawEntry entry;
  entry.name = std::move(name);
  entry.stored = content;
  entry.size = content.size();
  entry.crc = static_cast<std::uint32_t>(
      ::crc32(0L, reinterpret_cast<const Bytef*>(content.data()), static_cast<uInt>(content.size())));
  return entry;
}

std::string raw_zip(const std::vector<RawEntry>& entries) {
  std::string out;
  std::vector<std::uint64_t> offsets;
  for (const auto& entry : entries) {
    if (entry.same_as) {
      offsets.push_back(offsets.at(*entry.same_as));
      continue;
    }
    offsets.push_back(out.size());
    put(out, 0x04034b50, 4);
    put(out, 20, 2);
    put(out, 0, 2);
    put(out, entry.method, 2);
    put(out, 0, 4);  // time and date
    put(out, entry.crc, 4);
    put(out, entry.stored.size(), 4);
    put(out, entry.size, 4);
    put(out, entry.name.size(), 2);
    put(out, 0, 2);
    out += entry.name;
    out += entry.stored;
  }
  const std::uint64_t directory = out.size();
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const RawEntry& entry = entries[i];
    const RawEntry& data = entry.same_as ? entries[*entry.same_as] : entry;
    std::string extra;
    if (entry.zip64) {
      put(extra, 0x0001, 2);
      put(extra, 24, 2);
      put(extra, entry.size, 8);
      put(extra, data.stored.size(), 8);
      put(extra, offsets[i], 8);
    }
    put(out, 0x02014b50, 4);
    put(out, (3 << 8) | 45, 2);
    put(out, entry.zip64 ? 45 : 20, 2);
    put(out, 0, 2);
    put(out, data.method, 2);
    put(out, 0, 4);
    put(out, data.crc, 4);
    put(out, entry.zip64 ? 0xFFFFFFFF : data.stored.size(), 4);
    put(out, entry.zip64 ? 0xFFFFFFFF : entry.size, 4);
    put(out, entry.name.size(), 2);
    put(out, extra.size(), 2);
    put(out, 0, 2);  // comment
    put(out, 0, 2);  // disk
    put(out, 0, 2);  // internal attributes
    put(out, std::uint64_t{0100644} << 16, 4);
    put(out, entry.zip64 ? 0xFFFFFFFF : offsets[i], 4);
    out += entry.name;
    out += extra;
  }
  const std::uint64_t directory_size = out.size() - directory;
  put(out, 0x06054b50, 4);
  put(out, 0, 4);
  put(out, entries.size(), 2);
  put(out, entries.size(), 2);
  put(out, directory_size, 4);
  put(out, directory, 4);
  put(out, 0, 2);
  return out;
}

}  // namespace corvanta::updater::testing
