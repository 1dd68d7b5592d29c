#pragma once
// The two update downloads and the hand-over to the updater, apart from the windows.
//
// UpdateFlow runs each download (client package or sound pack) on a thread of its
// own and tells the window what to show, say and play only through calls posted to
// the user-interface thread, to an UpdateFlowHost the window implements, in the order
// the player is meant to meet them. After a successful download it starts the updater
// (the client package from its own thread, the sound pack from the user-interface
// thread) and asks the host to end the process.
// No wxWidgets here.
// Thread: UpdateFlow is owned by the user-interface thread (construction, the start
// calls, cancel, destruction); its download threads reach the host only through the
// UiDispatcher. Posted calls that run after the flow is gone do nothing.

#include "client/core/ui_dispatcher.hpp"
#include "client/core/values.hpp"
#include "client/updates/https_download.hpp"
#include "client/updates/progress_rule.hpp"
#include "client/updates/update_check.hpp"
#include "client/updates/updater_launch.hpp"

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace corvanta::updates {

enum class UpdateKind { client_package = 0, sound_pack = 1 };

enum class BoxIcon { none, error };

// What the main window does for the update flow. Every call arrives on the
// user-interface thread.
class UpdateFlowHost {
 public:
  virtual ~UpdateFlowHost() = default;
  // Sets the progress dialog of `kind`; false when the player pressed Cancel. A
  // dialog that no longer exists answers true and shows nothing.
  virtual bool update_progress(UpdateKind kind, int percent, const std::string& message) = 0;
  // Pulses the progress dialog (total unknown); false when Cancel was pressed.
  virtual bool pulse_progress(UpdateKind kind, const std::string& message) = 0;
  // Destroys the progress dialog of `kind` when it exists.
  virtual void destroy_progress_dialog(UpdateKind kind) = 0;
  // Stops the download music with the engine's 800 ms fade.
  virtual void stop_download_music() = 0;
  virtual void play_sound(const std::string& asset) = 0;
  // Plain speech, without interrupting.
  virtual void speak(const std::string& text) = 0;
  // A modal message box with an OK button; returns once it is dismissed.
  virtual void show_message_box(const std::string& title, const std::string& text, BoxIcon icon) = 0;
  // Closes the main window and ends the event loop, which ends the client.
  virtual void close_client() = 0;
  // The updater is running: end the process at once with status 0, without the
  // normal shutdown.
  virtual void end_process() = 0;
};

struct UpdateFlowSettings {
  DownloadSettings download = client_download_settings();
  // How long "complete" and "extracting" stay up before the updater starts.
  std::chrono::milliseconds complete_pause{3000};
  std::chrono::milliseconds extract_pause{1000};
  // Time for the progress rule's 0.1 s spacing.
  std::function<ProgressRule::Clock::time_point()> clock = [] { return ProgressRule::Clock::now(); };
  // {secs} in the temporary file names.
  std::function<std::int64_t()> unix_seconds = unix_seconds_now;
  // The executable, temporary folder and process id the hand-over uses.
  LaunchPlace place = LaunchPlace::current();
};

class UpdateFlow {
 public:
  UpdateFlow(UiDispatcher& dispatcher, UpdateFlowHost& host, UpdateFlowSettings settings = {});
  // Cancels what is still running and waits for the download threads to stop; no
  // posted call reaches the host afterwards.
  ~UpdateFlow();
  UpdateFlow(const UpdateFlow&) = delete;
  UpdateFlow& operator=(const UpdateFlow&) = delete;

  // `selected_info` is the record whose `url` is the selected address; the window
  // has already opened the progress dialog (and, for the client, the music). False
  // when a download of that kind is still running.
  bool start_client_download(const Json& selected_info);
  bool start_sound_pack_download(const Json& selected_info, const std::filesystem::path& sounds_folder);

  // Sets the cancel flag of `kind` (as a Cancel press seen by update_progress does).
  void cancel(UpdateKind kind);
  // True while the download thread of `kind` is still at work.
  bool running(UpdateKind kind) const;

 private:
  struct Shared;
  struct Job {
    UpdateKind kind;
    std::string url;
    std::filesystem::path sounds_folder;
  };

  bool start(Job job);
  static void run(const std::shared_ptr<Shared>& shared, const Job& job);

  std::shared_ptr<Shared> shared_;
  std::array<std::thread, 2> threads_;
};

}  // namespace corvanta::updates
