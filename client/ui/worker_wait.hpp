#pragma once
// A call that may take long (the keyring, up to its time limit; a login check, up to
// the connection's) run on a thread of its own while the event loop goes on: the
// windows are drawn, the screen reader is answered, timers and posted work run; every
// window takes no input meanwhile, so nothing is asked twice. The caller goes on with
// the result when it is there, as after a modal dialog.
// Thread: user-interface thread.

#include "client/platform/credentials/credential_store.hpp"

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

namespace corvanta::ui {

// Runs the event loop until `start`'s worker calls the function it was handed.
void wait_in_event_loop(const std::function<void(std::function<void()> done)>& start);

template <class Result>
Result while_the_loop_runs(std::function<Result()> work) {
  struct Outcome {
    std::optional<Result> result;
    std::exception_ptr error;
  };
  auto outcome = std::make_shared<Outcome>();
  wait_in_event_loop([&work, outcome](std::function<void()> done) {
    std::thread([work = std::move(work), outcome, done = std::move(done)] {
      try {
        outcome->result = work();
      } catch (...) {
        outcome->error = std::current_exception();
      }
      done();
    }).detach();
  });
  if (outcome->error) std::rethrow_exception(outcome->error);
  return std::move(*outcome->result);
}

// For ConfigManager::run_keyring_calls_with: each credential store call off the loop.
CredentialResult keyring_call_off_the_loop(const std::function<CredentialResult()>& call);

}  // namespace corvanta::ui
