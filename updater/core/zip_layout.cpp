#include "updater/core/zip_layout.hpp"

#include <algorithm>
#include <fstream>
#include <numeric>
#include <optional>

#include "updater/core/system_files.hpp"
#include "updater/core/update_error.hpp"

namespace corvanta::updater {
namespace {

constexpr std::uint32_t LOCAL_HEADER_SIGNATURE = 0x04034b50;
constexpr std::uint32_t CENTRAL_HEADER_SIGNATURE = 0x02014b50;
constexpr std::uint32_t END_SIGNATURE = 0x06054b50;
constexpr std::uint32_t ZIP64_END_SIGNATURE = 0x06064b50;
constexpr std::uint32_t ZIP64_LOCATOR_SIGNATURE = 0x07064b50;
constexpr std::uint16_t ZIP64_EXTRA_ID = 0x0001;

constexpr std::size_t END_SIZE = 22;
constexpr std::size_t ZIP64_LOCATOR_SIZE = 20;
constexpr std::size_t ZIP64_END_SIZE = 56;
constexpr std::size_t CENTRAL_HEADER_SIZE = 46;
constexpr std::size_t LOCAL_HEADER_SIZE = 30;
constexpr std::size_t MAX_COMMENT = 0xFFFF;

[[noreturn]] void refuse(const std::string& why) { throw UpdateError("The package is damaged: " + why); }

// Random access to the archive's bytes.
class Bytes {
 public:
  virtual ~Bytes() = default;
  virtual std::uint64_t size() const = 0;
  // Exactly `count` bytes at `offset`; refuses when they are not all there.
  virtual std::string read(std::uint64_t offset, std::size_t count) = 0;
};

class MemoryBytes final : public Bytes {
 public:
  explicit MemoryBytes(const std::string& bytes) : bytes_(bytes) {}
  std::uint64_t size() const override { return bytes_.size(); }
  std::string read(std::uint64_t offset, std::size_t count) override {
    if (offset > bytes_.size() || count > bytes_.size() - offset) refuse("it ends too early");
    return bytes_.substr(static_cast<std::size_t>(offset), count);
  }

 private:
  const std::string& bytes_;
};

class FileBytes final : public Bytes {
 public:
  explicit FileBytes(const std::filesystem::path& file) : in_(file, std::ios::binary) {
    if (!in_) throw UpdateError("Cannot read " + system_files::to_utf8(file));
    in_.seekg(0, std::ios::end);
    size_ = static_cast<std::uint64_t>(in_.tellg());
  }
  std::uint64_t size() const override { return size_; }
  std::string read(std::uint64_t offset, std::size_t count) override {
    if (offset > size_ || count > size_ - offset) refuse("it ends too early");
    std::string out(count, '\0');
    in_.clear();
    in_.seekg(static_cast<std::streamoff>(offset));
    in_.read(out.data(), static_cast<std::streamsize>(count));
    if (static_cast<std::size_t>(in_.gcount()) != count) refuse("it cannot be read to its end");
    return out;
  }

 private:
  std::ifstream in_;
  std::uint64_t size_ = 0;
};

// Little-endian fields of a record read into memory.
class Fields {
 public:
  Fields(const std::string& bytes, std::size_t at) : bytes_(bytes), at_(at) {}
  std::uint64_t take(std::size_t width) {
    if (at_ + width > bytes_.size()) refuse("a record ends too early");
    std::uint64_t value = 0;
    for (std::size_t k = 0; k < width; ++k) {
      value |= static_cast<std::uint64_t>(static_cast<unsigned char>(bytes_[at_ + k])) << (8 * k);
    }
    at_ += width;
    return value;
  }
  std::uint16_t u16() { return static_cast<std::uint16_t>(take(2)); }
  std::uint32_t u32() { return static_cast<std::uint32_t>(take(4)); }
  std::uint64_t u64() { return take(8); }
  void skip(std::size_t width) {
    if (at_ + width > bytes_.size()) refuse("a record ends too early");
    at_ += width;
  }
  std::string text(std::size_t length) {
    if (at_ + length > bytes_.size()) refuse("a record ends too early");
    std::string out = bytes_.substr(at_, length);
    at_ += length;
    return out;
  }
  std::size_t position() const { return at_; }

