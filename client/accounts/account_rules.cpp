#include "client/accounts/account_rules.hpp"

#include "client/core/values.hpp"
#include "client/l10n/localization.hpp"

#include <algorithm>

namespace corvanta::accounts {

std::size_t code_points(std::string_view text) {
  // Every byte but a continuation byte (10xxxxxx) starts a code point.
  return static_cast<std::size_t>(
      std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0u) != 0x80u; }));
}

bool username_length_ok(std::string_view username) {
  const std::size_t length = code_points(values::trim(username));
  return length >= MIN_USERNAME_LENGTH && length <= MAX_USERNAME_LENGTH;
}

bool password_strong(std::string_view password) {
  const bool letter = std::any_of(password.begin(), password.end(),
                                  [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); });
  const bool digit = std::any_of(password.begin(), password.end(), [](char c) { return c >= '0' && c <= '9'; });
  return code_points(password) >= MIN_PASSWORD_LENGTH && letter && digit;
}

std::optional<FormProblem> check_registration(const RegistrationForm& form) {
  const std::string username = values::trim(form.username);
  if (username.empty()) return FormProblem{RegistrationField::username, corvanta::tr("reg-error-username")};
  if (!username_length_ok(username)) {
    return FormProblem{RegistrationField::username, corvanta::tr("auth-error-username-length")};
  }
  if (form.password.empty()) return FormProblem{RegistrationField::password, corvanta::tr("reg-error-password")};
  if (!password_strong(form.password)) {
    return FormProblem{RegistrationField::password, corvanta::tr("auth-error-password-weak")};
  }
  if (form.password != form.confirmation) {
    return FormProblem{RegistrationField::confirmation, corvanta::tr("reg-error-match")};
  }
  if (values::trim(form.email).empty()) return FormProblem{RegistrationField::email, corvanta::tr("reg-error-email")};
  return std::nullopt;
}

std::optional<std::string> check_reset_code(const ResetCodeForm& form) {
  if (values::trim(form.code).empty() || form.new_password.empty()) {
    return corvanta::tr("auth-username-password-required");
  }
  if (!password_strong(form.new_password)) return corvanta::tr("auth-error-password-weak");
  if (form.new_password != form.confirmation) return corvanta::tr("reg-error-password-match");
  return std::nullopt;
}

}  // namespace corvanta::accounts
