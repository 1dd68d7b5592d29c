#pragma once
// Whether the server's release records call for a client update or a new sound pack,
// which address a download may use, and the names of the temporary files.
// Versions are compared as texts for equality only: any difference is an update.
// No wxWidgets here.
// Thread: stateless; callable from any thread.

#include "client/core/values.hpp"
#include "client/platform/os/os_facts.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace corvanta::updates {

// What `authorize_success`'s `update_info` asks of this client.
struct ClientUpdateCheck {
  enum class Outcome {
    up_to_date,   // absent, empty, no version, or the same version: go on to the sound pack
    unavailable,  // another version, but no download fits this machine: the client ends
    offer,        // another version with a usable address: ask the player
  };
  Outcome outcome = Outcome::up_to_date;
  // The server's version text (for the unavailable message and the prompt).
  std::string version;
  // For `offer`: a copy of the record whose `url` is the selected address.
  Json selected_info;
};

ClientUpdateCheck check_client_update(const Json& update_info, std::string_view own_version,
                                      const platform::OsFacts& facts);
ClientUpdateCheck check_client_update(const Json& update_info);

// True when `record` is present and not empty (an object or array with members, or
// any other non-null value).
bool record_present(const Json& record);

// A copy of `sounds_info` with the selected address in `url` when the server names a
// version and a usable address and that version differs from the installed one;
// nothing otherwise.
std::optional<Json> check_sounds_update(const Json& sounds_info, std::string_view installed_version,
                                        const platform::OsFacts& facts);
std::optional<Json> check_sounds_update(const Json& sounds_info, const std::filesystem::path& sounds_folder);

// The content of version.txt in the sounds folder with white space stripped at both
// ends; the empty text when the file is missing or cannot be read. Reads at most a
// small bounded amount: a version is a short line.
std::string installed_sounds_version(const std::filesystem::path& sounds_folder);

// Temporary file names, in the temporary folder.
std::filesystem::path client_package_path(const std::filesystem::path& temp_folder, std::int64_t unix_seconds);
std::filesystem::path sound_pack_path(const std::filesystem::path& temp_folder, std::int64_t unix_seconds);
std::filesystem::path updater_copy_path(const std::filesystem::path& temp_folder, long pid);

// The system's folder for temporary files (TMPDIR, else /tmp).
std::filesystem::path temporary_folder();
// The current Unix time in whole seconds.
std::int64_t unix_seconds_now();

}  // namespace corvanta::updates
