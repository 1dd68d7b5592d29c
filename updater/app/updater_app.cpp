#include "updater/app/updater_app.hpp"

#include "updater/app/updater_window.hpp"
#include "updater/app/window_update_view.hpp"
#include "updater/core/update_run.hpp"

namespace corvanta::updater {

bool UpdaterApp::OnInit() {
  // The command line was read before the toolkit started; the base class would read it again.
  auto gate = std::make_shared<InstallGate>();
  window_ = new UpdaterWindow([this] { window_ = nullptr; }, gate);
  window_->Show();
  window_->Update();

  bridge_ = std::make_shared<UiBridge>(this);
  auto view = std::make_shared<WindowUpdateView>(bridge_, [this] { return window_; }, gate);
  worker_ = std::thread([options = options_, view, done = worker_done_] {
    run_update(options, *view, UpdateServices::system());
    done->store(true);
  });
  return true;
}

int UpdaterApp::OnExit() {
  bridge_->shut_down();
  // The worker ends right after its final close. When the player closed the window
  // early it is still waiting (for the client, the file or a box) and has written
  // nothing; it is left to the process exit.
  if (worker_done_->load()) {
    worker_.join();
  } else {
    worker_.detach();
  }
  return 0;
}

}  // namespace corvanta::updater
