#pragma once
// The updater's application: its window and the worker thread that runs the update.
// Owned by the window toolkit; its members are used on the UI thread only, except
// worker_done_, which the worker sets.
#include <wx/app.h>

#include <atomic>
#include <memory>
#include <thread>

#include "updater/core/command_line.hpp"

namespace corvanta::updater {

class InstallGate;
class UiBridge;
class UpdaterWindow;

class UpdaterApp : public wxApp {
 public:
  explicit UpdaterApp(UpdaterOptions options) : options_(std::move(options)) {}

  bool OnInit() override;
  int OnExit() override;

 private:
  UpdaterOptions options_;
  UpdaterWindow* window_ = nullptr;  // null once the toolkit has destroyed it
  std::shared_ptr<InstallGate> gate_;
  std::shared_ptr<UiBridge> bridge_;
  std::thread worker_;
  std::shared_ptr<std::atomic<bool>> worker_done_ = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace corvanta::updater
