#include "client/updates/update_check.hpp"

#include "client/identity/identity.hpp"

#include <chrono>
#include <fstream>
#include <system_error>

namespace corvanta::updates {

namespace {

// version.txt holds one short line; anything longer than this is not read further.
constexpr std::streamsize VERSION_FILE_LIMIT = 4096;

Json with_url(const Json& record, const std::string& url) {
  Json copy = record;
  copy["url"] = url;
  return copy;
}

}  // namespace

bool record_present(const Json& record) {
  if (record.is_null()) return false;
  if (record.is_object() || record.is_array() || record.is_string()) return !record.empty();
  return true;
}

ClientUpdateCheck check_client_update(const Json& update_info, std::string_view own_version,
                                      const platform::OsFacts& facts) {
  ClientUpdateCheck check;
  if (!record_present(update_info)) return check;
  check.version = values::text(values::member(update_info, "version"));
  if (check.version.empty() || check.version == own_version) return check;
  const std::string url = identity::get_release_download_url(update_info, facts);
  if (url.empty()) {
    check.outcome = ClientUpdateCheck::Outcome::unavailable;
    return check;
  }
  check.outcome = ClientUpdateCheck::Outcome::offer;
  check.selected_info = with_url(update_info, url);
  return check;
}

ClientUpdateCheck check_client_update(const Json& update_info) {
  return check_client_update(update_info, identity::VERSION, platform::system_os_facts());
}

std::optional<Json> check_sounds_update(const Json& sounds_info, std::string_view installed_version,
                                        const platform::OsFacts& facts) {
  if (!record_present(sounds_info)) return std::nullopt;
  const std::string version = values::text(values::member(sounds_info, "version"));
  const std::string url = identity::get_release_download_url(sounds_info, facts);
  if (version.empty() || url.empty() || version == installed_version) return std::nullopt;
  return with_url(sounds_info, url);
}

std::optional<Json> check_sounds_update(const Json& sounds_info, const std::filesystem::path& sounds_folder) {
  return check_sounds_update(sounds_info, installed_sounds_version(sounds_folder), platform::system_os_facts());
}

std::string installed_sounds_version(const std::filesystem::path& sounds_folder) {
  std::ifstream file(sounds_folder / "version.txt", std::ios::binary);
  if (!file) return {};
  std::string content(static_cast<std::size_t>(VERSION_FILE_LIMIT), '\0');
  file.read(content.data(), VERSION_FILE_LIMIT);
  if (file.bad()) return {};
  content.resize(static_cast<std::size_t>(file.gcount()));
  return values::trim(content);
}

std::filesystem::path client_package_path(const std::filesystem::path& temp_folder, std::int64_t unix_seconds) {
  return temp_folder / ("corvanta_update_" + std::to_string(unix_seconds) + ".zip");
}

std::filesystem::path sound_pack_path(const std::filesystem::path& temp_folder, std::int64_t unix_seconds) {
  return temp_folder / ("corvanta_sounds_" + std::to_string(unix_seconds) + ".zip");
}

std::filesystem::path updater_copy_path(const std::filesystem::path& temp_folder, long pid) {
  return temp_folder / ("corvanta_updater_" + std::to_string(pid) + ".exe");
}

std::filesystem::path temporary_folder() {
  std::error_code error;
  auto folder = std::filesystem::temp_directory_path(error);
  return error ? std::filesystem::path("/tmp") : folder;
}

std::int64_t unix_seconds_now() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

}  // namespace corvanta::updates
