#include "client/config/config_manager.hpp"

#include "client/config/kept_aside.hpp"
#include "client/config/settings_disk.hpp"
#include "client/config/text_decoding.hpp"
#include "client/core/file_bytes.hpp"
#include "client/core/json_text.hpp"
#include "client/core/log.hpp"
#include "client/core/utf8_path.hpp"
#include "client/platform/credentials/credential_store.hpp"
#include "client/platform/os/user_folders.hpp"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace corvanta {
namespace {

namespace fs = std::filesystem;

constexpr const char* IDENTITIES_FILE = "identities.json";
// The settings folder below its base: Bramblecote, then Corvanta.
const fs::path& settings_subfolder() {
  static const fs::path folder = fs::path("Bramblecote") / "Corvanta";
  return folder;
}
constexpr const char* UNKNOWN_SERVER = "Unknown Server";
constexpr const char* DEFAULT_PORT = "8000";

// Equal content, ignoring the order of keys in maps.
bool same_content(const Json& a, const Json& b) {
  if (a.is_object() && b.is_object()) {
    if (a.size() != b.size()) return false;
    for (const auto& [key, value] : a.items()) {
      const auto other = b.find(key);
      if (other == b.end() || !same_content(value, *other)) return false;
    }
    return true;
  }
  if (a.is_array() && b.is_array()) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (!same_content(a[i], b[i])) return false;
    }
    return true;
  }
  return a == b;
}

std::optional<std::string> string_member(const Json& object, std::string_view key) {
  const Json& value = values::member(object, key);
  if (!value.is_string()) return std::nullopt;
  return value.get<std::string>();
}

// Whether "host", "user@host", "[v6]" and the like name a port after the host.
bool authority_has_port(std::string_view authority) {
  const std::size_t at = authority.rfind('@');
  std::string_view host = at == std::string_view::npos ? authority : authority.substr(at + 1);
  if (!host.empty() && host.front() == '[') {
    const std::size_t close = host.find(']');
    if (close == std::string_view::npos) return false;
    host = host.substr(close + 1);
  }
  return host.find(':') != std::string_view::npos;
}

void print_credential_failure(std::string_view step, const CredentialResult& result) {
  log::print_line("Error " + std::string(step) + ": " + result.error);
}

}  // namespace

Json default_client_options() {
  Json options = Json::object();
  options["interface_language"] = "en";
  options["audio"] = Json::object();
  options["audio"]["music_volume"] = 20;
  options["audio"]["sound_volume"] = 100;
  options["audio"]["ambience_volume"] = 20;
  options["audio"]["voice_volume"] = 80;
  options["audio"]["input_device_id"] = "";
  options["audio"]["input_device_name"] = "";
  options["social"] = Json::object();
  options["social"]["mute_global_chat"] = false;
  options["social"]["mute_table_chat"] = false;
  options["interface"] = Json::object();
  options["interface"]["invert_multiline_enter_behavior"] = false;
  options["interface"]["play_typing_sounds"] = true;
  options["game"] = Json::object();
  options["game"]["clear_kept_on_roll"] = false;
  return options;
}

Json default_identities() {
  Json record = Json::object();
  record["last_server_id"] = nullptr;
  record["servers"] = Json::object();
  record["client_options"] = default_client_options();
  return record;
}

Json deep_merge(const Json& base, const Json& override_value) {
  Json result = base;
  if (!result.is_object() || !override_value.is_object()) return override_value;
  for (const auto& [key, value] : override_value.items()) {
    auto existing = result.find(key);
    if (existing != result.end() && existing->is_object() && value.is_object()) {
      *existing = deep_merge(*existing, value);
    } else {
      result[key] = value;
    }
  }
  return result;
}

namespace {

// Moves the settings folder an older version kept at `old_folder` to `folder`, when
// only the old one exists. Returns the folder to use: the old one when it could not move.
fs::path move_former_settings_folder(const fs::path& old_folder, const fs::path& folder) {
  std::error_code ec;
  if (old_folder == folder || fs::exists(folder, ec) || !fs::is_directory(old_folder, ec)) return folder;
  fs::create_directories(folder.parent_path(), ec);
  if (!ec) fs::rename(old_folder, folder, ec);
  if (ec) {
    log::warning("corvanta", "Cannot move the settings folder " + path_to_utf8(old_folder) + " to " +
                                 path_to_utf8(folder) + " (" + ec.message() + "); it stays in use");
    return old_folder;
  }
  log::info("corvanta", "Moved the settings folder from " + path_to_utf8(old_folder) + " to " + path_to_utf8(folder));
  fs::remove(old_folder.parent_path(), ec);  // the vendor folder, when it is now empty
  return folder;
}

}  // namespace

