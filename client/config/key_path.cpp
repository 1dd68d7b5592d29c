// The path functions over nested maps.
#include "client/config/config_manager.hpp"

#include <cstddef>

namespace corvanta {
namespace {

using Segments = std::vector<std::string>;

const char* NO_PATH = "No dictionary key path was specified.";

// The type names the messages use for what was found instead of a map.
std::string type_word(const Json& value) {
  switch (value.type()) {
    case Json::value_t::object:
      return "dict";
    case Json::value_t::array:
      return "list";
    case Json::value_t::string:
      return "str";
    case Json::value_t::boolean:
      return "bool";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
      return "int";
    case Json::value_t::number_float:
      return "float";
    case Json::value_t::null:
      return "NoneType";
    default:
      return value.type_name();
  }
}

[[noreturn]] void throw_not_a_map(const Json& found) {
  throw ConfigTypeError("Expected type 'dict', instead got '" + type_word(found) + "'.");
}

std::string joined(const Segments& segments, std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) out += '/';
    out += segments[i];
  }
  return out;
}

std::string bracketed(const Segments& segments, std::size_t count) {
  std::string out = "[";
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) out += ", ";
    out += '\'' + segments[i] + '\'';
  }
  return out + "]";
}

// Walks the first `count` segments, skipping empty ones.
Json& walk(Json& map, const Segments& segments, std::size_t count, bool create) {
  Json* current = &map;
  for (std::size_t i = 0; i < count; ++i) {
    const std::string& layer = segments[i];
    if (layer.empty()) continue;
    if (!current->is_object()) throw_not_a_map(*current);
    auto found = current->find(layer);
    if (found == current->end()) {
      if (!create) {
        if (i == 0) throw ConfigKeyError("Key '" + layer + "' not in root dictionary.");
        throw ConfigKeyError("Key '" + layer + "' not in nested dictionary " + joined(segments, i) + ".");
      }
      current = &((*current)[layer] = Json::object());
    } else {
      current = &found.value();
    }
  }
  return *current;
}

// The parent map of the final key, after the checks that setting and deleting share.
Json& parent_of_last(Json& map, const Segments& segments, bool create) {
  if (segments.empty() || segments.back().empty()) throw ConfigValueError(NO_PATH);
  Json& parent = walk(map, segments, segments.size() - 1, create);
  if (!parent.is_object()) throw_not_a_map(parent);
  return parent;
}

}  // namespace

KeyPath::KeyPath(std::string_view text) {
  if (text.empty()) return;
  if (text.front() == '/') text.remove_prefix(1);
  if (!text.empty() && text.back() == '/') text.remove_suffix(1);
  std::size_t start = 0;
  while (true) {
    const std::size_t slash = text.find('/', start);
    if (slash == std::string_view::npos) {
      segments_.emplace_back(text.substr(start));
      break;
    }
    segments_.emplace_back(text.substr(start, slash - start));
    start = slash + 1;
  }
}

Json& get_item_from_dict(Json& map, const KeyPath& key_path, bool create) {
  return walk(map, key_path.segments(), key_path.segments().size(), create);
}

const Json& get_item_from_dict(const Json& map, const KeyPath& key_path) {
  // Without create mode the walk only reads.
  return walk(const_cast<Json&>(map), key_path.segments(), key_path.segments().size(), false);
}

bool set_item_in_dict(Json& map, const KeyPath& key_path, Json value, bool create) {
  const Segments& segments = key_path.segments();
  Json& parent = parent_of_last(map, segments, create);
  const std::string& key = segments.back();
  if (!create && !parent.contains(key)) {
    throw ConfigKeyError("Key '" + key + "' not in dictionary '" + bracketed(segments, segments.size() - 1) + "'.");
  }
  parent[key] = std::move(value);
  return true;
}

bool delete_item_from_dict(Json& map, const KeyPath& key_path, bool delete_empty_layers) {
  const Segments& segments = key_path.segments();
  Json& parent = parent_of_last(map, segments, false);
  if (parent.erase(segments.back()) == 0) return false;
  if (!delete_empty_layers) return true;
  // Remove the layers the deletion left empty, innermost first.
  for (std::size_t depth = segments.size() - 1; depth >= 1; --depth) {
    try {
      Json& layer = walk(map, segments, depth, false);
      if (!layer.is_object() || !layer.empty()) continue;
      Json& above = walk(map, segments, depth - 1, false);
      if (above.is_object()) above.erase(segments[depth - 1]);
    } catch (const ConfigPathError&) {
      break;
    }
  }
  return true;
}

}  // namespace corvanta
