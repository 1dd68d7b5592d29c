#include "client/l10n/localization.hpp"

#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <system_error>
#include <unordered_map>

#include "client/core/log.hpp"
#include "client/core/program_folder.hpp"
#include "client/core/utf8_path.hpp"
#include "client/l10n/fluent_bundle.hpp"
#include "client/l10n/fluent_parser.hpp"

namespace corvanta {
namespace {

namespace fs = std::filesystem;

// Keys looked up under another key.
const std::unordered_map<std::string_view, std::string_view>& message_aliases() {
  static const std::unordered_map<std::string_view, std::string_view> aliases{
      {"voice-unavailable", "voice-chat-unavailable"},
  };
  return aliases;
}

// What a lookup sees: replaced whole on every locale change.
struct Snapshot {
  std::string locale{Localization::FALLBACK_LOCALE};
  std::shared_ptr<const fluent::Bundle> bundle;  // absent before the first load
};

// The snapshot pointer is swapped and copied under a short lock of its own; the
// formatting itself runs outside it on the copy.
class Facade {
 public:
  std::shared_ptr<const Snapshot> current() const {
    const std::lock_guard lock(current_lock_);
    return current_;
  }
  void replace(std::shared_ptr<const Snapshot> next) {
    const std::lock_guard lock(current_lock_);
    current_.swap(next);
  }

  std::mutex changing;  // serialises set_locale and reset; guards folder
  std::optional<fs::path> folder;

 private:
  mutable std::mutex current_lock_;
  std::shared_ptr<const Snapshot> current_ = std::make_shared<const Snapshot>();
};

// Never destroyed: background threads may still look messages up while the
// process ends.
Facade& facade() {
  static Facade* const instance = new Facade;
  return *instance;
}

void log_debug(std::string_view message) { log::write(log::Level::debug, Localization::LOGGER, message); }
void log_warning(std::string_view message) { log::warning(Localization::LOGGER, message); }

std::string trim(std::string_view text) {
  const auto is_space = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
  };
  std::size_t first = 0;
  std::size_t last = text.size();
  while (first < last && is_space(text[first])) ++first;
  while (last > first && is_space(text[last - 1])) --last;
  return std::string(text.substr(first, last - first));
}

// A locale code names a folder only when it has the shape of a language tag, so a
// code from the server can never lead the lookup out of the locales folder.
bool is_plain_locale_code(std::string_view code) {
  if (code.empty() || code.size() > 35) return false;
  for (const char c : code) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

// The offset of the first byte that is not part of well-formed UTF-8, if any.
std::optional<std::size_t> invalid_utf8_offset(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto byte = static_cast<unsigned char>(text[i]);
    std::size_t length = 0;
    char32_t code = 0;
    if (byte < 0x80) {
      ++i;
      continue;
    } else if ((byte & 0xE0) == 0xC0) {
      length = 2;
      code = byte & 0x1F;
    } else if ((byte & 0xF0) == 0xE0) {
      length = 3;
      code = byte & 0x0F;
    } else if ((byte & 0xF8) == 0xF0) {
      length = 4;
      code = byte & 0x07;
    } else {
      return i;
    }
    if (i + length > text.size()) return i;
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return i;
      code = (code << 6) | (next & 0x3F);
    }
    const char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < smallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return i;
    i += length;
  }
  return std::nullopt;
}