 private:
  const std::string& bytes_;
  std::size_t at_;
};

struct Directory {
  std::uint64_t entries = 0;
  std::uint64_t size = 0;
  std::uint64_t offset = 0;
  std::uint64_t ends_before = 0;  // where the end records begin
};

// The end record closest to the end whose comment reaches exactly to the end of the
// file; else the one closest to the end (some tools append bytes).
std::optional<std::uint64_t> find_end_record(const std::string& tail, std::uint64_t tail_offset,
                                             std::uint64_t file_size) {
  std::optional<std::uint64_t> fallback;
  if (tail.size() < END_SIZE) return std::nullopt;
  for (std::size_t p = tail.size() - END_SIZE + 1; p-- > 0;) {
    Fields fields(tail, p);
    if (fields.u32() != END_SIGNATURE) continue;
    fields.skip(16);
    const std::uint64_t comment = fields.u16();
    const std::uint64_t at = tail_offset + p;
    if (at + END_SIZE + comment == file_size) return at;
    if (!fallback) fallback = at;
  }
  return fallback;
}

Directory read_directory_position(Bytes& bytes) {
  const std::uint64_t size = bytes.size();
  const std::uint64_t tail_length = std::min<std::uint64_t>(size, END_SIZE + MAX_COMMENT);
  const std::uint64_t tail_offset = size - tail_length;
  const std::string tail = bytes.read(tail_offset, static_cast<std::size_t>(tail_length));
  const auto end_at = find_end_record(tail, tail_offset, size);
  if (!end_at) refuse("it has no end of central directory record");

  Fields end(tail, static_cast<std::size_t>(*end_at - tail_offset));
  end.skip(4);
  const std::uint16_t disk = end.u16();
  const std::uint16_t directory_disk = end.u16();
  end.skip(2);
  Directory directory;
  directory.entries = end.u16();
  directory.size = end.u32();
  directory.offset = end.u32();
  directory.ends_before = *end_at;
  if (disk != 0 || directory_disk != 0) refuse("it spans several disks");

  // Zip64: the locator sits right before the end record and points at the larger one.
  if (*end_at >= ZIP64_LOCATOR_SIZE) {
    const std::string locator_bytes = bytes.read(*end_at - ZIP64_LOCATOR_SIZE, ZIP64_LOCATOR_SIZE);
    Fields locator(locator_bytes, 0);
    if (locator.u32() == ZIP64_LOCATOR_SIGNATURE) {
      locator.skip(4);
      const std::uint64_t end64_at = locator.u64();
      if (end64_at > *end_at - ZIP64_LOCATOR_SIZE || *end_at - ZIP64_LOCATOR_SIZE - end64_at < ZIP64_END_SIZE) {
        refuse("its zip64 end record lies outside the file");
      }
      const std::string end64_bytes = bytes.read(end64_at, ZIP64_END_SIZE);
      Fields end64(end64_bytes, 0);
      if (end64.u32() != ZIP64_END_SIGNATURE) refuse("its zip64 end record is missing");
      end64.skip(8 + 2 + 2 + 4 + 4 + 8);
      directory.entries = end64.u64();
      directory.size = end64.u64();
      directory.offset = end64.u64();
      directory.ends_before = end64_at;
    }
  }
  if (directory.offset > directory.ends_before || directory.size > directory.ends_before - directory.offset) {
    refuse("its central directory lies outside the file");
  }
  if (directory.size > MAX_CENTRAL_DIRECTORY_BYTES) refuse("its central directory is far larger than any package's");
  // Every record takes at least its fixed part: a count beyond that is a lie.
  if (directory.entries > directory.size / CENTRAL_HEADER_SIZE)
    refuse("it claims more entries than its directory holds");
  return directory;
}

// The 64-bit values that stand in for fields set to their maximum.
void apply_zip64_extra(const std::string& extra, bool need_size, bool need_compressed, bool need_offset,
                       ZipEntrySpan& span) {
  Fields fields(extra, 0);
  while (fields.position() + 4 <= extra.size()) {
    const std::uint16_t id = fields.u16();
    const std::uint16_t length = fields.u16();
    if (id != ZIP64_EXTRA_ID) {
      fields.skip(length);
      continue;
    }
    const std::string block = fields.text(length);
    Fields values(block, 0);
    if (need_size) span.size = values.u64();
    if (need_compressed) span.compressed_size = values.u64();
    if (need_offset) span.header_offset = values.u64();
    return;
  }
  if (need_size || need_compressed || need_offset) refuse("the zip64 sizes of " + span.name + " are missing");
}

std::vector<ZipEntrySpan> read_central_directory(Bytes& bytes, const Directory& directory) {
  const std::string records = bytes.read(directory.offset, static_cast<std::size_t>(directory.size));
  Fields fields(records, 0);
  std::vector<ZipEntrySpan> entries;
  entries.reserve(static_cast<std::size_t>(directory.entries));
  for (std::uint64_t i = 0; i < directory.entries; ++i) {
    if (fields.u32() != CENTRAL_HEADER_SIGNATURE) refuse("its central directory holds a broken record");
    fields.skip(2 + 2 + 2 + 2 + 2 + 2 + 4);
    ZipEntrySpan span;
    const std::uint32_t compressed = fields.u32();
    const std::uint32_t size = fields.u32();
    const std::uint16_t name_length = fields.u16();
    const std::uint16_t extra_length = fields.u16();
    const std::uint16_t comment_length = fields.u16();
    fields.skip(2 + 2 + 4);
    const std::uint32_t offset = fields.u32();
    span.name = fields.text(name_length);
    const std::string extra = fields.text(extra_length);
    fields.skip(comment_length);
    span.compressed_size = compressed;
    span.size = size;
    span.header_offset = offset;
    apply_zip64_extra(extra, size == 0xFFFFFFFF, compressed == 0xFFFFFFFF, offset == 0xFFFFFFFF, span);
    entries.push_back(std::move(span));
  }
  return entries;
}

// Finds where each entry's compressed data ends, from its local header.
void locate_data(Bytes& bytes, const Directory& directory, ZipEntrySpan& span) {
  if (span.header_offset > directory.offset || directory.offset - span.header_offset < LOCAL_HEADER_SIZE) {
    refuse("the local header of " + span.name + " lies outside the entries' part of the file");
  }
  const std::string header = bytes.read(span.header_offset, LOCAL_HEADER_SIZE);
  Fields fields(header, 0);
  if (fields.u32() != LOCAL_HEADER_SIGNATURE) refuse("the local header of " + span.name + " is missing");
  fields.skip(2 + 2 + 2 + 2 + 2 + 4 + 4 + 4);
  const std::uint64_t name_length = fields.u16();
  const std::uint64_t extra_length = fields.u16();
  const std::uint64_t data_start = span.header_offset + LOCAL_HEADER_SIZE + name_length + extra_length;
  if (data_start > directory.offset || span.compressed_size > directory.offset - data_start) {
    refuse("the data of " + span.name + " reaches past the entries' part of the file");
  }
  span.data_end = data_start + span.compressed_size;
}

void refuse_shared_bytes(const std::vector<ZipEntrySpan>& entries) {
  std::vector<std::size_t> order(entries.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return entries[a].header_offset < entries[b].header_offset; });
  for (std::size_t k = 1; k < order.size(); ++k) {
    const ZipEntrySpan& before = entries[order[k - 1]];
    const ZipEntrySpan& after = entries[order[k]];
    if (after.header_offset < before.data_end) {
      throw UpdateError("The package is not a real one: its entries " + before.name + " and " + after.name +
                        " share the same bytes");
    }
  }
}

ZipLayout read_layout(Bytes& bytes) {
  const Directory directory = read_directory_position(bytes);
  ZipLayout layout;
  layout.file_size = bytes.size();
  layout.directory_offset = directory.offset;
  layout.entries = read_central_directory(bytes, directory);
  for (auto& span : layout.entries) locate_data(bytes, directory, span);
  refuse_shared_bytes(layout.entries);
  return layout;
}

}  // namespace

ZipLayout read_zip_layout(const std::filesystem::path& file) {
  FileBytes bytes(file);
  return read_layout(bytes);
}

ZipLayout read_zip_layout(const std::string& bytes) {
  MemoryBytes memory(bytes);
  return read_layout(memory);
}

}  // namespace corvanta::updater
