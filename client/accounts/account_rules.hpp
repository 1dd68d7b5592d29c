#pragma once
// The input rules of registration and password reset: what a user name, a password,
// an e-mail address and a reset code must be before a request may leave, and the
// message (and field) for the first rule a form breaks. Lengths count Unicode code
// points; user names, addresses and codes lose surrounding white space, passwords are
// taken exactly as typed.
// No wxWidgets here.
// Thread: stateless; the messages come from the localization (any thread).

#include <optional>
#include <string>
#include <string_view>

namespace corvanta::accounts {

inline constexpr std::size_t MIN_USERNAME_LENGTH = 3;
inline constexpr std::size_t MAX_USERNAME_LENGTH = 30;
inline constexpr std::size_t MIN_PASSWORD_LENGTH = 8;

// Code points in UTF-8 text.
std::size_t code_points(std::string_view text);

// The user name without surrounding white space is 3 to 30 characters long.
bool username_length_ok(std::string_view username);

// At least 8 characters, one letter A to Z or a to z, one digit 0 to 9.
bool password_strong(std::string_view password);

// The four inputs of the registration form, as typed.
struct RegistrationForm {
  std::string username;
  std::string password;
  std::string confirmation;
  std::string email;
};

enum class RegistrationField { username, password, confirmation, email };

// The first broken rule: its message and the field that gets the focus.
struct FormProblem {
  RegistrationField field;
  std::string message;
};

std::optional<FormProblem> check_registration(const RegistrationForm& form);

// The reset-code form's inputs, as typed.
struct ResetCodeForm {
  std::string code;
  std::string new_password;
  std::string confirmation;
};

// The message of the first broken rule, or nothing.
std::optional<std::string> check_reset_code(const ResetCodeForm& form);

}  // namespace corvanta::accounts
