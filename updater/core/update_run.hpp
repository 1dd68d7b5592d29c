#pragma once
// The update itself: wait for the client, wait for its executable to be free, check
// the whole package, install it so that the folder ends wholly updated or exactly as
// it was, delete the package and start the client again. Runs on the worker thread
// and reaches the window only through UpdateView.
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

#include "updater/core/command_line.hpp"
#include "updater/core/process_wait.hpp"

namespace corvanta::updater {

// What the update shows. Called on the worker thread; an implementation hands each
// call to the window's thread.
class UpdateView {
 public:
  virtual ~UpdateView() = default;
  virtual void log(const std::string& text) = 0;  // the status line
  virtual void set_progress(double percent) = 0;  // 0 to 100
  // An error box with one OK button; returns once it has been dismissed.
  virtual void show_error(const std::string& title, const std::string& text) = 0;
  virtual void close() = 0;  // ends the program
  // The first file of the package is about to be written: false when the window is
  // closing, and the update then stops without writing anything. From a true answer
  // until writing_finished() the window refuses to close.
  virtual bool writing_starts() { return true; }
  virtual void writing_finished() {}
};

// The updater's outside world, replaceable for tests.
struct UpdateServices {
  std::chrono::milliseconds process_timeout{10000};
  std::function<ProcessWait(int pid, std::chrono::milliseconds timeout)> wait_for_process;
  std::function<void(std::chrono::milliseconds)> sleep;
  // Sounds a tone (hertz, milliseconds) without waiting for it; empty where the
  // platform has no tone beep.
  std::function<void(int, int)> beep;
  std::function<void(const std::filesystem::path& program, const std::filesystem::path& folder)> launch;

  // The real ones: the pid wait, real sleeping, the tone player, a detached process.
  static UpdateServices system();
};

inline constexpr int FILE_RELEASE_TRIES = 10;

// Carries out every step and always ends with view.close(); never throws. The
// package is deleted at the end whatever the outcome.
void run_update(const UpdaterOptions& options, UpdateView& view, const UpdateServices& services);

// Deletes the downloaded package; a failure to delete is ignored.
void remove_package(const UpdaterOptions& options);

}  // namespace corvanta::updater
