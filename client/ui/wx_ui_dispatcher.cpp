#include "client/ui/wx_ui_dispatcher.hpp"

#include "client/core/log.hpp"
#include "client/core/stall_watch.hpp"

#include <wx/app.h>
#include <wx/timer.h>

#include <deque>
#include <exception>
#include <utility>

namespace corvanta::ui {
namespace {

void run_posted(const std::function<void()>& task) {
  HandlerScope timed([&task] { return "posted " + callable_name(task.target_type()); });
  try {
    task();
  } catch (const std::exception& error) {
    log::error("corvanta", std::string("Error in a posted task: ") + error.what());
  } catch (...) {
    log::error("corvanta", "Error in a posted task");
  }
}

}  // namespace

// A timer's event comes from the event loop's own sources, beside the window system's
// input, so what waits here never runs before a key already pressed.
class WxUiDispatcher::NextTurn final : public wxTimer {
 public:
  void add(std::function<void()> task) {
    tasks_.push_back(std::move(task));
    if (!IsRunning()) StartOnce(1);
  }

  void Notify() override {
    std::deque<std::function<void()>> due;
    due.swap(tasks_);
    for (const auto& task : due) run_posted(task);
  }

 private:
  std::deque<std::function<void()>> tasks_;
};

std::shared_ptr<ClosableUiDispatcher> application_dispatcher() {
  // The toolkit's side is never destroyed: the gate in front of it may be called from
  // threads until the process ends, and only after it has closed does nothing reach it.
  static auto* toolkit = new WxUiDispatcher;
  static const auto gate = std::make_shared<ClosableUiDispatcher>(*toolkit);
  return gate;
}

WxUiDispatcher::WxUiDispatcher() = default;

WxUiDispatcher::~WxUiDispatcher() = default;

void WxUiDispatcher::post(std::function<void()> task) {
  wxAppConsole* app = wxAppConsole::GetInstance();
  if (app == nullptr || !task) return;
  app->CallAfter([task = std::move(task)] { run_posted(task); });
}

void WxUiDispatcher::post_after_input(std::function<void()> task) {
  if (!task) return;
  if (!next_turn_) next_turn_ = std::make_unique<NextTurn>();
  next_turn_->add(std::move(task));
}

}  // namespace corvanta::ui
