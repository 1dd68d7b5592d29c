#pragma once
// Registration, the password-reset request and the reset-code submission, each as a
// one-shot request on a short-lived thread of its own. The form is checked first, so
// invalid input never leaves; the outcome comes back through the UiDispatcher and is
// handed to the caller's callback on the user-interface thread.
//
// Destroying an AccountRequests drops the outcomes still on their way (a dialog that
// has ended is left alone); the threads themselves finish on their own.
// No wxWidgets here.
// Thread: construct, call and destroy on the user-interface thread. Each request's
// thread shares the dispatcher (the application's), which outlives it that way.

#include "client/accounts/account_replies.hpp"
#include "client/accounts/account_rules.hpp"
#include "client/core/ui_dispatcher.hpp"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace corvanta::accounts {

// How long each request waits for its reply once the packet is sent, and for the
// connection to open (the WebSocket client's usual limit).
struct AccountTimeouts {
  std::chrono::milliseconds registration{5'000};
  std::chrono::milliseconds reset_request{15'000};
  std::chrono::milliseconds code_submission{5'000};
  std::chrono::milliseconds open{net::OneShotLimits{}.open_timeout};
};

class AccountRequests {
 public:
  explicit AccountRequests(std::shared_ptr<UiDispatcher> ui, AccountTimeouts timeouts = {});
  ~AccountRequests();
  AccountRequests(const AccountRequests&) = delete;
  AccountRequests& operator=(const AccountRequests&) = delete;

  // Sends `register` when the form passes its checks, else returns the first problem
  // and sends nothing.
  std::optional<FormProblem> register_account(const std::string& url, const RegistrationForm& form,
                                              std::function<void(RegistrationOutcome)> done);

  // Sends `request_password_reset` for the address without surrounding white space;
  // false, doing nothing, when that is empty.
  bool request_password_reset(const std::string& url, const std::string& email,
                              std::function<void(ResetRequestOutcome)> done);

  // Sends `submit_reset_code` when the form passes its checks, else returns the
  // problem's message and sends nothing.
  std::optional<std::string> submit_reset_code(const std::string& url, const std::string& email,
                                               const ResetCodeForm& form,
                                               std::function<void(CodeSubmissionOutcome)> done);

 private:
  std::shared_ptr<UiDispatcher> ui_;
  AccountTimeouts timeouts_;
  std::shared_ptr<int> alive_;  // posted outcomes hold it weakly
};

// The forgot-password flow's first step: the error box for a login dialog without a
// server address, or nothing.
std::optional<Notice> missing_server_url(const std::string& url);

}  // namespace corvanta::accounts
