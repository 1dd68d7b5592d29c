#pragma once
// The application's UiDispatcher: posts tasks to the wxWidgets event loop with
// CallAfter; the tasks that wait for the player's input run from a one-shot timer,
// which the event loop fires only after the events already waiting. A task that
// throws is logged and goes no further.
// Thread: post from any thread; post_after_input and the destructor on the
// user-interface thread; tasks run on the user-interface thread.

#include "client/core/ui_dispatcher.hpp"

#include <memory>

namespace corvanta::ui {

// The application's dispatcher: the toolkit's, behind the gate that the application
// closes when it ends (ClosableUiDispatcher), for everything that reports to the
// windows from threads of its own. One for the process; it outlives the threads that
// hold it.
std::shared_ptr<ClosableUiDispatcher> application_dispatcher();

class WxUiDispatcher final : public UiDispatcher {
 public:
  WxUiDispatcher();
  ~WxUiDispatcher() override;
  void post(std::function<void()> task) override;
  void post_after_input(std::function<void()> task) override;

 private:
  class NextTurn;
  std::unique_ptr<NextTurn> next_turn_;
};

}  // namespace corvanta::ui
