#include "client/session/login_failure.hpp"

#include "client/l10n/localization.hpp"

namespace corvanta {

std::string get_login_failure_message(std::string_view reason) {
  std::string message;
  if (reason == "wrong_password") {
    message = tr("auth-error-wrong-password");
  } else if (reason == "user_not_found") {
    message = tr("auth-error-user-not-found");
  } else if (reason == "username_ambiguous") {
    message = tr("auth-error-username-ambiguous");
  } else if (reason == "rate_limit") {
    message = tr("auth-error-rate-limit");
  }
  if (message.empty()) message = tr("login-info-failed");
  return message;
}

bool is_credential_error(std::string_view reason) {
  return reason == "user_not_found" || reason == "wrong_password" || reason == "username_ambiguous";
}

}  // namespace corvanta
