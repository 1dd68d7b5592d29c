#include "client/updates/update_flow.hpp"

#include "client/core/utf8_path.hpp"

#include "client/core/log.hpp"
#include "client/l10n/localization.hpp"
#include "client/updates/update_check.hpp"

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <optional>
#include <system_error>
#include <utility>

namespace corvanta::updates {

namespace {

constexpr const char* UPDATE_COMPLETE_SOUND = "update_complete.ogg";

std::size_t slot(UpdateKind kind) { return static_cast<std::size_t>(kind); }

void remove_quietly(const std::filesystem::path& path) {
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
}

std::string progress_message(UpdateKind kind, int percent) {
  return kind == UpdateKind::client_package ? tr("update-downloading", {{"percent", percent}})
                                            : tr("sounds-update-downloading", {{"percent", percent}});
}

std::string mebibytes(std::uint64_t bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", static_cast<double>(bytes) / 1048576.0);
  return text;
}

// The failure's text for the player: our own words where we know what went wrong.
std::string failure_text(const DownloadResult& result, const DownloadSettings& settings,
                         const std::filesystem::path& file) {
  switch (result.failure) {
    case DownloadResult::Failure::too_slow:
      return tr("update-error-too-slow", {{"bytes", settings.low_speed.bytes_per_second},
                                          {"seconds", static_cast<long>(settings.low_speed.period.count())}});
    case DownloadResult::Failure::no_space:
      return tr("update-error-no-space", {{"folder", path_to_utf8(file.parent_path())},
                                          {"needed", mebibytes(result.needed_bytes)},
                                          {"free", mebibytes(result.free_bytes)}});
    case DownloadResult::Failure::other:
      break;
  }
  return result.error;
}

// What the player is told once the updater has been started, or could not be.
void report_launch(UpdateFlowHost& host, const LaunchOutcome& outcome) {
  switch (outcome.kind) {
    case LaunchOutcome::Kind::started:
      host.end_process();
      return;
    case LaunchOutcome::Kind::updater_not_found:
      host.show_message_box(tr("common-error"), tr("updater-not-found", {{"path", path_to_utf8(outcome.missing_path)}}),
                            BoxIcon::error);
      return;
    case LaunchOutcome::Kind::failed:
      host.show_message_box(tr("common-error"), tr("updater-launch-failed", {{"error", outcome.error}}),
                            BoxIcon::error);
      return;
  }
}

}  // namespace

struct UpdateFlow::Shared {
  Shared(UiDispatcher& ui, UpdateFlowHost& window, UpdateFlowSettings chosen)
      : dispatcher(ui), host(window), settings(std::move(chosen)) {}

  UiDispatcher& dispatcher;
  UpdateFlowHost& host;
  const UpdateFlowSettings settings;
  // Written and read on the user-interface thread only.
  bool alive = true;
  // Set by posted calls on the user-interface thread, read by the download thread
  // between chunks.
  std::array<std::atomic<bool>, 2> cancelled{};
  std::array<std::atomic<bool>, 2> busy{};
  // Wakes a download thread out of its pause when the flow goes away.
  std::mutex mutex;
  std::condition_variable wake;
  bool stopping = false;

