#include <gtest/gtest.h>

#include "updater/core/archive_paths.hpp"
#include "updater/core/tone_beep.hpp"

namespace corvanta::updater {
namespace {

TEST(RootPrefix, FoundOnlyWhenEveryNameLiesBelowOneFolder) {
  struct Case {
    std::vector<std::string> names;
    std::string prefix;
  };
  const std::vector<Case> cases{
      {{"pkg/", "pkg/sub/", "pkg/sub/a.txt"}, "pkg/"},
      {{"pkg/a.txt", "pkg/b/c.txt"}, "pkg/"},
      {{"pkg/", "pkg/a.txt", "top.txt"}, ""},  // one file at the top level
      {{"a.txt", "b.txt"}, ""},                // flat
      {{"one/a.txt", "two/b.txt"}, ""},        // two top-level folders
      {{"pkg"}, ""},                           // a single file, no folder
      {{}, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(detect_root_prefix(c.names), c.prefix) << ::testing::PrintToString(c.names);
}

TEST(RootPrefix, IsCutOnlyFromNamesThatStartWithIt) {
  EXPECT_EQ(strip_root_prefix("pkg/sub/a.txt", "pkg/"), "sub/a.txt");
  EXPECT_EQ(strip_root_prefix("pkg/sub/a.txt", ""), "pkg/sub/a.txt");
  EXPECT_EQ(strip_root_prefix("pkgx/a.txt", "pkg/"), "pkgx/a.txt");
}

TEST(ContainedPath, KeepsNamesInsideAndRefusesEveryWayOut) {
  using Parts = std::vector<std::string>;
  struct Case {
    const char* name;
    std::optional<Parts> parts;
  };
  const std::vector<Case> cases{
      {"a.txt", Parts{"a.txt"}},
      {"sub/deeper/a.ogg", Parts{"sub", "deeper", "a.ogg"}},
      {"sub//./a.ogg", Parts{"sub", "a.ogg"}},
      {"..a/b..", Parts{"..a", "b.."}},  // dots inside a name are fine
      {"../evil.txt", std::nullopt},
      {"sub/../../evil.txt", std::nullopt},
      {"sub/..", std::nullopt},
      {"..\\evil.txt", std::nullopt},  // Windows separator
      {"sub\\..\\..\\evil.txt", std::nullopt},
      {"/etc/passwd", std::nullopt},
      {"\\windows\\evil.dll", std::nullopt},
      {"C:evil.txt", std::nullopt},
      {"c:/evil.txt", std::nullopt},
      {"", std::nullopt},
      {"./", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(contained_path_parts(c.name), c.parts) << c.name;
}

// What the tones sound like over a package of `total` entries, all of them files.
std::vector<std::pair<int, int>> beeps_over(int total) {
  BeepSchedule schedule;
  std::vector<std::pair<int, int>> beeps;  // (whole percent, hertz)
  for (int i = 0; i < total; ++i) {
    const int whole = (i + 1) * 100 / total;
    if (auto hz = schedule.frequency_for(whole)) beeps.emplace_back(whole, *hz);
  }
  return beeps;
}

TEST(ToneSchedule, ThreeEntriesRiseThroughThreeTones) {
  EXPECT_EQ(beeps_over(3), (std::vector<std::pair<int, int>>{{33, 995}, {66, 1490}, {100, 2000}}));
}

TEST(ToneSchedule, ManyEntriesFirstBeepAtFourPercent) {
  const auto beeps = beeps_over(1000);
  ASSERT_GE(beeps.size(), 3U);
  EXPECT_EQ(beeps[0], std::make_pair(4, 560));
  EXPECT_EQ(beeps[1], std::make_pair(9, 635));
  EXPECT_EQ(beeps[2], std::make_pair(14, 710));
  EXPECT_EQ(beeps.back(), std::make_pair(99, 1985));  // 100 is less than 5 points after 99
}

TEST(ToneSchedule, FrequencyIsExactForEveryPercent) {
  // 29 % and 57 % are where a floating-point product would fall one hertz short.
  for (auto [percent, hz] :
       std::vector<std::pair<int, int>>{{0, 500}, {29, 935}, {57, 1355}, {58, 1370}, {100, 2000}}) {
    EXPECT_EQ(tone_frequency(percent), hz) << percent;
  }
}

}  // namespace
}  // namespace corvanta::updater