// Reads, parses and adds one locale's client.ftl; logs and skips it on failure.
void add_locale_file(fluent::Bundle& bundle, const std::string& code, const fs::path& folder) {
  if (!is_plain_locale_code(code)) {
    log_warning("Error loading locale " + code + " from " + path_to_utf8(folder) + ": not a locale code");
    return;
  }
  const fs::path path = folder / code / "client.ftl";
  std::error_code error;
  if (!fs::exists(path, error)) {
    log_debug("Locale file not found: " + path_to_utf8(fs::absolute(path, error)));
    return;
  }
  try {
    if (!fs::is_regular_file(path)) throw std::runtime_error("not a regular file");
    std::ifstream file(path, std::ios::binary);
    if (!file) throw std::runtime_error("cannot open the file");
    std::string source((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (file.bad()) throw std::runtime_error("cannot read the file");
    // A byte order mark is a signature of the encoding, not text of the first entry.
    if (source.starts_with("\xEF\xBB\xBF")) source.erase(0, 3);
    if (const auto bad = invalid_utf8_offset(source)) {
      throw std::runtime_error("not UTF-8 text (byte " + std::to_string(*bad) + ")");
    }
    auto resource = std::make_shared<const fluent::Resource>(fluent::parse_resource(source));
    const std::size_t junk = bundle.add_resource(std::move(resource));
    if (junk != 0) log_debug("Skipped " + std::to_string(junk) + " unreadable entries in " + path_to_utf8(path));
  } catch (const std::exception& failure) {
    log_warning("Error loading locale " + code + " from " + path_to_utf8(path) + ": " + failure.what());
  }
}

std::shared_ptr<const fluent::Bundle> load_bundle(const std::string& locale, const fs::path& folder) {
  std::vector<std::string> locales{locale};
  if (locale != Localization::FALLBACK_LOCALE) locales.emplace_back(Localization::FALLBACK_LOCALE);
  auto bundle = std::make_shared<fluent::Bundle>(locales);
  // English first, the active locale last, so its messages win.
  for (auto code = locales.rbegin(); code != locales.rend(); ++code) add_locale_file(*bundle, *code, folder);
  return bundle;
}

}  // namespace

fs::path Localization::default_locales_folder() { return program_data_folder() / "locales"; }

void Localization::init(std::string_view locale_code, std::optional<fs::path> locales_folder) {
  set_locale(locale_code, locales_folder ? std::move(locales_folder) : default_locales_folder());
}

bool Localization::set_locale(std::optional<std::string_view> locale_code, std::optional<fs::path> locales_folder) {
  Facade& state = facade();
  try {
    const std::lock_guard lock(state.changing);
    if (locales_folder) {
      state.folder = std::move(locales_folder);
    } else if (!state.folder) {
      state.folder = default_locales_folder();
    }
    std::string code = trim(locale_code.value_or(FALLBACK_LOCALE));
    if (code.empty()) code = FALLBACK_LOCALE;
    const bool changed = code != state.current()->locale;
    auto next = std::make_shared<Snapshot>();
    next->bundle = load_bundle(code, *state.folder);
    next->locale = std::move(code);
    state.replace(std::move(next));
    return changed;
  } catch (const std::exception& failure) {
    log_warning(std::string("Error changing locale: ") + failure.what());
    return false;
  }
}

std::string Localization::current_locale() { return facade().current()->locale; }

std::string Localization::get(std::string_view key, const FluentArgs& args) {
  const std::shared_ptr<const Snapshot> snapshot = facade().current();
  if (!snapshot->bundle) return std::string(key);
  std::string_view lookup = key;
  if (const auto alias = message_aliases().find(key); alias != message_aliases().end()) lookup = alias->second;
  try {
    const fluent::Message* message = snapshot->bundle->get_message(lookup);
    if (!message || !message->value) return std::string(key);
    std::vector<fluent::FluentError> errors;
    std::string text = snapshot->bundle->format_pattern(*message->value, args, errors);
    if (!errors.empty()) {
      log_warning("Fluent errors for " + std::string(lookup) + ": " + fluent::describe(errors));
      if (text.empty()) return std::string(key);
    }
    return text;
  } catch (const std::exception& failure) {
    log_warning("Error formatting " + std::string(lookup) + ": " + failure.what());
    return std::string(key);
  } catch (...) {
    log_warning("Error formatting " + std::string(lookup) + ": unknown error");
    return std::string(key);
  }
}

void Localization::reset() {
  Facade& state = facade();
  const std::lock_guard lock(state.changing);
  state.folder.reset();
  state.replace(std::make_shared<const Snapshot>());
}

}  // namespace corvanta
