#pragma once
// The login dialog's decisions, apart from the dialog itself: which saved account is
// selected, the built-in server entries, what a login check's result means for the
// player, and how a verified login is saved. No wxWidgets here, so the rules are
// tested on their own.
// Thread: user-interface thread (they use the configuration store and the localization).

#include "client/core/values.hpp"
#include "client/net/one_shot_request.hpp"

#include <optional>
#include <string>

namespace corvanta {

class ConfigManager;

namespace login {

inline constexpr const char* OFFICIAL_SERVER_ID = "official_server";
inline constexpr const char* LOCAL_SERVER_ID = "local_dev_server";
inline constexpr const char* LOCAL_SERVER_NAME = "Local Dev Server";

// The built-in entry's host from its wss:// address: the address without a port and
// without anything after the host ("wss://play.example:443/x" gives "wss://play.example"),
// since the store adds the port itself.
std::string builtin_server_host(const std::string& url);

// Adds "official_server" (and, in a development build, "local_dev_server") when
// missing; existing entries are never changed.
void ensure_builtin_servers(ConfigManager& config, bool development_build, const std::string& builtin_name,
                            const std::string& builtin_url);

// The server's last used account when it still exists, else its first account in
// stored order, else none.
std::optional<std::string> select_account(ConfigManager& config, const std::string& server_id);

// The saved account a verified login updates: among the server's accounts in stored
// order, those whose user name equals (exactly) the name sent or the server's form of
// it; the selected one when it is among them, else the first; none when none matches.
std::optional<std::string> account_to_update(const Json& accounts, const std::optional<std::string>& selected,
                                             const std::string& sent_username, const std::string& canonical_username);

// The user name as the server writes it: the packet's `username` when it is a
// non-empty text, else the one sent.
std::string canonical_username(const Json& authorize_success, const std::string& sent_username);

struct SavedLogin {
  std::string account_id;  // empty when the store gave no id for a new account
  std::string username;    // canonical
};

// Saves a verified login: updates the matching account (user name, password,
// automatic login) and marks it last used, or adds a new one. Throws what the store
// throws, and std::runtime_error (its text translated, for the player) when the
// keyring did not take the password; the dialog shows it.
SavedLogin save_verified_login(ConfigManager& config, const std::string& server_id,
                               const std::optional<std::string>& selected_account, const std::string& sent_username,
                               const std::string& password, bool auto_login, const Json& authorize_success);

// Removes a saved account and its password. Throws std::runtime_error (translated)
// when the keyring could not remove the password.
void remove_account(ConfigManager& config, const std::string& server_id, const std::string& account_id);

enum class AutoLoginAction {
  ask,                  // no automatic login: the dialog opens as usual
  log_in,               // log in at once with the stored name and password
  password_unreadable,  // automatic login is on, but the keyring could not be read
};

struct AutoLoginDecision {
  AutoLoginAction action = AutoLoginAction::ask;
  std::string username;  // log_in only
  std::string password;  // log_in only
  std::string message;   // password_unreadable only: what the dialog tells the player, translated
};

// Whether a saved account logs in at once when the client starts. A keyring that
// cannot be read is not an empty password: the dialog opens with the reason, and the
// account's automatic login stays on for the next start.
AutoLoginDecision decide_auto_login(ConfigManager& config, const std::string& server_id, const std::string& account_id);

struct LoginCheckResult {
  bool accepted = false;
  Json packet;          // the authorize_success packet when accepted
  std::string message;  // the failure message, translated, when not accepted
};

// The meaning of one login check's outcome (the failure table of the login dialog).
LoginCheckResult interpret_login_check(const net::OneShotResult& result);

// The login check: `authorize` over a one-shot connection, at most 5 s for the reply.
LoginCheckResult run_login_check(const std::string& url, const std::string& username, const std::string& password);

}  // namespace login
}  // namespace corvanta
