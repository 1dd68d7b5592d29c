#include "client/ui/login_rules.hpp"

#include "client/config/config_manager.hpp"
#include "client/core/log.hpp"
#include "client/identity/identity.hpp"
#include "client/l10n/localization.hpp"
#include "client/net/packets.hpp"
#include "client/session/login_failure.hpp"

#include <exception>
#include <stdexcept>

namespace corvanta::login {

std::string builtin_server_host(const std::string& url) {
  std::size_t scheme_end = url.find("://");
  std::size_t host_start = scheme_end == std::string::npos ? 0 : scheme_end + 3;
  std::size_t host_end = url.find_first_of("/?#", host_start);
  std::string authority =
      url.substr(host_start, host_end == std::string::npos ? std::string::npos : host_end - host_start);
  // A port follows the last ":" unless that colon is inside an IPv6 address in brackets.
  std::size_t colon = authority.rfind(':');
  std::size_t bracket = authority.rfind(']');
  if (colon != std::string::npos && (bracket == std::string::npos || colon > bracket)) authority.resize(colon);
  return url.substr(0, host_start) + authority;
}

void ensure_builtin_servers(ConfigManager& config, bool development_build, const std::string& builtin_name,
                            const std::string& builtin_url) {
  if (config.get_server_by_id(OFFICIAL_SERVER_ID) == nullptr) {
    config.add_server(builtin_name, builtin_server_host(builtin_url), "443", "", std::string(OFFICIAL_SERVER_ID));
  }
  if (development_build && config.get_server_by_id(LOCAL_SERVER_ID) == nullptr) {
    config.add_server(LOCAL_SERVER_NAME, "localhost", "8000", "", std::string(LOCAL_SERVER_ID));
  }
}

std::optional<std::string> select_account(ConfigManager& config, const std::string& server_id) {
  const Json& accounts = config.get_server_accounts(server_id);
  std::optional<std::string> last = config.get_last_account_id(server_id);
  if (last && accounts.contains(*last)) return last;
  for (const auto& [account_id, record] : accounts.items()) {
    (void)record;
    return account_id;
  }
  return std::nullopt;
}

std::optional<std::string> account_to_update(const Json& accounts, const std::optional<std::string>& selected,
                                             const std::string& sent_username, const std::string& canonical_username) {
  if (!accounts.is_object()) return std::nullopt;
  std::optional<std::string> first;
  for (const auto& [account_id, record] : accounts.items()) {
    const Json& stored = values::member(record, "username");
    if (!stored.is_string()) continue;
    const std::string& name = stored.get_ref<const std::string&>();
    if (name != sent_username && name != canonical_username) continue;
    if (selected && account_id == *selected) return account_id;
    if (!first) first = account_id;
  }
  return first;
}

std::string canonical_username(const Json& authorize_success, const std::string& sent_username) {
  const Json& name = values::member(authorize_success, "username");
  if (name.is_string() && !name.get_ref<const std::string&>().empty()) return name.get<std::string>();
  return sent_username;
}

SavedLogin save_verified_login(ConfigManager& config, const std::string& server_id,
                               const std::optional<std::string>& selected_account, const std::string& sent_username,
                               const std::string& password, bool auto_login, const Json& authorize_success) {
  SavedLogin saved;
  saved.username = canonical_username(authorize_success, sent_username);
  std::optional<std::string> existing =
      account_to_update(config.get_server_accounts(server_id), selected_account, sent_username, saved.username);
  if (existing) {
    AccountChanges changes;
    changes.username = saved.username;
    changes.password = password;
    changes.auto_login = auto_login;
    config.update_account(server_id, *existing, changes);
    config.set_last_account(server_id, *existing);
    saved.account_id = *existing;
  } else {
    std::optional<std::string> added = config.add_account(server_id, saved.username, password, "", auto_login);
    if (added) {
      config.set_last_account(server_id, *added);
      saved.account_id = *added;
    }
  }
  if (config.password_error()) {
    throw std::runtime_error(tr("login-error-password-not-saved", {{"error", *config.password_error()}}));
  }
  return saved;
}

void remove_account(ConfigManager& config, const std::string& server_id, const std::string& account_id) {
  config.delete_account(server_id, account_id);
  if (config.password_error()) {
    throw std::runtime_error(tr("login-error-password-not-removed", {{"error", *config.password_error()}}));
  }
}

AutoLoginDecision decide_auto_login(ConfigManager& config, const std::string& server_id,
                                    const std::string& account_id) {
  AutoLoginDecision decision;
  const Json& record = values::member(config.get_server_accounts(server_id), account_id);
  if (!values::flag(record, "auto_login", false)) return decision;
  const CredentialResult secret = config.read_password(server_id, account_id);
  if (secret.status == CredentialStatus::failed) {
    decision.action = AutoLoginAction::password_unreadable;
    decision.message = tr("login-error-password-unreadable", {{"error", secret.error}});
    return decision;
  }
  decision.action = AutoLoginAction::log_in;
  decision.username = values::string_or(record, "username");
  decision.password = secret.secret.value_or("");
  return decision;
}

LoginCheckResult interpret_login_check(const net::OneShotResult& result) {
  using net::OneShotOutcome;
  LoginCheckResult check;
  switch (result.outcome) {
    case OneShotOutcome::reply: {
      static const Json no_reply = Json::object();
      const Json& reply = result.reply ? *result.reply : no_reply;
      std::string type = values::string_or(reply, "type");
      if (type == "authorize_success") {
        check.accepted = true;
        check.packet = reply;
      } else if (type == "login_failed") {
        check.message = get_login_failure_message(values::string_or(reply, "reason"));
      } else {
        check.message = tr("login-info-failed");
      }
      return check;
    }
    case OneShotOutcome::reply_timed_out:
    case OneShotOutcome::connect_timed_out:
      check.message = tr("login-error-connection-timeout");
      return check;
    case OneShotOutcome::connection_refused:
      check.message = tr("login-error-connection-refused");
      return check;
    case OneShotOutcome::os_error:
    case OneShotOutcome::tls_failed:
      check.message = tr("login-info-failed");
      return check;
    case OneShotOutcome::invalid_url:
    case OneShotOutcome::upgrade_rejected:
    case OneShotOutcome::closed_without_reply:
    case OneShotOutcome::invalid_json:
    case OneShotOutcome::failed:
      break;
  }
  check.message = tr("login-error-unknown", {{"error", "error:" + result.error}});
  return check;
}

LoginCheckResult run_login_check(const std::string& url, const std::string& username, const std::string& password) {
  try {
    net::OneShotLimits limits;
    limits.reply_timeout = std::chrono::milliseconds(5000);
    return interpret_login_check(
        net::one_shot_request(url, packets::authorize(username, password, identity::VERSION), limits));
  } catch (const std::exception& error) {
    log::print_line(std::string("Async Loop Error: ") + error.what());
  } catch (...) {
    log::print_line("Async Loop Error: unknown error");
  }
  LoginCheckResult failed;
  failed.message = tr("login-info-failed");
  return failed;
}

}  // namespace corvanta::login
