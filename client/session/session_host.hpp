#pragma once
// What the connection supervision asks of the main window and the parts it owns
// (connection manager, audio engine, speech, voice chat, update flow). The window
// implements it; tests implement it with a recorder. Hooks of features that may not
// exist in a window have empty defaults.
// Thread: user-interface thread only.

#include "client/core/values.hpp"

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

namespace corvanta {

class SessionHost {
 public:
  virtual ~SessionHost() = default;

  // The connection manager.
  virtual bool connect(const std::string& url, const std::string& username, const std::string& password,
                       const std::string& version) = 0;
  virtual void disconnect() = 0;
  virtual bool is_connecting() const = 0;
  virtual bool manager_connected() const = 0;

  // The audio engine.
  virtual bool has_managed_audio(std::string_view handle, std::string_view asset) = 0;
  virtual void play_looping_music(std::string_view asset, std::string_view handle, std::string_view layer) = 0;
  virtual void stop_music(std::string_view handle, int fade_ms) = 0;
  virtual void stop_all(int fade_ms) = 0;
  virtual void set_music_volume(double volume) = 0;
  virtual void set_sound_volume(double volume) = 0;
  virtual void set_ambience_volume(double volume) = 0;

  // Words for the player: a history line in "misc", spoken; or speech alone.
  virtual void add_history(const std::string& text) = 0;
  virtual void speak(const std::string& text, bool interrupt) = 0;

  // The window.
  // A modal error box; returns when the player dismissed it.
  virtual void show_error_box(const std::string& title, const std::string& text) = 0;
  virtual void close_window() = 0;
  // Destroys the window and ends the program with status 0.
  virtual void destroy_and_exit() = 0;
  // Ends the process at once with status 0, without further clean-up.
  virtual void exit_process_now() = 0;
  virtual void clear_ui() = 0;
  virtual void apply_locale(const std::string& locale) = 0;
  virtual void reload_client_options() = 0;
  // A change of the client options could not be written: the player is told (once for
  // a burst of them).
  virtual void report_unsaved_settings() {}
  virtual void forget_menu_id() = 0;

  // Voice chat (empty until the window has it).
  virtual void cleanup_voice_chat() {}
  virtual void reset_table_context() {}
  virtual void apply_voice_capability(const Json& /*voice*/) {}
  virtual void set_voice_volume(double /*volume*/) {}
  virtual void refresh_audio_input_devices() {}
  virtual void shutdown_voice() {}

  // The update flow (empty until the window has it); called from posted tasks.
  virtual void show_update_unavailable(const std::string& /*version*/) {}
  virtual void prompt_update(const Json& /*update_info*/) {}
  virtual void check_sounds_update(const Json& /*sounds_info*/) {}
};

// One-shot timers of the window: a task due after a delay, dropped when the window
// is gone. Zero delay means "after the current handler".
class SessionTimers {
 public:
  virtual ~SessionTimers() = default;
  virtual void after(std::chrono::milliseconds delay, std::function<void()> task) = 0;
};

// Wall-clock seconds, for the length of a silent reconnect.
class WallClock {
 public:
  virtual ~WallClock() = default;
  virtual double now_seconds() const = 0;
};

class SystemWallClock final : public WallClock {
 public:
  double now_seconds() const override;
};

}  // namespace corvanta
