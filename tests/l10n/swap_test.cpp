// Lookups from other threads while the user-interface thread switches locales see
// either the old bundle or the new one, whole.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "client/l10n/localization.hpp"
#include "locale_folder.hpp"

using corvanta::Localization;
using corvanta::tr;

namespace {

TEST(LocalizationSwap, ReadersSeeOldOrNewBundleWhileTheLocaleChanges) {
  corvanta::testing::LocaleFolder folder;
  std::string english;
  std::string vietnamese;
  for (int i = 0; i < 200; ++i) {
    english += "filler-" + std::to_string(i) + " = English {$n}\n";
    vietnamese += "filler-" + std::to_string(i) + " = Tiếng Việt {$n}\n";
  }
  folder.write(
      "en", english + "both = English\nonly-english = Only English\ncount = { $n ->\n [one] one\n *[other] many\n}\n");
  folder.write("vi", vietnamese + "both = Tiếng Việt\n");
  Localization::reset();
  Localization::init("en", folder.path());

  std::atomic<bool> done{false};
  std::atomic<int> wrong{0};
  std::atomic<long> lookups{0};
  std::vector<std::thread> readers;
  for (int r = 0; r < 4; ++r) {
    readers.emplace_back([&] {
      while (!done.load()) {
        const std::string both = tr("both");
        const std::string only = tr("only-english");
        const std::string filler = tr("filler-199", {{"n", 3}});
        const std::string count = tr("count", {{"n", 1}});
        const std::string locale = Localization::current_locale();
        const bool ok = (both == "English" || both == "Tiếng Việt") && only == "Only English" &&
                        (filler == "English 3" || filler == "Tiếng Việt 3") && (count == "one" || count == "many") &&
                        (locale == "en" || locale == "vi");
        if (!ok) wrong.fetch_add(1);
        lookups.fetch_add(1);
      }
    });
  }
  for (int i = 0; i < 40; ++i) Localization::set_locale(i % 2 == 0 ? "vi" : "en");
  // Let every reader finish at least a few rounds against the last bundle.
  while (lookups.load() < 50) std::this_thread::yield();
  done = true;
  for (auto& reader : readers) reader.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(tr("both"), "English");
  Localization::reset();
}

}  // namespace
