#pragma once
// The configuration store: saved servers, their accounts, which were used last, and
// the client options, all kept in `identities.json` in the per-user settings folder.
// Account passwords never enter that file; they live in the credential store, one
// entry "{server_id}|{account_id}" per account.
//
// Also the three path functions that read, write and delete a value in nested maps
// by option path ("audio/music_volume" or a list of segments).
//
// No operation throws, except set_client_option and the path functions, which raise
// the path errors below. Load and write failures print one line to standard output
// and leave the in-memory record usable. Writes go through a temporary file, so a
// failed write keeps the previous file.
//
// A hand-edited file is taken as it comes where that is safe: bytes that are not
// UTF-8 are read as Windows-1252 (see text_decoding.hpp), and containers of the wrong
// kind (`servers` missing or not a map, a server or account record that is not a
// map, `accounts` that is not a map) are set right in memory when loading; the file
// keeps them until the next write. Fields of odd types are read as text.
//
// Thread: owned by the user-interface thread; no locks, never shared with others.

#include "client/config/atomic_file.hpp"
#include "client/core/uuid.hpp"
#include "client/core/values.hpp"
#include "client/platform/credentials/credential_store.hpp"

#include <filesystem>
#include <functional>
#include <initializer_list>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace corvanta {

// Errors of the path functions. Callers catch ConfigPathError for all of them, or
// one of the three kinds to tell them apart; what() is the message as it is shown.
class ConfigPathError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
// A key on the path is absent ("Key 'x' not in root dictionary." and the like).
class ConfigKeyError : public ConfigPathError {
 public:
  using ConfigPathError::ConfigPathError;
};
// No key was given ("No dictionary key path was specified.").
class ConfigValueError : public ConfigPathError {
 public:
  using ConfigPathError::ConfigPathError;
};
// Something on the path is not a map ("Expected type 'dict', instead got 'int'.").
class ConfigTypeError : public ConfigPathError {
 public:
  using ConfigPathError::ConfigPathError;
};

// A key path: a text of segments separated by "/" (normalised: one leading and one
// trailing "/" dropped, then split at every "/"), or a list of segments used as given.
class KeyPath {
 public:
  KeyPath(std::string_view text);  // NOLINT: implicit by design
  KeyPath(const char* text) : KeyPath(std::string_view(text)) {}
  KeyPath(const std::string& text) : KeyPath(std::string_view(text)) {}
  KeyPath(std::vector<std::string> segments) : segments_(std::move(segments)) {}
  KeyPath(std::initializer_list<std::string> segments) : segments_(segments) {}

  const std::vector<std::string>& segments() const { return segments_; }

 private:
  std::vector<std::string> segments_;
};

// The value at the path (the map itself when the path has no non-empty segment).
// With `create`, missing keys on the way get empty maps.
Json& get_item_from_dict(Json& map, const KeyPath& key_path, bool create = false);
// The same lookup on a map that is only read (no create mode).
const Json& get_item_from_dict(const Json& map, const KeyPath& key_path);
// Stores the value at the path and returns true.
bool set_item_in_dict(Json& map, const KeyPath& key_path, Json value, bool create = false);
// Removes the value; false when the last key is absent. With `delete_empty_layers`,
// parent maps left empty are removed too, innermost first.
bool delete_item_from_dict(Json& map, const KeyPath& key_path, bool delete_empty_layers = true);

// The twelve client options with their defaults, in their fixed order.
Json default_client_options();
// last_server_id null, no servers, the default client options.
Json default_identities();
// `base` with `override_value` merged in: base keys in base order, then keys found
// only in the override; nested maps merged; any other override value wins.
Json deep_merge(const Json& base, const Json& override_value);

// "Bramblecote/Corvanta" under $APPDATA when set and not empty; else, on Linux, under
// $XDG_CONFIG_HOME (default ~/.config), where a folder left in the home folder by an
// older version is first moved once (never over an existing one, told in the log; if
// it cannot be moved, it stays in use); on other systems under the home folder.
std::filesystem::path default_settings_folder();

// The interface language saved in the folder's identities.json, read without the
// store's side effects (no copy kept aside, no migration written, nothing logged): the
// store that loads the file next reports what is wrong with it. Nothing when the file
// is missing, unreadable or names no language.
std::optional<std::string> saved_interface_language(const std::filesystem::path& folder);

// The credential store entry name of an account: "{server_id}|{account_id}".
std::string credential_entry_name(std::string_view server_id, std::string_view account_id);

// Fields of a server to replace; absent ones stay.
struct ServerChanges {
  std::optional<std::string> name = std::nullopt;
  std::optional<std::string> host = std::nullopt;
  std::optional<std::string> port = std::nullopt;
  std::optional<std::string> notes = std::nullopt;
};

// Fields of an account to replace; a password goes to the credential store only.
struct AccountChanges {
  std::optional<std::string> username = std::nullopt;
  std::optional<std::string> password = std::nullopt;
  std::optional<std::string> notes = std::nullopt;
  std::optional<bool> auto_login = std::nullopt;
};

