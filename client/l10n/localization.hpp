#pragma once
// Message lookup by key for every text the client shows or speaks.
//
// One process-wide facade over a Fluent bundle: the active locale's client.ftl laid
// over English, so a message missing in the active locale comes from English, and a
// key without any message comes back as the key itself. Lookups never fail and never
// throw; problems are logged on the "corvanta.localization" logger.
//
// Thread: set_locale/init belong to the user-interface thread (they are serialised
// anyway); get and current_locale may be called from any thread. The bundle is built
// completely and then swapped in whole, so a lookup sees the old or the new one.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "client/l10n/fluent_value.hpp"

namespace corvanta {

class Localization {
 public:
  static constexpr std::string_view LOGGER = "corvanta.localization";
  static constexpr std::string_view FALLBACK_LOCALE = "en";

  // Sets the locales folder (the default folder when none is given) and activates
  // the locale.
  static void init(std::string_view locale_code = FALLBACK_LOCALE,
                   std::optional<std::filesystem::path> locales_folder = std::nullopt);

  // Activates a locale (empty, blank or absent means "en") and reloads the locale
  // files even when it is already active. True when the active locale changed.
  static bool set_locale(std::optional<std::string_view> locale_code,
                         std::optional<std::filesystem::path> locales_folder = std::nullopt);

  static std::string current_locale();

  // The formatted text of the message, or the key when it cannot be resolved.
  static std::string get(std::string_view key, const FluentArgs& args = {});

  // "locales" in the program's data folder: the executable's folder, or its
  // "_internal" subfolder when that exists.
  static std::filesystem::path default_locales_folder();

  // Back to the state before init (no bundle, locale "en", no folder). For tests.
  static void reset();
};

inline std::string tr(std::string_view key, const FluentArgs& args = {}) { return Localization::get(key, args); }

}  // namespace corvanta
