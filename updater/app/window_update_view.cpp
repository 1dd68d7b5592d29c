#include "updater/app/window_update_view.hpp"

#include <future>

#include "updater/app/updater_window.hpp"

namespace corvanta::updater {

bool UiBridge::post(std::function<void()> call) {
  std::lock_guard guard(lock_);
  if (target_ == nullptr) return false;
  target_->CallAfter([call = std::move(call)] {
    try {
      call();
    } catch (...) {
      // A failed window operation must not end the event loop.
    }
  });
  return true;
}

void UiBridge::shut_down() {
  std::lock_guard guard(lock_);
  target_ = nullptr;
}

void WindowUpdateView::log(const std::string& text) {
  bridge_->post([window = window_, text] {
    if (UpdaterWindow* w = window()) w->log(text);
  });
}

void WindowUpdateView::set_progress(double percent) {
  bridge_->post([window = window_, percent] {
    if (UpdaterWindow* w = window()) w->set_progress(percent);
  });
}

void WindowUpdateView::show_error(const std::string& title, const std::string& text) {
  auto dismissed = std::make_shared<std::promise<void>>();
  std::future<void> done = dismissed->get_future();
  const bool queued = bridge_->post([window = window_, title, text, dismissed] {
    if (UpdaterWindow* w = window()) w->show_error(title, text);
    dismissed->set_value();
  });
  // A call that is never run is destroyed with the event queue, which also releases the wait.
  if (queued) done.wait();
}

void WindowUpdateView::close() {
  bridge_->post([window = window_] {
    if (UpdaterWindow* w = window()) w->Close(true);
  });
}

}  // namespace corvanta::updater
