// Reads arbitrary bytes as a zip's layout, as the updater does before it unpacks: it
// either refuses them or gives entries that lie inside the file, before the central
// directory, one after the other without sharing a byte.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "updater/core/update_error.hpp"
#include "updater/core/zip_layout.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace corvanta::updater;
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  ZipLayout layout;
  try {
    layout = read_zip_layout(bytes);
  } catch (const UpdateError&) {
    return 0;
  }
  if (layout.file_size != size || layout.directory_offset > size) __builtin_trap();
  auto spans = layout.entries;
  std::sort(spans.begin(), spans.end(), [](const auto& a, const auto& b) { return a.header_offset < b.header_offset; });
  std::uint64_t previous_end = 0;
  for (const auto& span : spans) {
    if (span.header_offset < previous_end || span.data_end > layout.directory_offset) __builtin_trap();
    if (span.data_end < span.header_offset + span.compressed_size) __builtin_trap();
    previous_end = span.data_end;
  }
  return 0;
}