  // False when the flow is going away.
  bool pause(std::chrono::milliseconds duration) {
    std::unique_lock lock(mutex);
    return !wake.wait_for(lock, duration, [this] { return stopping; });
  }
};

UpdateFlow::UpdateFlow(UiDispatcher& dispatcher, UpdateFlowHost& host, UpdateFlowSettings settings)
    : shared_(std::make_shared<Shared>(dispatcher, host, std::move(settings))) {}

UpdateFlow::~UpdateFlow() {
  shared_->alive = false;
  for (auto& flag : shared_->cancelled) flag = true;
  {
    std::lock_guard lock(shared_->mutex);
    shared_->stopping = true;
  }
  shared_->wake.notify_all();
  for (auto& thread : threads_) {
    if (thread.joinable()) thread.join();
  }
}

bool UpdateFlow::start_client_download(const Json& selected_info) {
  return start({UpdateKind::client_package, values::string_or(selected_info, "url"), {}});
}

bool UpdateFlow::start_sound_pack_download(const Json& selected_info, const std::filesystem::path& sounds_folder) {
  return start({UpdateKind::sound_pack, values::string_or(selected_info, "url"), sounds_folder});
}

void UpdateFlow::cancel(UpdateKind kind) { shared_->cancelled[slot(kind)] = true; }

bool UpdateFlow::running(UpdateKind kind) const { return shared_->busy[slot(kind)].load(); }

bool UpdateFlow::start(Job job) {
  const std::size_t index = slot(job.kind);
  if (shared_->busy[index].load()) return false;
  if (threads_[index].joinable()) threads_[index].join();
  shared_->cancelled[index] = false;
  shared_->busy[index] = true;
  try {
    threads_[index] = std::thread([shared = shared_, job = std::move(job)] { run(shared, job); });
  } catch (const std::system_error& failure) {
    shared_->busy[index] = false;
    log::error("corvanta", std::string("Could not start the download thread: ") + failure.what());
    return false;
  }
  return true;
}

void UpdateFlow::run(const std::shared_ptr<Shared>& shared, const Job& job) {
  const std::size_t index = slot(job.kind);
  const bool client = job.kind == UpdateKind::client_package;
  // Every call to the window goes through here: on the user-interface thread, only
  // while the flow exists, and never letting an exception out.
  const auto post = [&shared](std::function<void(UpdateFlowHost&)> call) {
    shared->dispatcher.post([shared, call = std::move(call)] {
      if (!shared->alive) return;
      try {
        call(shared->host);
      } catch (const std::exception& failure) {
        log::error("corvanta", std::string("Update step failed: ") + failure.what());
      } catch (...) {
        log::error("corvanta", "Update step failed");
      }
    });
  };
  // Set when the host reports that Cancel was pressed.
  const auto cancel_when = [shared, index](bool keep_going) {
    if (!keep_going) shared->cancelled[index] = true;
  };

  // Stop the music and close the dialog, then say and show what went wrong; the
  // client stays connected and usable.
  const auto report_failure = [&](const std::string& error) {
    const std::string text =
        client ? tr("update-error", {{"error", error}}) : tr("sounds-update-error", {{"error", error}});
    if (client) post([](UpdateFlowHost& host) { host.stop_download_music(); });
    post([kind = job.kind](UpdateFlowHost& host) { host.destroy_progress_dialog(kind); });
    post([text](UpdateFlowHost& host) { host.speak(text); });
    post([text, title = tr("common-error")](UpdateFlowHost& host) {
      host.show_message_box(title, text, BoxIcon::error);
    });
  };

  std::filesystem::path file;
  try {
    const auto& settings = shared->settings;
    const auto secs = settings.unix_seconds();
    file = client ? client_package_path(settings.place.temp_folder, secs)
                  : sound_pack_path(settings.place.temp_folder, secs);

    std::optional<ProgressRule> rule;
    const ChunkObserver on_chunk = [&](std::uint64_t downloaded, std::uint64_t total) {
      if (!rule) rule.emplace(total);
      const auto step = rule->after_chunk(downloaded, settings.clock());
      if (!step) return;
      if (step->kind == ProgressStep::Kind::pulse) {
        const std::string message = tr("update-downloading-size", {{"size", step->size_mib}});
        post([kind = job.kind, message, cancel_when](UpdateFlowHost& host) {
          cancel_when(host.pulse_progress(kind, message));
        });
        return;
      }
      const std::string message = progress_message(job.kind, step->percent);
      post([kind = job.kind, percent = step->percent, message, cancel_when](UpdateFlowHost& host) {
        cancel_when(host.update_progress(kind, percent, message));
      });
      if (step->speak) post([message](UpdateFlowHost& host) { host.speak(message); });
    };

    const DownloadResult result =
        download_to_file(job.url, file, settings.download, shared->cancelled[index], on_chunk);

    switch (result.outcome) {
      case DownloadResult::Outcome::cancelled:
        remove_quietly(file);
        if (client) {
          post([](UpdateFlowHost& host) { host.stop_download_music(); });
          post([](UpdateFlowHost& host) { host.destroy_progress_dialog(UpdateKind::client_package); });
          post([text = tr("update-cancelled"), title = tr("main-options-error-title")](UpdateFlowHost& host) {
            host.show_message_box(title, text, BoxIcon::none);
          });
          post([](UpdateFlowHost& host) { host.close_client(); });
        } else {
          post([](UpdateFlowHost& host) { host.destroy_progress_dialog(UpdateKind::sound_pack); });
          post([text = tr("sounds-update-cancelled")](UpdateFlowHost& host) { host.speak(text); });
        }
        break;

      case DownloadResult::Outcome::failed:
        report_failure(failure_text(result, settings.download, file));
        remove_quietly(file);
        break;

      case DownloadResult::Outcome::complete:
        if (client) {
          const std::string text = tr("update-complete");
          post([text](UpdateFlowHost& host) { host.update_progress(UpdateKind::client_package, 100, text); });
          post([](UpdateFlowHost& host) { host.stop_download_music(); });
          post([](UpdateFlowHost& host) { host.play_sound(UPDATE_COMPLETE_SOUND); });
          post([text](UpdateFlowHost& host) { host.speak(text); });
          if (!shared->pause(settings.complete_pause)) break;
          post([](UpdateFlowHost& host) { host.destroy_progress_dialog(UpdateKind::client_package); });
          const LaunchOutcome outcome = launch_updater(settings.place, file, std::nullopt);
          post([outcome](UpdateFlowHost& host) { report_launch(host, outcome); });
        } else {
          const std::string text = tr("sounds-update-extracting");
          post([text](UpdateFlowHost& host) { host.update_progress(UpdateKind::sound_pack, 100, text); });
          post([text](UpdateFlowHost& host) { host.speak(text); });
          if (!shared->pause(settings.extract_pause)) break;
          post([](UpdateFlowHost& host) { host.destroy_progress_dialog(UpdateKind::sound_pack); });
          post([place = settings.place, file, folder = job.sounds_folder](UpdateFlowHost& host) {
            report_launch(host, launch_updater(place, file, folder));
          });
        }
        break;
    }
  } catch (const std::exception& failure) {
    log::error("corvanta", std::string("Update download failed: ") + failure.what());
    try {
      report_failure(failure.what());
    } catch (...) {
      // Nothing more can be told; the window stays as it is.
    }
    if (!file.empty()) remove_quietly(partial_path(file));
  } catch (...) {
    log::error("corvanta", "Update download failed");
  }
  shared->busy[index] = false;
}

}  // namespace corvanta::updates
