#include "client/accounts/account_replies.hpp"

#include "client/l10n/localization.hpp"

namespace corvanta::accounts {
namespace {

enum class Status { success, error, other, absent };

Status status_of(const Json& record) {
  const Json& status = values::member(record, "status");
  if (status.is_null()) return Status::absent;
  if (!status.is_string()) return Status::other;
  const auto& word = status.get_ref<const std::string&>();
  if (word == "success") return Status::success;
  if (word == "error") return Status::error;
  return Status::other;
}

// A member that is a non-empty text; anything else counts as absent.
std::optional<std::string> text_member(const Json& record, std::string_view key) {
  std::string text = values::string_or(record, key);
  if (text.empty()) return std::nullopt;
  return text;
}

// The text of an error record: its `text`, else its error code, else the whole reply.
std::string error_text(const Json& record) {
  if (auto text = text_member(record, "text")) return *text;
  if (auto code = text_member(record, "error")) return *code;
  return text_form(record);
}

Json own_error(std::string text) {
  Json record = Json::object();
  record["status"] = "error";
  record["text"] = std::move(text);
  return record;
}

Notice failed_box(std::string text) { return {NoticeIcon::error, corvanta::tr("reg-failed-title"), std::move(text)}; }

// What the two reset flows share: the notice for everything but success.
std::optional<Notice> reset_failure_notice(const RequestResult& result) {
  if (!result.record) return failed_box(result.message);
  switch (status_of(*result.record)) {
    case Status::error:
      return failed_box(error_text(*result.record));
    case Status::absent:
      return failed_box(text_form(*result.record));
    case Status::success:
    case Status::other:
      break;
  }
  return std::nullopt;
}

}  // namespace

RequestResult RequestResult::from_record(Json record) {
  RequestResult result;
  result.record = std::move(record);
  return result;
}

RequestResult RequestResult::from_message(std::string message) {
  RequestResult result;
  result.message = std::move(message);
  return result;
}

RequestResult result_of_exchange(RequestKind kind, const net::OneShotResult& exchange) {
  using net::OneShotOutcome;
  switch (exchange.outcome) {
    case OneShotOutcome::reply: {
      if (!exchange.reply) break;
      if (kind == RequestKind::registration && values::string_or(*exchange.reply, "type") != "register_response") {
        return RequestResult::from_record(own_error(corvanta::tr("reg-unexpected-error")));
      }
      return RequestResult::from_record(*exchange.reply);
    }
    case OneShotOutcome::reply_timed_out:
      return RequestResult::from_record(own_error(corvanta::tr("reg-timeout-error")));
    case OneShotOutcome::invalid_url:
    case OneShotOutcome::connection_refused:
    case OneShotOutcome::connect_timed_out:
    case OneShotOutcome::os_error:
    case OneShotOutcome::tls_failed:
    case OneShotOutcome::upgrade_rejected:
    case OneShotOutcome::closed_without_reply:
    case OneShotOutcome::invalid_json:
    case OneShotOutcome::failed:
      break;
  }
  const std::string error = exchange.error.empty() ? net::describe(exchange.outcome) : exchange.error;
  return RequestResult::from_record(own_error(corvanta::tr("reg-error-exception", {{"error", error}})));
}

RequestResult background_failure(std::string_view error) {
  return RequestResult::from_message(corvanta::tr("reg-connection-error", {{"error", std::string(error)}}));
}

RegistrationOutcome registration_outcome(const RequestResult& result, std::string_view typed_username) {
  RegistrationOutcome outcome;
  if (!result.record) {
    outcome.notice = failed_box(result.message);
    return outcome;
  }
  const Json& record = *result.record;
  switch (status_of(record)) {
    case Status::success: {
      outcome.registered = true;
      outcome.registered_username = values::trim(typed_username);
      std::string title = corvanta::tr("reg-success-title");
      std::string text = text_member(record, "text").value_or(title);
      outcome.notice = Notice{NoticeIcon::information, std::move(title), std::move(text)};
      break;
    }
    case Status::error: {
      const std::string code = values::string_or(record, "error");
      Notice notice = failed_box(error_text(record));
      if (code == "username_taken" || code == "email_taken") notice.icon = NoticeIcon::warning;
      if (code == "username_taken") outcome.refused_field = RegistrationField::username;
      if (code == "email_taken") outcome.refused_field = RegistrationField::email;
      outcome.notice = std::move(notice);
      break;
    }
    case Status::other:
    case Status::absent:
      break;
  }
  return outcome;
}

ResetRequestOutcome reset_request_outcome(const RequestResult& result) {
  ResetRequestOutcome outcome;
  if (result.record && status_of(*result.record) == Status::success) {
    outcome.notice = Notice{NoticeIcon::information, corvanta::tr("login-btn-forgot-password"),
                            text_member(*result.record, "text").value_or(corvanta::tr("success-reset-email-sent"))};
    outcome.open_code_form = true;
    return outcome;
  }
  outcome.notice = reset_failure_notice(result);
  return outcome;
}

CodeSubmissionOutcome code_submission_outcome(const RequestResult& result) {
  CodeSubmissionOutcome outcome;
  if (result.record && status_of(*result.record) == Status::success) {
    outcome.notice = Notice{NoticeIcon::information, corvanta::tr("login-btn-forgot-password"),
                            text_member(*result.record, "text").value_or(corvanta::tr("success-password-reset"))};
    outcome.open_login_form = true;
    outcome.username = values::string_or(*result.record, "username");
    return outcome;
  }
  outcome.notice = reset_failure_notice(result);
  return outcome;
}

std::string text_form(const Json& reply) { return reply.dump(-1, ' ', false, Json::error_handler_t::replace); }

}  // namespace corvanta::accounts
