#pragma once
// The updater's one window: a wrapped status line over a progress bar. Owned by the
// window toolkit; used on the UI thread only.
#include <wx/frame.h>

#include <functional>
#include <memory>
#include <string>

#include "updater/core/install_gate.hpp"

class wxGauge;
class wxPanel;
class wxStaticText;

namespace corvanta::updater {

class UpdaterWindow : public wxFrame {
 public:
  // on_destroyed runs when the toolkit destroys the window. While `gate` says files
  // are being written, the player's close is refused and the update goes on to start
  // the client; the update's own final close always goes through.
  UpdaterWindow(std::function<void()> on_destroyed, std::shared_ptr<InstallGate> gate);
  ~UpdaterWindow() override;

  // Sets the status line and redraws at once.
  void log(const std::string& text);
  void set_progress(double percent);
  // A modal error box with one OK button.
  void show_error(const std::string& title, const std::string& text);

 private:
  void centre_on_screen();
  void on_close(wxCloseEvent& event);

  wxPanel* panel_;
  wxStaticText* status_;
  wxGauge* progress_;
  std::function<void()> on_destroyed_;
  std::shared_ptr<InstallGate> gate_;
};

}  // namespace corvanta::updater
