#include "client/buffers/preferences_file.hpp"

#include "client/config/atomic_file.hpp"
#include "client/config/text_decoding.hpp"
#include "client/core/json_text.hpp"

#include <fstream>
#include <sstream>

namespace corvanta {

Json load_preferences(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return Json::object();
  std::ostringstream content;
  content << in.rdbuf();
  // Decoded like the identities file, so a hand-edited file keeps its other keys.
  auto parsed = json_text::parse(decode_settings_text(content.str()));
  if (!parsed || !parsed->is_object()) return Json::object();
  return std::move(*parsed);
}

std::set<std::string> muted_buffers_from(const Json& preferences) {
  std::set<std::string> names;
  const Json& list = values::member(preferences, "muted_buffers");
  if (!list.is_array()) return names;
  for (const Json& name : list) {
    if (name.is_string()) names.insert(name.get<std::string>());
  }
  return names;
}

bool save_muted_buffers(const std::filesystem::path& file, const std::set<std::string>& muted) {
  Json preferences = load_preferences(file);
  preferences["muted_buffers"] = Json::array();
  for (const std::string& name : muted) preferences["muted_buffers"].push_back(name);  // std::set: ascending
  std::error_code error;
  std::filesystem::create_directories(file.parent_path(), error);
  if (error) return false;
  return write_file_atomically(file, json_text::file(preferences)).ok;
}

}  // namespace corvanta
