#include "client/buffers/preferences_file.hpp"

#include "client/config/atomic_file.hpp"
#include "client/config/kept_aside.hpp"
#include "client/config/text_decoding.hpp"
#include "client/core/json_text.hpp"
#include "client/core/log.hpp"
#include "client/core/utf8_path.hpp"

#include <fstream>
#include <optional>
#include <sstream>

namespace corvanta {

namespace {

// The file's object; nothing when the file is there but cannot be used.
std::optional<Json> read_preferences(const std::filesystem::path& file) {
  std::error_code error;
  if (!std::filesystem::exists(file, error) && !error) return Json::object();
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream content;
  content << in.rdbuf();
  if (in.bad()) return std::nullopt;
  // Decoded like the identities file, so a hand-edited file keeps its other keys.
  auto parsed = json_text::parse(decode_settings_text(content.str()));
  if (!parsed || !parsed->is_object()) return std::nullopt;
  return std::move(*parsed);
}

}  // namespace

Json load_preferences(const std::filesystem::path& file) { return read_preferences(file).value_or(Json::object()); }

std::set<std::string> muted_buffers_from(const Json& preferences) {
  std::set<std::string> names;
  const Json& list = values::member(preferences, "muted_buffers");
  if (!list.is_array()) return names;
  for (const Json& name : list) {
    if (name.is_string()) names.insert(name.get<std::string>());
  }
  return names;
}

PreferencesSave save_muted_buffers(const std::filesystem::path& file, const std::set<std::string>& muted) {
  PreferencesSave save;
  std::optional<Json> loaded = read_preferences(file);
  if (!loaded) {
    // What the player had there is kept before the new file replaces it; when it
    // cannot be kept, nothing is written.
    const KeptAside kept = keep_aside(file);
    if (!kept.path) {
      log::error("corvanta", "preferences.json cannot be read, nor kept aside: " + kept.error);
      return save;
    }
    log::warning("corvanta", "preferences.json could not be read; it is kept as " + path_to_utf8(*kept.path));
    save.kept_aside = kept.path;
  }
  Json preferences = loaded.value_or(Json::object());
  preferences["muted_buffers"] = Json::array();
  for (const std::string& name : muted) preferences["muted_buffers"].push_back(name);  // std::set: ascending
  std::error_code error;
  std::filesystem::create_directories(file.parent_path(), error);
  if (error) return save;
  save.written = write_file_atomically(file, json_text::file(preferences)).ok;
  return save;
}

}  // namespace corvanta
