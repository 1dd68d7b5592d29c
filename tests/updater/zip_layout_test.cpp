// Our own reading of where a zip's entries lie: archives built so that entries share
// bytes, or reach where no entry can be, are refused; the zip64 forms are read.
#include "updater/core/zip_layout.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "test_support.hpp"
#include "updater/core/update_error.hpp"

namespace corvanta::updater {
namespace {

using namespace corvanta::updater::testing;
using ::testing::HasSubstr;

std::string with_byte(std::string bytes, std::size_t at, char value) {
  bytes.at(at) = value;
  return bytes;
}

TEST(ZipLayoutTest, RefusesArchivesWhoseEntriesShareBytesOrReachPastTheirPart) {
  const RawEntry a = stored_entry("a.txt", "alpha");
  const RawEntry b = stored_entry("b.txt", "bravo");
  RawEntry again = stored_entry("again.txt", "alpha");
  again.same_as = 0;
  const std::string good = raw_zip({a, b});
  // The central directory begins right after the two entries (30 + name + data each).
  const std::size_t directory = 2 * (30 + 5 + 5);
  struct Case {
    const char* what;
    std::string bytes;
    const char* refused;  // a piece of the reason; empty when the archive is fine
  };
  const Case cases[] = {
      {"two plain entries", good, ""},
      {"two records for one local header", raw_zip({a, b, again}), "share the same bytes"},
      {"a record pointing into another entry's data",
       // Entry b's record points 10 bytes into entry a.
       with_byte(good, directory + 46 + 5 + 42, 10), "local header of b.txt is missing"},
      {"compressed size reaching into the directory", with_byte(good, directory + 20, 100),
       "reaches past the entries' part"},
      {"more entries claimed than the directory holds", with_byte(good, good.size() - 22 + 10, 90),
       "more entries than its directory holds"},
      {"no end record", good.substr(0, good.size() - 22), "no end of central directory"},
      {"a directory beyond the file", with_byte(good, good.size() - 22 + 19, 0x40), "outside the file"},
  };
  for (const auto& c : cases) {
    if (*c.refused == '\0') {
      EXPECT_NO_THROW(read_zip_layout(c.bytes)) << c.what;
      continue;
    }
    try {
      read_zip_layout(c.bytes);
      ADD_FAILURE() << c.what << ": accepted";
    } catch (const UpdateError& error) {
      EXPECT_THAT(error.what(), HasSubstr(c.refused)) << c.what;
    }
  }
}

TEST(ZipLayoutTest, ReadsSizesAndOffsetsFromTheZip64Field) {
  RawEntry first = stored_entry("first.txt", "one");
  RawEntry second = stored_entry("second.txt", std::string(1000, 's'));
  second.zip64 = true;
  const ZipLayout layout = read_zip_layout(raw_zip({first, second}));
  ASSERT_EQ(layout.entries.size(), 2U);
  EXPECT_EQ(layout.entries[1].name, "second.txt");
  EXPECT_EQ(layout.entries[1].size, 1000U);
  EXPECT_EQ(layout.entries[1].compressed_size, 1000U);
  EXPECT_EQ(layout.entries[1].header_offset, 30U + 9 + 3);
  EXPECT_EQ(layout.entries[1].data_end, layout.directory_offset);
}

}  // namespace
}  // namespace corvanta::updater