fs::path default_settings_folder() {
  if (const auto appdata = platform::environment_path("APPDATA")) return *appdata / settings_subfolder();
  const fs::path folder = platform::settings_base_folder() / settings_subfolder();
  const fs::path former_base = platform::former_settings_base_folder();
  if (former_base.empty()) return folder;
  return move_former_settings_folder(former_base / settings_subfolder(), folder);
}

std::optional<std::string> saved_interface_language(const fs::path& folder) {
  try {
    const Json record = Json::parse(decode_settings_text(read_whole_file(folder / IDENTITIES_FILE)));
    const Json& language = values::member(values::member(record, "client_options"), "interface_language");
    if (!language.is_string() || language.get_ref<const std::string&>().empty()) return std::nullopt;
    return language.get<std::string>();
  } catch (const std::exception&) {
    return std::nullopt;  // told when the store loads the file
  }
}

std::string credential_entry_name(std::string_view server_id, std::string_view account_id) {
  std::string entry(server_id);
  entry += '|';
  entry += account_id;
  return entry;
}

// --- construction and loading ---------------------------------------------------

ConfigManager::ConfigManager() : ConfigManager(std::nullopt) {}

ConfigManager::ConfigManager(std::optional<fs::path> folder)
    : ConfigManager(std::move(folder), default_credential_store()) {}

ConfigManager::ConfigManager(std::optional<fs::path> folder, CredentialStore& credentials, AtomicWriteHooks write_hooks)
    : base_path(folder ? *folder : default_settings_folder()),
      identities_path(base_path / IDENTITIES_FILE),
      identities(default_identities()),
      credentials_(credentials),
      write_hooks_(std::move(write_hooks)) {
  load();
}

void ConfigManager::load() {
  // Another store of this process may have handed the file over for writing just now
  // (the window's, when the login dialog comes back): what it wrote is what is read.
  SettingsDisk::instance().flush(std::chrono::seconds(2));
  std::error_code ec;
  if (!fs::exists(identities_path, ec) && !ec) return;
  bool migrated = false;
  std::optional<Json> recovered;
  try {
    Json record = Json::parse(decode_settings_text(read_whole_file(identities_path)));
    if (!record.is_object()) {
      throw std::runtime_error("the identities record is a " + std::string(record.type_name()) + ", not an object");
    }
    auto stored = record.find("client_options");
    if (stored == record.end()) {
      record["client_options"] = default_client_options();
      migrated = true;
    } else if (!stored->is_object()) {
      const std::string kind = stored->type_name();
      // The servers and accounts are still good; only the options start again.
      *stored = default_client_options();
      recovered = std::move(record);
      throw std::runtime_error("client_options is a " + kind + ", not an object");
    } else {
      Json merged = deep_merge(default_client_options(), *stored);
      if (!same_content(merged, *stored)) {
        *stored = std::move(merged);
        migrated = true;
      }
    }
    identities = std::move(record);
  } catch (const std::exception& e) {
    log::print_line(std::string("Error loading identities: ") + e.what());
    keep_unloadable_file();
    identities = recovered ? std::move(*recovered) : default_identities();
    if (!recovered) return;
  }
  repair_shape();
  if (migrated) write_file("Error saving migrated identities: ");
}

// The next write would replace the file that failed to load, and with it every saved
// server and account: a copy is kept first.
void ConfigManager::keep_unloadable_file() {
  const KeptAside kept = keep_aside(identities_path);
  if (kept.path) {
    kept_aside = kept.path;
    log::warning("corvanta", "The identities file could not be loaded; it is kept as " + path_to_utf8(*kept.path));
  } else {
    keep_aside_error = kept.error;
    log::error("corvanta", "The identities file could not be loaded, nor kept aside: " + kept.error +
                               "; it is left as it is and nothing is written over it");
  }
}

// A hand-edited file may hold containers of the wrong kind. They are set right in
// memory so that no operation meets them; the file keeps them until the next write.
void ConfigManager::repair_shape() {
  if (!identities.is_object()) identities = default_identities();
  if (auto last = identities.find("last_server_id");
      last != identities.end() && !last->is_string() && !last->is_null()) {
    *last = nullptr;
  }
  Json& servers = identities["servers"];
  if (!servers.is_object()) servers = Json::object();
  for (auto server = servers.begin(); server != servers.end();) {
    if (!server->is_object()) {
      server = servers.erase(server);
      continue;
    }
    if (auto accounts = server->find("accounts"); accounts != server->end()) {
      if (!accounts->is_object()) *accounts = Json::object();
      for (auto account = accounts->begin(); account != accounts->end();) {
        account = account->is_object() ? std::next(account) : accounts->erase(account);
      }
    }
    ++server;
  }
}

