#pragma once
// Where each entry of a zip archive lies in the file, read from the central directory
// and the local headers by our own reader, independently of the zip library. An
// archive whose entries share bytes (one local header or compressed stream claimed by
// several entries, the trick that makes a small archive expand without bound), or
// whose entries reach past the central directory, is refused before anything is
// unpacked. Pure reading; one thread.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace corvanta::updater {

struct ZipEntrySpan {
  std::string name;
  std::uint64_t header_offset = 0;    // the local header's first byte
  std::uint64_t data_end = 0;         // one past the last compressed byte
  std::uint64_t compressed_size = 0;  // as the central directory says
  std::uint64_t size = 0;             // uncompressed, as the central directory says
};

struct ZipLayout {
  std::uint64_t file_size = 0;
  std::uint64_t directory_offset = 0;
  std::vector<ZipEntrySpan> entries;  // in central directory order
};

// Central directories larger than this are refused: a real package's names take a
// few hundred kilobytes.
inline constexpr std::uint64_t MAX_CENTRAL_DIRECTORY_BYTES = std::uint64_t{64} << 20;

// Reads the layout and checks it: every local header where the directory says, every
// entry's bytes inside the file and before the directory, no two entries sharing a
// byte. Throws UpdateError naming what is wrong.
ZipLayout read_zip_layout(const std::filesystem::path& file);

// The same from bytes in memory (the fuzz target and tests use it).
ZipLayout read_zip_layout(const std::string& bytes);

}  // namespace corvanta::updater
