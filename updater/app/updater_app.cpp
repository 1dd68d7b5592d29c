#include "updater/app/updater_app.hpp"

#include "updater/app/updater_window.hpp"
#include "updater/app/window_update_view.hpp"
#include "updater/core/install_gate.hpp"
#include "updater/core/update_run.hpp"

namespace corvanta::updater {

bool UpdaterApp::OnInit() {
  // The command line was read before the toolkit started; the base class would read it again.
  gate_ = std::make_shared<InstallGate>();
  window_ = new UpdaterWindow([this] { window_ = nullptr; }, gate_);
  window_->Show();
  window_->Update();

  bridge_ = std::make_shared<UiBridge>(this);
  auto view = std::make_shared<WindowUpdateView>(
      bridge_, [this] { return window_; }, gate_);
  worker_ = std::thread([options = options_, view, done = worker_done_] {
    run_update(options, *view, UpdateServices::system());
    done->store(true);
  });
  return true;
}

int UpdaterApp::OnExit() {
  bridge_->shut_down();
  // The worker ends right after its final close. A window closed while the package is
  // being installed (only the desktop session can force that) waits for the install
  // to finish or to be undone; the worker's further window calls go nowhere.
  const bool writing = gate_->shut_down();
  if (worker_done_->load() || writing) {
    worker_.join();
  } else {
    // Closed early: the worker is still waiting (for the client, the file or a box),
    // has written nothing and never will; it is left to the process exit, and the
    // package it would have deleted goes now.
    worker_.detach();
    remove_package(options_);
  }
  return 0;
}

}  // namespace corvanta::updater
