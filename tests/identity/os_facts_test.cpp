#include "client/platform/os/os_facts.hpp"

#include <gtest/gtest.h>

namespace corvanta::platform {
namespace {

TEST(OsRelease, ParsesQuotingCommentsAndBadLines) {
  const auto entries = parse_os_release(
      "# a comment\n"
      "\n"
      "NAME=\"Debian GNU/Linux\"\n"
      "PRETTY_NAME='Debian  12 (bookworm)'\n"
      "ID=debian\n"
      "VERSION=\"12 \\\"quoted\\\" \\\\ done\"\n"
      "  BUILD_ID = rolling \r\n"
      "not a line\n"
      "=novalue\n"
      "BAD-KEY=x\n"
      "OPEN=\"never closed\n"
      "EMPTY=\n"
      "LAST=no newline");
  const OsReleaseEntries expected{
      {"NAME", "Debian GNU/Linux"},
      {"PRETTY_NAME", "Debian  12 (bookworm)"},
      {"ID", "debian"},
      {"VERSION", "12 \"quoted\" \\ done"},
      {"EMPTY", ""},
      {"LAST", "no newline"},
  };
  // "  BUILD_ID = rolling" has a space inside its key and is skipped like the other bad lines.
  EXPECT_EQ(entries, expected);
}

TEST(WindowsReleaseName, NamesTheReleaseOfEachVersion) {
  struct Case {
    WindowsVersion version;
    const char* name;
  };
  // Windows 11 is still version 10.0: only its build number tells it apart, which
  // the label's rule looks at, not this name.
  const Case cases[] = {
      {{10, 0, 22631}, "10"}, {{10, 0, 19045}, "10"},  {{6, 3, 9600}, "8.1"}, {{6, 2, 9200}, "8"},
      {{6, 1, 7601}, "7"},    {{6, 0, 6002}, "Vista"}, {{5, 1, 2600}, "XP"},  {{5, 2, 3790}, "XP"},
      {{5, 0, 2195}, "2000"}, {{6, 4, 9841}, "6.4"},   {{11, 0, 0}, "11.0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(windows_release_name(c.version), c.name);
  }
}

}  // namespace
}  // namespace corvanta::platform