class ConfigManager {
 public:
  // The default settings folder and the desktop's credential store.
  ConfigManager();
  // Another settings folder (nothing when the default one).
  explicit ConfigManager(std::optional<std::filesystem::path> folder);
  // Also another credential store (it must outlive this object) and test hooks for writes.
  ConfigManager(std::optional<std::filesystem::path> folder, CredentialStore& credentials,
                AtomicWriteHooks write_hooks = {});

  std::filesystem::path base_path;        // the settings folder
  std::filesystem::path identities_path;  // base_path / "identities.json"
  Json identities;                        // the whole record, public by design
  // Where the file was kept when it could not be loaded (see kept_aside.hpp); the
  // record then holds what could be recovered (the servers when only the options
  // were broken), else the defaults.
  std::optional<std::filesystem::path> kept_aside;
  // Why a file that could not be loaded could not be kept aside either (a read-only
  // folder, a full disk). Then nothing is ever written over it by this store: the
  // session goes on with the record in memory, and every write reports a failure.
  std::optional<std::string> keep_aside_error;

  // From now on writes go to the process's settings writer (settings_disk.hpp)
  // instead of waiting for the disk: the operations return once the new content is
  // handed over, a burst of changes is written once, and a write that fails later
  // prints its line and calls `on_failure` (on the writer's thread) with the reason.
  void write_in_background(std::function<void(const std::string& error)> on_failure = {});

  // How each credential store call is run: at once unless told otherwise. A window runs
  // them on a worker and keeps its event loop going meanwhile (a keyring may take its
  // whole time limit to answer); the operations still return with the call's result.
  using KeyringCall = std::function<CredentialResult(const std::function<CredentialResult()>& call)>;
  void run_keyring_calls_with(KeyringCall runner) { keyring_call_ = std::move(runner); }

  // Servers.
  std::optional<std::string> get_last_server_id() const;
  void set_last_server(const std::string& server_id);
  Json* get_server_by_id(const std::string& server_id);  // the stored record, or null
  Json& get_all_servers();                               // the stored `servers` map
  std::string add_server(const std::string& name, const std::string& host, const std::string& port,
                         const std::string& notes = "", const std::optional<std::string>& server_id = std::nullopt);
  void update_server(const std::string& server_id, const ServerChanges& changes = {});
  void delete_server(const std::string& server_id);
  std::string get_server_display_name(const std::string& server_id) const;
  std::optional<std::string> get_server_url(const std::string& server_id) const;

  // Accounts.
  const Json& get_server_accounts(const std::string& server_id);  // stored map, or an empty one
  std::optional<std::string> get_last_account_id(const std::string& server_id) const;
  // A copy of the record plus "password" from the credential store ("" when none is
  // stored or the store failed; a failure prints one line).
  std::optional<Json> get_account_by_id(const std::string& server_id, const std::string& account_id);
  // The account's stored password, telling a missing entry (not_found) from a store
  // that could not be read (failed).
  CredentialResult read_password(const std::string& server_id, const std::string& account_id);
  // The credential store's error of the last add_account, update_account,
  // delete_account or password read; nothing when it worked or found no entry.
  const std::optional<std::string>& password_error() const { return password_error_; }
  std::optional<std::string> add_account(const std::string& server_id, const std::string& username,
                                         const std::string& password, const std::string& notes = "",
                                         bool auto_login = false);
  void update_account(const std::string& server_id, const std::string& account_id, const AccountChanges& changes = {});
  void delete_account(const std::string& server_id, const std::string& account_id);
  void set_last_account(const std::string& server_id, const std::string& account_id);

  // Options.
  Json get_client_options() const;
  // Throws ConfigKeyError, ConfigValueError or ConfigTypeError; writes nothing then.
  // False (and one printed line) when the value is set in memory but the file was not
  // written (or, writing in the background, could not be handed over).
  [[nodiscard]] bool set_client_option(const KeyPath& key_path, Json value, bool create = false);

  // Write the whole record now (in the background: hand it over); false (and one
  // printed line) when that failed.
  bool save_identities();
  bool save();

 private:
  void load();
  void keep_unloadable_file();
  void repair_shape();
  void note_password_result(std::string_view step, const CredentialResult& result);
  Json& servers_map();
  Json* account_record(const std::string& server_id, const std::string& account_id);
  bool write_file(std::string_view error_prefix);

  CredentialStore& credentials_;
  AtomicWriteHooks write_hooks_;
  bool in_background_ = false;
  KeyringCall keyring_call_;
  CredentialResult keyring(const std::function<CredentialResult()>& call) {
    return keyring_call_ ? keyring_call_(call) : call();
  }
  std::function<void(const std::string&)> background_failure_;
  std::optional<std::string> password_error_;
};

}  // namespace corvanta
