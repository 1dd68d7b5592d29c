#include "test_support.hpp"

#include "updater/core/text_paths.hpp"

#include <zip.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace corvanta::updater::testing {

void write_zip(const fs::path& file, const std::vector<ZipEntry>& entries) {
  int code = 0;
  zip_t* archive = zip_open(path_to_utf8(file).c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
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

}  // namespace corvanta::updater::testing
