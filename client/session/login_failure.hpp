#pragma once
// The rules that turn the server's login failure reason into words, shared by the
// login dialog's check and the main window's supervision.
// Thread: stateless; user-interface thread in practice (it uses the localization).

#include <string>
#include <string_view>

namespace corvanta {

// The translated message for a `login_failed` reason; unknown, empty or missing
// reasons, and known ones whose message is empty, give `login-info-failed`.
std::string get_login_failure_message(std::string_view reason);

// True for the reasons that mean the stored user name or password is wrong.
bool is_credential_error(std::string_view reason);

}  // namespace corvanta
