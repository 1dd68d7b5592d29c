#include "client/ui/worker_wait.hpp"

#include "client/ui/wx_ui_dispatcher.hpp"

#include <wx/evtloop.h>
#include <wx/utils.h>

namespace corvanta::ui {

void wait_in_event_loop(const std::function<void(std::function<void()> done)>& start) {
  struct Waiting {
    bool done = false;
    wxGUIEventLoop* loop = nullptr;
  };
  auto waiting = std::make_shared<Waiting>();
  // The worker's end reaches this thread as a posted task, which runs in the loop below
  // (or in a modal loop opened meanwhile by something posted: the toolkit ends the
  // innermost loop whichever it is asked to end, so this one is ended once it is the
  // one running again).
  auto finish = std::make_shared<std::function<void()>>();
  *finish = [waiting, finish] {
    waiting->done = true;
    if (waiting->loop == nullptr) return;
    if (wxEventLoopBase::GetActive() == waiting->loop) {
      waiting->loop->Exit();
    } else {
      application_dispatcher()->post_after_input(*finish);
    }
  };
  start([finish, dispatcher = application_dispatcher()] {
    dispatcher->post([finish] {
      if (*finish) (*finish)();
    });
  });
  wxWindowDisabler no_input;
  wxGUIEventLoop loop;
  waiting->loop = &loop;
  while (!waiting->done) loop.Run();
  waiting->loop = nullptr;
  *finish = nullptr;  // it held itself
}

CredentialResult keyring_call_off_the_loop(const std::function<CredentialResult()>& call) {
  // The call's captures are the caller's, who waits here until it is done.
  return while_the_loop_runs<CredentialResult>([&call] { return call(); });
}

}  // namespace corvanta::ui
