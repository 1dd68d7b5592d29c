#pragma once
// What a registration or password-reset request hands back, and what each flow makes
// of it: the box to show (icon, title, text) and the next step.
//
// A request ends in a record: the server's reply record, or one the client makes
// itself ({"status": "error", "text": ...}) for a reply that came too late, a failed
// exchange or, for a registration, a first reply of the wrong type. Only a failure
// of the background work outside the exchange ends in a plain message instead.
// No wxWidgets here.
// Thread: stateless; callable from any thread (the texts come from the localization).

#include "client/accounts/account_rules.hpp"
#include "client/core/values.hpp"
#include "client/net/one_shot_request.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace corvanta::accounts {

enum class RequestKind { registration, reset_request, code_submission };

struct RequestResult {
  std::optional<Json> record;  // the reply record, or the client's own
  std::string message;         // without a record: the background failure's text

  static RequestResult from_record(Json record);
  static RequestResult from_message(std::string message);
};

// The record for one exchange: the reply as it came, or the client's own error
// record for a time-out, a failure while connecting, sending, receiving or reading
// the reply, or a registration answered with another type than `register_response`.
RequestResult result_of_exchange(RequestKind kind, const net::OneShotResult& exchange);

// The plain message of background work that failed outside the exchange.
RequestResult background_failure(std::string_view error);

enum class NoticeIcon { information, warning, error };

// A message box: its icon, its title and its text, translated.
struct Notice {
  NoticeIcon icon = NoticeIcon::error;
  std::string title;
  std::string text;
};

struct RegistrationOutcome {
  std::optional<Notice> notice;
  bool registered = false;                         // end the dialog with OK
  std::string registered_username;                 // the typed user name, trimmed, when registered
  std::optional<RegistrationField> refused_field;  // the field a taken name or address is about
};

// Registration: success shows the reply's text and registers the typed name; an error
// shows its text or error code (a warning for a name or address already taken); a
// record with another status, or none, shows nothing.
RegistrationOutcome registration_outcome(const RequestResult& result, std::string_view typed_username);

// Both reset flows clear the login dialog's status line before anything else.
struct ResetRequestOutcome {
  std::optional<Notice> notice;
  bool open_code_form = false;  // for the same address
};
ResetRequestOutcome reset_request_outcome(const RequestResult& result);

struct CodeSubmissionOutcome {
  std::optional<Notice> notice;
  bool open_login_form = false;
  std::string username;  // to fill into the login form; empty when the reply has none
};
CodeSubmissionOutcome code_submission_outcome(const RequestResult& result);

// How a reply without a status is shown: the whole reply as JSON text.
std::string text_form(const Json& reply);

}  // namespace corvanta::accounts