Json& ConfigManager::servers_map() {
  // `identities` is public: a caller may have replaced parts of it since the load.
  if (!identities.is_object() || !values::member(identities, "servers").is_object()) repair_shape();
  return identities["servers"];
}

Json* ConfigManager::account_record(const std::string& server_id, const std::string& account_id) {
  Json* server = get_server_by_id(server_id);
  if (server == nullptr) return nullptr;
  auto accounts = server->find("accounts");
  if (accounts == server->end() || !accounts->is_object()) return nullptr;
  auto account = accounts->find(account_id);
  if (account == accounts->end() || !account->is_object()) return nullptr;
  return &account.value();
}

// --- writing ----------------------------------------------------------------------

bool ConfigManager::write_file(std::string_view error_prefix) {
  if (keep_aside_error) {
    // The only copy of what the player saved: never replaced by what this store holds.
    log::print_line(std::string(error_prefix) + path_to_utf8(identities_path) +
                    " could not be read nor kept aside, so it is left as it is");
    return false;
  }
  std::error_code ec;
  fs::create_directories(base_path, ec);
  if (ec) {
    log::print_line(std::string(error_prefix) + "cannot create " + path_to_utf8(base_path) + ": " + ec.message());
    return false;
  }
  if (in_background_) {
    SettingsDisk::instance().write(
        identities_path, json_text::file(identities), write_hooks_,
        [prefix = std::string(error_prefix), on_failure = background_failure_](const AtomicWriteResult& written) {
          if (written) return;
          log::print_line(prefix + written.error);
          if (on_failure) on_failure(written.error);
        });
    return true;
  }
  const AtomicWriteResult written = write_file_atomically(identities_path, json_text::file(identities), write_hooks_);
  if (!written) log::print_line(std::string(error_prefix) + written.error);
  return written.ok;
}

bool ConfigManager::save_identities() { return write_file("Error saving identities: "); }

void ConfigManager::write_in_background(std::function<void(const std::string& error)> on_failure) {
  in_background_ = true;
  background_failure_ = std::move(on_failure);
}

bool ConfigManager::save() { return save_identities(); }

// --- servers ----------------------------------------------------------------------

std::optional<std::string> ConfigManager::get_last_server_id() const {
  return string_member(identities, "last_server_id");
}

void ConfigManager::set_last_server(const std::string& server_id) {
  servers_map();
  identities["last_server_id"] = server_id;
  save_identities();
}

Json* ConfigManager::get_server_by_id(const std::string& server_id) {
  Json& servers = servers_map();
  auto found = servers.find(server_id);
  if (found == servers.end() || !found->is_object()) return nullptr;
  return &found.value();
}

Json& ConfigManager::get_all_servers() { return servers_map(); }

std::string ConfigManager::add_server(const std::string& name, const std::string& host, const std::string& port,
                                      const std::string& notes, const std::optional<std::string>& server_id) {
  const std::string id = (server_id && !server_id->empty()) ? *server_id : new_uuid4();
  Json record = Json::object();
  record["server_id"] = id;
  record["name"] = name;
  record["host"] = host;
  record["port"] = port;
  record["notes"] = notes;
  record["accounts"] = Json::object();
  servers_map()[id] = std::move(record);
  save_identities();
  return id;
}

void ConfigManager::update_server(const std::string& server_id, const ServerChanges& changes) {
  Json* server = get_server_by_id(server_id);
  if (server == nullptr) return;
  if (changes.name) (*server)["name"] = *changes.name;
  if (changes.host) (*server)["host"] = *changes.host;
  if (changes.port) (*server)["port"] = *changes.port;
  if (changes.notes) (*server)["notes"] = *changes.notes;
  save_identities();
}

void ConfigManager::delete_server(const std::string& server_id) {
  Json& servers = servers_map();
  if (servers.erase(server_id) == 0) return;
  if (get_last_server_id() == server_id) identities["last_server_id"] = nullptr;
  save_identities();
}

std::string ConfigManager::get_server_display_name(const std::string& server_id) const {
  const Json& name = values::member(values::member(values::member(identities, "servers"), server_id), "name");
  if (name.is_null()) return UNKNOWN_SERVER;
  return values::text(name);
}

std::optional<std::string> ConfigManager::get_server_url(const std::string& server_id) const {
  const Json& server = values::member(values::member(identities, "servers"), server_id);
  if (!server.is_object()) return std::nullopt;
  const Json& port_value = values::member(server, "port");
  const std::string host = values::text(values::member(server, "host"));
  const std::string port = port_value.is_null() ? DEFAULT_PORT : values::text(port_value);
  const std::size_t separator = host.find("://");
  std::string scheme = "ws";
  std::string rest = host;
  if (separator != std::string::npos) {
    scheme = host.substr(0, separator);
    for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    rest = host.substr(separator + 3);
  }
  // A host that names its own port keeps it; otherwise the port goes right after the
  // host, before any path.
  const std::size_t authority_end = std::min(rest.find_first_of("/?#"), rest.size());
  const std::string authority = rest.substr(0, authority_end);
  if (authority_has_port(authority)) return scheme + "://" + rest;
  return scheme + "://" + authority + ":" + port + rest.substr(authority_end);
}

