#include "client/config/kept_aside.hpp"

#include "client/core/file_bytes.hpp"
#include "client/core/utf8_path.hpp"

#include <chrono>
#include <ctime>
#include <fstream>
#include <iterator>
#include <sstream>

namespace corvanta {
namespace fs = std::filesystem;

namespace {

std::optional<std::string> read_bytes(const fs::path& file) {
  std::error_code ec;
  if (!fs::is_regular_file(file, ec)) return std::nullopt;
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return bytes;
}

std::string utc_stamp() {
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm parts{};
  gmtime_r(&now, &parts);
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &parts);
  return text;
}

std::string prefix_of(const fs::path& file) { return path_to_utf8(file.filename()) + ".bad-"; }

// An earlier kept file with exactly these bytes.
std::optional<fs::path> same_kept_file(const fs::path& file, const std::string& bytes) {
  std::error_code ec;
  const std::string prefix = prefix_of(file);
  for (fs::directory_iterator it(file.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = path_to_utf8(it->path().filename());
    if (name.rfind(prefix, 0) != 0) continue;
    if (read_bytes(it->path()) == bytes) return it->path();
  }
  return std::nullopt;
}

// The names a kept file may take, in order: "{name}.bad-{stamp}", then "-2", "-3", ...
fs::path kept_name(const fs::path& file, const std::string& stamp, int n) {
  std::string name = prefix_of(file) + stamp;
  if (n > 1) name += "-" + std::to_string(n);
  return file.parent_path() / path_from_utf8(name);
}

// Puts the file under a name no file has yet, by `place` (a copy or a move); never replaces one.
template <typename Place>
KeptAside keep_under_free_name(const fs::path& file, Place place) {
  const std::string stamp = utc_stamp();
  for (int n = 1; n < 1000; ++n) {
    const fs::path target = kept_name(file, stamp, n);
    const NewFileOutcome outcome = place(target);
    if (outcome.kind == NewFileOutcome::Kind::name_taken) continue;
    if (outcome.kind == NewFileOutcome::Kind::failed) return {std::nullopt, outcome.error};
    return {target, {}};
  }
  return {std::nullopt, "too many kept files next to " + path_to_utf8(file)};
}

}  // namespace

KeptAside keep_aside(const fs::path& file) {
  if (std::optional<std::string> bytes = read_bytes(file)) {
    if (std::optional<fs::path> earlier = same_kept_file(file, *bytes)) return {earlier, {}};
    return keep_under_free_name(file, [&](const fs::path& target) { return write_new_file(target, *bytes); });
  }
  return keep_under_free_name(file, [&](const fs::path& target) { return move_to_new_name(file, target); });
}

}  // namespace corvanta
