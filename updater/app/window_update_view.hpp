#pragma once
// Hands the update's calls from the worker thread to the window's thread.
#include <wx/event.h>

#include <functional>
#include <memory>
#include <mutex>

#include "updater/core/install_gate.hpp"
#include "updater/core/update_run.hpp"

namespace corvanta::updater {

class UpdaterWindow;

// The one way into the UI thread. post and shut_down may be called from any thread.
class UiBridge {
 public:
  explicit UiBridge(wxEvtHandler* target) : target_(target) {}
  // Queues call for the UI thread; false once the UI has shut down.
  bool post(std::function<void()> call);
  // After this, nothing more is queued (the UI thread calls it as the program ends).
  void shut_down();

 private:
  std::mutex lock_;
  wxEvtHandler* target_;  // guarded by lock_
};

// Used by the worker thread. window() is called on the UI thread and gives the
// window while it exists.
class WindowUpdateView : public UpdateView {
 public:
  WindowUpdateView(std::shared_ptr<UiBridge> bridge, std::function<UpdaterWindow*()> window,
                   std::shared_ptr<InstallGate> gate)
      : bridge_(std::move(bridge)), window_(std::move(window)), gate_(std::move(gate)) {}

  void log(const std::string& text) override;
  void set_progress(double percent) override;
  void show_error(const std::string& title, const std::string& text) override;
  void close() override;
  bool writing_starts() override { return gate_->begin_writing(); }
  void writing_finished() override { gate_->finish_writing(); }

 private:
  std::shared_ptr<UiBridge> bridge_;
  std::function<UpdaterWindow*()> window_;
  std::shared_ptr<InstallGate> gate_;
};

}  // namespace corvanta::updater