// --- accounts ---------------------------------------------------------------------

const Json& ConfigManager::get_server_accounts(const std::string& server_id) {
  static const Json NO_ACCOUNTS = Json::object();
  const Json* server = get_server_by_id(server_id);
  if (server == nullptr) return NO_ACCOUNTS;
  const Json& accounts = values::member(*server, "accounts");
  return accounts.is_object() ? accounts : NO_ACCOUNTS;
}

std::optional<std::string> ConfigManager::get_last_account_id(const std::string& server_id) const {
  return string_member(values::member(values::member(identities, "servers"), server_id), "last_account_id");
}

std::optional<Json> ConfigManager::get_account_by_id(const std::string& server_id, const std::string& account_id) {
  const Json* stored = account_record(server_id, account_id);
  if (stored == nullptr) return std::nullopt;
  Json account = *stored;
  const CredentialResult secret = read_password(server_id, account_id);
  account["password"] = secret.ok() && secret.secret ? *secret.secret : std::string();
  return account;
}

CredentialResult ConfigManager::read_password(const std::string& server_id, const std::string& account_id) {
  CredentialResult secret = keyring([&] { return credentials_.read(credential_entry_name(server_id, account_id)); });
  note_password_result("reading password", secret);
  return secret;
}

void ConfigManager::note_password_result(std::string_view step, const CredentialResult& result) {
  if (result.status == CredentialStatus::failed) {
    print_credential_failure(step, result);
    password_error_ = result.error;
  } else {
    password_error_.reset();
  }
}

std::optional<std::string> ConfigManager::add_account(const std::string& server_id, const std::string& username,
                                                      const std::string& password, const std::string& notes,
                                                      bool auto_login) {
  password_error_.reset();
  Json* server = get_server_by_id(server_id);
  if (server == nullptr) return std::nullopt;
  const std::string id = new_uuid4();
  Json record = Json::object();
  record["account_id"] = id;
  record["username"] = username;
  record["notes"] = notes;
  record["auto_login"] = auto_login;
  Json& accounts = (*server)["accounts"];
  if (!accounts.is_object()) accounts = Json::object();
  accounts[id] = std::move(record);
  save_identities();
  const CredentialResult stored =
      keyring([&] { return credentials_.store(credential_entry_name(server_id, id), password); });
  note_password_result("storing password", stored);
  return id;
}

void ConfigManager::update_account(const std::string& server_id, const std::string& account_id,
                                   const AccountChanges& changes) {
  password_error_.reset();
  Json* account = account_record(server_id, account_id);
  if (account == nullptr) return;
  if (changes.username) (*account)["username"] = *changes.username;
  if (changes.notes) (*account)["notes"] = *changes.notes;
  if (changes.auto_login) (*account)["auto_login"] = *changes.auto_login;
  if (changes.password) {
    const CredentialResult stored =
        keyring([&] { return credentials_.store(credential_entry_name(server_id, account_id), *changes.password); });
    note_password_result("updating password", stored);
  }
  save_identities();
}

void ConfigManager::delete_account(const std::string& server_id, const std::string& account_id) {
  password_error_.reset();
  if (account_record(server_id, account_id) == nullptr) return;
  Json& server = *get_server_by_id(server_id);
  server["accounts"].erase(account_id);
  if (string_member(server, "last_account_id") == account_id) server["last_account_id"] = nullptr;
  save_identities();
  const CredentialResult removed =
      keyring([&] { return credentials_.remove(credential_entry_name(server_id, account_id)); });
  note_password_result("deleting password", removed);
}

void ConfigManager::set_last_account(const std::string& server_id, const std::string& account_id) {
  servers_map();
  identities["last_server_id"] = server_id;
  if (Json* server = get_server_by_id(server_id)) (*server)["last_account_id"] = account_id;
  save_identities();
}

// --- options ----------------------------------------------------------------------

Json ConfigManager::get_client_options() const {
  const Json& options = values::member(identities, "client_options");
  return options.is_object() ? options : default_client_options();
}

bool ConfigManager::set_client_option(const KeyPath& key_path, Json value, bool create) {
  servers_map();
  if (!identities.contains("client_options")) identities["client_options"] = default_client_options();
  set_item_in_dict(identities["client_options"], key_path, std::move(value), create);
  return save_identities();
}

}  // namespace corvanta
