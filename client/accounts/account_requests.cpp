#include "client/accounts/account_requests.hpp"

#include "client/core/log.hpp"
#include "client/l10n/localization.hpp"
#include "client/net/packets.hpp"

#include <exception>
#include <thread>
#include <utility>

namespace corvanta::accounts {
namespace {

// Everything one request needs, shared between the caller and its thread so that a
// thread that cannot start still reports.
template <class Outcome>
struct Job {
  std::shared_ptr<UiDispatcher> ui;
  std::weak_ptr<int> alive;
  RequestKind kind;
  std::string url;
  std::function<Json()> make_packet;
  net::OneShotLimits limits;
  std::function<Outcome(const RequestResult&)> interpret;
  std::function<void(Outcome)> done;
};

// Hands the result to the user-interface thread, where it is read and passed on,
// unless the requests' owner is gone by then.
template <class Outcome>
void post_result(Job<Outcome>& job, RequestResult result) {
  job.ui->post([alive = job.alive, result = std::move(result), interpret = std::move(job.interpret),
                done = std::move(job.done)]() {
    const auto owner = alive.lock();
    if (!owner || !done) return;
    try {
      done(interpret(result));
    } catch (const std::exception& error) {
      log::print_error("account request result", error.what());
    } catch (...) {
      log::print_error("account request result", "unknown error");
    }
  });
}

template <class Outcome>
void run(Job<Outcome>& job) {
  RequestResult result;
  try {
    result = result_of_exchange(job.kind, net::one_shot_request(job.url, job.make_packet(), job.limits));
  } catch (const std::exception& error) {
    result = background_failure(error.what());
  } catch (...) {
    result = background_failure("unknown error");
  }
  try {
    post_result(job, std::move(result));
  } catch (const std::exception& error) {
    log::print_error("account request", error.what());
  } catch (...) {
    log::print_error("account request", "unknown error");
  }
}

template <class Outcome>
void start(std::shared_ptr<Job<Outcome>> job) {
  try {
    std::thread([job] { run(*job); }).detach();
  } catch (const std::exception& error) {
    // No thread to run on: report from here, still through the dispatcher.
    try {
      post_result(*job, background_failure(error.what()));
    } catch (...) {
      log::print_error("account request", error.what());
    }
  }
}

net::OneShotLimits limits_for(std::chrono::milliseconds reply, std::chrono::milliseconds open) {
  net::OneShotLimits limits;
  limits.open_timeout = open;
  limits.reply_timeout = reply;
  return limits;
}

}  // namespace

AccountRequests::AccountRequests(std::shared_ptr<UiDispatcher> ui, AccountTimeouts timeouts)
    : ui_(std::move(ui)), timeouts_(timeouts), alive_(std::make_shared<int>(0)) {}

AccountRequests::~AccountRequests() = default;

std::optional<FormProblem> AccountRequests::register_account(const std::string& url, const RegistrationForm& form,
                                                             std::function<void(RegistrationOutcome)> done) {
  if (auto problem = check_registration(form)) return problem;
  std::string typed_username = form.username;
  auto job = std::shared_ptr<Job<RegistrationOutcome>>(new Job<RegistrationOutcome>{
      ui_, alive_, RequestKind::registration, url,
      [form, locale = Localization::current_locale()] {
        return packets::register_account(form.username, form.password, form.email, locale);
      },
      limits_for(timeouts_.registration, timeouts_.open),
      [typed_username](const RequestResult& result) { return registration_outcome(result, typed_username); },
      std::move(done)});
  start(std::move(job));
  return std::nullopt;
}

bool AccountRequests::request_password_reset(const std::string& url, const std::string& email,
                                             std::function<void(ResetRequestOutcome)> done) {
  std::string address = values::trim(email);
  if (address.empty()) return false;
  auto job = std::shared_ptr<Job<ResetRequestOutcome>>(new Job<ResetRequestOutcome>{
      ui_, alive_, RequestKind::reset_request, url,
      [address, locale = Localization::current_locale()] { return packets::request_password_reset(address, locale); },
      limits_for(timeouts_.reset_request, timeouts_.open),
      [](const RequestResult& result) { return reset_request_outcome(result); }, std::move(done)});
  start(std::move(job));
  return true;
}

std::optional<std::string> AccountRequests::submit_reset_code(const std::string& url, const std::string& email,
                                                              const ResetCodeForm& form,
                                                              std::function<void(CodeSubmissionOutcome)> done) {
  if (auto problem = check_reset_code(form)) return problem;
  auto job = std::shared_ptr<Job<CodeSubmissionOutcome>>(new Job<CodeSubmissionOutcome>{
      ui_, alive_, RequestKind::code_submission, url,
      [email, form, locale = Localization::current_locale()] {
        return packets::submit_reset_code(email, form.code, form.new_password, locale);
      },
      limits_for(timeouts_.code_submission, timeouts_.open),
      [](const RequestResult& result) { return code_submission_outcome(result); }, std::move(done)});
  start(std::move(job));
  return std::nullopt;
}

std::optional<Notice> missing_server_url(const std::string& url) {
  if (!url.empty()) return std::nullopt;
  return Notice{NoticeIcon::error, corvanta::tr("common-error"), corvanta::tr("login-error-server-url")};
}

}  // namespace corvanta::accounts
