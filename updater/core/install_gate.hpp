#pragma once
// Whether the updater's window may close. Once the package is being written a close
// is refused until the update has finished and the client has been started, so that
// closing the window never leaves a mix of old and new files and no client. A close
// granted before that point means the update never starts writing.
// Thread: any; the worker calls begin_writing and finish_writing, the window's
// thread request_close.
#include <mutex>

namespace corvanta::updater {

class InstallGate {
 public:
  // The worker is about to write the first file: false when the window is closing.
  bool begin_writing();
  // The update has ended (client started, or failed): the window may close again.
  void finish_writing();
  // The window asks to close: false while files are being written.
  bool request_close();
  // The window is gone, asked or not (the desktop session may end it): no writing
  // begins from now on. True when writing is under way; the caller then lets it finish,
  // so that the folder does not stay half installed.
  bool shut_down();

 private:
  std::mutex lock_;
  bool writing_ = false;
  bool closing_ = false;
};

}  // namespace corvanta::updater
