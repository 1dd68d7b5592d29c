#pragma once
// The game screen: the server's menu in a list or, while the server waits for typed
// input, an edit field in its place (list mode and edit mode), the chat input, the
// voice chat controls and the history of messages.
//
// For its whole life the window owns the connection manager, the audio engine, the
// speech output, the message buffers and the connection supervision. It receives
// every packet (PacketHandler) and is what the supervision acts through
// (SessionHost, SessionTimers). The implementation is split by concern:
//   main_window.cpp          construction, controls, layout, names, focus order, relabelling
//   main_window_modes.cpp    list and edit mode, input requests
//   main_window_packets.cpp  the menu and the other packet handlers, the history
//   main_window_buffers.cpp  browsing and muting the message buffers, the chat mute options
//   main_window_chat.cpp     the chat input and what it sends
//   main_window_keys.cpp     the key hook, keybinds, focus keys, the shortcuts that ask for a menu, ping
//   main_window_options.cpp  the client's and the server's options, the volume keys
//   main_window_voice.cpp    voice chat: joining, leaving, the microphone, input devices, its controls
//   main_window_updates.cpp  the update offers at login, their progress dialogs (UpdateHost),
//                            the hand-over to the updater
//   main_window_session.cpp  what the supervision asks of the window
// The menu list itself (keys, type-ahead, sounds, the rows' diff) is MenuList.
// Thread: user-interface thread only; the connection thread reaches it by posting.

#include "client/buffers/buffer_system.hpp"
#include "client/commands/slash_commands.hpp"
#include "client/core/ui_dispatcher.hpp"
#include "client/core/values.hpp"
#include "client/keys/key_decisions.hpp"
#include "client/net/packet_handler.hpp"
#include "client/session/credentials.hpp"
#include "client/session/session_host.hpp"
#include "client/ui/menu_list.hpp"
#include "client/voice/input_device_listing.hpp"
#include "client/voice/input_devices.hpp"
#include "client/voice/voice_manager.hpp"

#include <wx/accel.h>
#include <wx/frame.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <vector>

class wxButton;
class wxCheckBox;
class wxKeyEvent;
class wxPanel;
class wxProgressDialog;
class wxStaticText;
class wxTextCtrl;
class wxTimer;
class wxWindow;

namespace corvanta {

class ClientOptionsDialog;
class ConfigManager;
class ConnectionSupervisor;
class SpeechOutput;
class WindowAudio;
namespace audio {
class SoundManager;
}
namespace net {
class NetworkManager;
}
namespace ui {
class HistoryViews;
}
namespace updates {
class UpdateFlow;
enum class UpdateKind;
}  // namespace updates

// What the session loop reads once the window is gone.
struct WindowOutcome {
  std::string disconnect_reason;
};

class MainWindow final : public wxFrame,
                         public PacketHandler,
                         public SessionHost,
                         public SessionTimers,
                         public ui::MenuActivationHandler,
                         public commands::CommandTarget {
 public:
  static constexpr int WINDOW_WIDTH = 980, WINDOW_HEIGHT = 720;
  static constexpr int WINDOW_MIN_WIDTH = 760, WINDOW_MIN_HEIGHT = 520;
  static constexpr int MENU_MIN_WIDTH = 280;

  // `ui` is shared with the threads that report to the window and may outlive it (the
  // application's ClosableUiDispatcher); `outcome` receives the disconnect reason.
  MainWindow(Credentials credentials, std::shared_ptr<UiDispatcher> ui, std::shared_ptr<WindowOutcome> outcome);
  ~MainWindow() override;

  // --- modes ---
  using EditCallback = std::function<void(const std::string&)>;
  void switch_to_edit_mode(const std::string& prompt = {}, EditCallback callback = {},
                           const std::string& default_value = {}, bool multiline = false, bool read_only = false,
                           std::optional<long long> max_length = std::nullopt,
                           std::optional<std::string> input_id = std::nullopt);
  void switch_to_list_mode();

  // --- history and packets (what the slash commands use too) ---
  void add_history(const std::string& text) override;
  bool send_packet(const Json& packet) override;

  // --- menus ---
  // Sends the `menu` packet for the selected row; the list has played the enter sound.
  void on_menu_activate() override;

  // --- message buffers (the keys that call these come with the keyboard commands) ---
  void on_prev_buffer();
  void on_next_buffer();
  void on_first_buffer();
  void on_last_buffer();
  void on_older_message();
  void on_newer_message();
  void on_oldest_message();
  void on_newest_message();
  void on_buffer_mute_toggle();
  void on_toggle_table_chat();
  void on_toggle_global_chat();

  // --- what the server asks of the keys, options, accounts and updates ---
  void on_server_pong(const Json& packet) override;
  void on_open_client_options(const Json& packet) override;
  void on_open_server_options(const Json& packet) override;
  void on_update_preference(const Json& packet) override;
  // The offer from `authorize_success`, posted by the supervision (SessionHost).
  // Tells the player that no package fits this machine, then ends the client.
  void show_update_unavailable(const std::string& version) override;
  // Asks for the client update; Yes downloads it, No ends the client.
  void prompt_update(const Json& selected_info) override;
  // Offers the sound pack when its version differs from the installed one.
  void check_sounds_update(const Json& sounds_info) override;

  // --- voice chat (main_window_voice.cpp) ---
  enum class VoiceState { disconnected, connecting, connected };
  void on_voice_join_info(const Json& packet) override;
  void on_voice_join_error(const Json& packet) override;
  void on_voice_leave_ack(const Json& packet) override;
  void on_voice_context_closed(const Json& packet) override;
  void on_table_context(const Json& packet) override;
  // SessionHost: what the supervision asks of voice chat (no leave packet, no announcement).
  void cleanup_voice_chat() override;
  void reset_table_context() override;
  void apply_voice_capability(const Json& voice) override;
  void set_voice_volume(double volume) override;
  void refresh_audio_input_devices() override;
  void shutdown_voice() override;

  // --- PacketHandler ---
  bool accepts_packets() const override;
  void on_update_locale(const Json& packet) override;
  void on_authorize_success(const Json& packet) override;
  void on_server_speak(const Json& packet) override;
  void on_server_audio(const Json& packet) override;
  void on_server_menu(const Json& packet) override;
  void on_server_request_input(const Json& packet) override;
  void on_server_remove_editbox(const Json& packet) override;
  void on_server_clear_ui(const Json& packet) override;
  void on_server_game_list(const Json& packet) override;
  void on_server_disconnect(const Json& packet) override;
  void on_login_failed(const Json& packet) override;
  void on_update_options_lists(const Json& packet) override;
  void on_table_create(const Json& packet) override;
  void on_receive_chat(const Json& packet) override;
  void on_force_exit(const Json& packet) override;
  void on_connection_lost() override;

  // --- SessionHost ---
  bool connect(const std::string& url, const std::string& username, const std::string& password,
               const std::string& version) override;
  void disconnect() override;
  bool is_connecting() const override;
  bool manager_connected() const override;
  bool has_managed_audio(std::string_view handle, std::string_view asset) override;
  void play_looping_music(std::string_view asset, std::string_view handle, std::string_view layer) override;
  void stop_music(std::string_view handle, int fade_ms) override;
  void stop_all(int fade_ms) override;
  void set_music_volume(double volume) override;
  void set_sound_volume(double volume) override;
  void set_ambience_volume(double volume) override;
  void speak(const std::string& text, bool interrupt) override;
  void show_error_box(const std::string& title, const std::string& text) override;
  void close_window() override;
  void destroy_and_exit() override;
  void exit_process_now() override;
  void clear_ui() override;
  void apply_locale(const std::string& locale) override;
  void reload_client_options() override;
  void report_unsaved_settings() override;
  void forget_menu_id() override;

  // --- SessionTimers ---
  void after(std::chrono::milliseconds delay, std::function<void()> task) override;

  // List mode shows the server's menu; edit mode the field of an input request.
  enum class WindowMode { list, edit };

  // What the tests and the benchmark read of the window.
  ui::MenuList& menu_list() { return *menu_list_; }
  const wxTextCtrl& history_text() const { return *history_text_; }
  const BufferSystem& buffer_system() const { return buffer_system_; }
  const Json& client_options() const { return client_options_; }
  const Json& current_menu_id() const { return current_menu_id_; }
  keys::EscapeBehavior escape_behavior() const { return escape_behavior_; }
  bool multiletter_enabled() const { return multiletter_enabled_; }

 private:
  // Declared first, destroyed last: the members below may rely on them.
  // The accelerators with and without the buffer keys, swapped with the menu list's focus.
  wxAcceleratorTable accel_table_without_buffers_;
  wxAcceleratorTable accel_table_with_buffers_;
  // Voice chat state.
  struct VoiceContext {
    std::string scope = "table";
    std::string context_id;
  };
  bool voice_capability_enabled_ = false;
  std::string voice_requested_context_id_;
  VoiceContext voice_context_;
  VoiceState voice_state_ = VoiceState::disconnected;
  bool voice_mic_enabled_ = false;
  std::optional<bool> voice_mic_toggle_pending_;
  bool voice_presence_registered_ = false;
  std::optional<double> pending_voice_volume_;
  std::unique_ptr<voice::VoiceManager> voice_manager_;
  // Whether the LiveKit core loaded, known from the player's first join on.
  std::optional<bool> voice_core_present_;
  bool voice_core_check_pending_ = false;
  std::vector<voice::InputDevice> available_audio_input_devices_;

  // While an offer's box is open: a reconnect offers the same again, and one is enough.
  bool update_offer_open_ = false;
  bool sounds_offer_open_ = false;

  // State of this window.
  Credentials credentials_;
  std::string server_id_;
  std::shared_ptr<ConfigManager> config_manager_;
  Json client_options_ = Json::object();
  Json server_options_ = Json::object();
  WindowMode current_mode_ = WindowMode::list;
  EditCallback edit_mode_callback_;
  bool current_edit_read_only_ = false;
  std::optional<std::string> current_edit_input_id_;
  Json current_menu_id_;  // null: no menu id
  std::vector<Json> current_menu_item_ids_;
  bool multiletter_enabled_ = true;
  keys::EscapeBehavior escape_behavior_ = keys::EscapeBehavior::keybind;
  BufferSystem buffer_system_;
  std::map<std::string, std::string> lang_codes_;
  std::string current_table_context_id_;

  // Controls, in creation order.
  wxPanel* panel_ = nullptr;
  wxStaticText* menu_label_ = nullptr;
  ui::MenuList* menu_list_ = nullptr;
  wxStaticText* edit_label_ = nullptr;
  wxTextCtrl* edit_input_ = nullptr;
  wxTextCtrl* edit_input_multiline_ = nullptr;
  wxStaticText* chat_label_ = nullptr;
  wxTextCtrl* chat_input_ = nullptr;
  wxStaticText* voice_label_ = nullptr;
  wxButton* voice_join_button_ = nullptr;
  wxButton* voice_leave_button_ = nullptr;
  wxCheckBox* voice_mic_checkbox_ = nullptr;
  wxStaticText* history_label_ = nullptr;
  // The history control on screen: the viewed buffer's own (history_views_).
  wxTextCtrl* history_text_ = nullptr;
  std::unique_ptr<ui::HistoryViews> history_views_;

  // --- modes ---
  void cancel_edit_mode();

  // --- history and options ---
  void add_history(const std::string& text, const std::string& buffer, bool speak = true);
  bool modify_option_value(const std::string& path, const Json& value, bool create = true);
  void _apply_locale_change(const Json& locale);
  void _refresh_localized_chrome();
  void update_voice_ui();

  // --- menus ---
  void set_multiletter_navigation(bool enabled);
  void set_grid_mode(bool enabled, long long width);

  // --- message buffers ---
  std::string _get_localized_buffer_name(const std::string& name) const;
  void _refresh_history_text_from_current_buffer();

  // --- keyboard commands (main_window_keys.cpp) and chat (main_window_chat.cpp) ---
  // The frame's key hook: game keys from the menu list become `keybind` packets.
  void on_char_hook(wxKeyEvent& event);
  // The menu list's focus swaps the accelerator tables.
  void on_menu_focus();
  void on_menu_unfocus();
  void on_focus_menu();              // Alt+M
  void on_focus_chat();              // Alt+C
  void on_focus_history();           // Alt+H
  void on_list_online();             // F2
  void on_list_online_with_games();  // Shift+F2
  void on_open_friends_hub();        // Alt+F
  void on_open_admin_menu();         // Alt+Shift+A
  void on_open_options();            // Alt+O
  void on_ping();                    // Alt+P
  // A local chat line; nothing when `text` is empty.
  void send_chat_message(const std::string& text);

  // --- voice chat ---
  // Alt+V: join the table's voice chat, or leave it when joined.
  void on_voice_toggle();
  // Alt+Shift+V: switch the microphone to the opposite of its current state.
  void on_voice_mic_toggle();
  void request_voice_join();
  void request_voice_leave();
  void request_voice_mic_switch(bool target);
  // What the voice manager reports, on this thread in the order it reported it.
  void on_voice_status(const std::string& key, bool speak = true);
  void on_voice_state_change(VoiceState state);
  void on_voice_mic_state_change(bool enabled);
  void on_voice_transport_disconnect(const std::string& reason);
  // Leaves voice chat and resets its state; `send_leave` tells the server (when it
  // was told of the connection), `announce` lets the manager say "left".
  void cleanup_voice_chat(bool send_leave, bool announce);
  // Asks for the microphone list (read on a worker, never waited for here); when it is in,
  // applies it with server sync and then runs `then`.
  void request_audio_input_devices(voice::InputDeviceListing::Need need, std::function<void()> then = {});
  // Takes a list read: corrects a stored choice that no longer matches, and with
  // `server_sync` tells the server of both.
  void apply_audio_input_devices(const std::vector<voice::InputDevice>& devices, bool server_sync);

  // --- client options and the volume keys ---
  void on_ambience_down();  // F7
  void on_ambience_up();    // F8
  void on_volume_down();    // F9: music
  void on_volume_up();      // F10: music
  void _apply_client_audio_options();
  // Voice chat cancels the speakers' echo or not, as the stored options say.
  void apply_voice_echo_cancellation();
  // Sends `client_options` with the stored options; only while connected, with a
  // store and a server id. False when nothing was sent.
  bool send_client_options_to_server();
  // The window's audio engine, for the interface cues of the dialogs it opens; null
  // when there is no sound.
  audio::SoundManager* sound_engine() const;

  // --- accounts and updates ---
  void _prompt_sounds_update(const Json& selected_info);

  // Construction steps.
  void build_controls();
  void bind_events();
  void _apply_accessibility_labels();
  void _sync_chat_area_tab_order();
  void _layout_main_panel();
  std::vector<wxWindow*> _get_non_menu_focus_controls() const;
  void _load_preferences();
  // Client options (main_window_options.cpp).
  bool has_option_store() const;
  void step_volume_key(bool music, double delta);
  std::string window_title() const;

  // Edit mode events.
  void on_edit_enter();
  void on_edit_key_down(wxKeyEvent& event);
  void on_edit_char(wxKeyEvent& event);
  void on_edit_multiline_char(wxKeyEvent& event);
  void on_edit_multiline_text();
  // The multi-line field holds its maximum length, a selection to replace aside.
  bool multiline_field_full() const;
  void play_typing_sound(int key_code);
  void submit_edit(const std::string& text);

  // Buffers.
  // Saves the muted set; what the player must be told about it, or nothing.
  std::string _save_muted_buffers();
  void announce_current_buffer();
  void move_to_buffer(void (BufferSystem::*move)());
  void move_in_viewed_buffer(const char* direction);
  void toggle_chat_mute(const std::string& path, const std::string& scope);

  void on_chat_enter();
  // Keyboard commands.
  void build_accelerator_tables();
  void bind_keyboard();
  // Whether a shortcut that asks for a menu acts; the focus is prepared when it does.
  bool prepare_menu_shortcut(keys::MenuShortcut shortcut);
  // What the key hook needs to know of the window.
  keys::HookState hook_state() const;
  void send_keybind(const std::string& name, const wxKeyEvent& event);
  void select_last_option();
  // Whether a change of mode may move the focus: it is on a control that is about to
  // disappear, on the window itself, or nowhere; never away from the chat input or
  // the history the player is using.
  bool focus_may_move() const;
  void play(const std::string& asset, double volume);
  bool option_flag(const std::string& path, bool fallback) const;

  // Updates: what the download threads ask of the window, and their flow.
  class UpdateHost;
  UpdateHost& update_host();
  updates::UpdateFlow& update_flow();
  std::filesystem::path sounds_folder() const;
  void close_for_update();
  void cancel_on_press(wxProgressDialog* dialog, updates::UpdateKind kind);
  // Shared pointers: their types are complete only in main_window_updates.cpp. The
  // flow is released first and stops its threads before the host goes.
  std::shared_ptr<UpdateHost> update_host_;
  std::shared_ptr<updates::UpdateFlow> update_flow_;

  // Runs a handler; an exception is logged and goes no further.
  void guarded(const char* what, const std::function<void()>& action);

  std::shared_ptr<UiDispatcher> ui_;
  std::shared_ptr<WindowOutcome> outcome_;
  std::unique_ptr<SpeechOutput> speech_;
  std::unique_ptr<WindowAudio> sound_;
  std::unique_ptr<net::NetworkManager> network_;
  SystemWallClock clock_;
  std::unique_ptr<ConnectionSupervisor> supervisor_;
  std::list<std::unique_ptr<wxTimer>> timers_;
  std::optional<long long> edit_max_length_;
  ClientOptionsDialog* options_dialog_ = nullptr;  // while it is open
  // The multi-line field's last text within the limit, put back when an edit overflows it.
  wxString edit_multiline_accepted_;
  // When the last ping went out; cleared by the first pong.
  std::optional<std::chrono::steady_clock::time_point> ping_start_time_;
  std::mt19937 random_{std::random_device{}()};
  std::filesystem::path preferences_path_;
  bool closing_ = false;
  // When the player was last told that settings could not be saved.
  std::optional<std::chrono::steady_clock::time_point> unsaved_settings_told_;

  // Voice chat.
  enum class VoiceFocus { none, join, leave, mic };
  void create_voice_manager();
  void check_voice_core_then_join();
  void bind_voice_controls();
  VoiceFocus focused_voice_control() const;
  void restore_voice_focus(VoiceFocus noted);
  bool game_connected() const;
  void send_voice_presence(const std::string& state);
  void show_voice_refusal(const Json& packet);
  std::optional<voice::InputDevice> input_device_for_switch_on();
  std::pair<std::string, std::string> input_device_preference() const;
  void write_input_device_preference(const std::string& id, const std::string& name, bool server_sync);
  // Closed when the window goes, so that a report the voice thread posted is dropped
  // instead of reaching a window that no longer exists.
  struct VoiceReportGate {
    std::shared_ptr<bool> open = std::make_shared<bool>(true);
    VoiceReportGate() = default;
    VoiceReportGate(const VoiceReportGate&) = delete;
    VoiceReportGate& operator=(const VoiceReportGate&) = delete;
    ~VoiceReportGate() { *open = false; }
  };
  VoiceReportGate voice_reports_;
  // Hands a microphone list from the listing's worker to this window's thread, and drops
  // it once the window is gone.
  class DeviceListInbox {
   public:
    explicit DeviceListInbox(std::shared_ptr<UiDispatcher> ui) : shared_(std::make_shared<Shared>(std::move(ui))) {}
    ~DeviceListInbox();
    DeviceListInbox(const DeviceListInbox&) = delete;
    DeviceListInbox& operator=(const DeviceListInbox&) = delete;
    // The listing's callback: posts `deliver` with the list while the window lives.
    voice::InputDeviceListing::Ready forward(std::function<void(const std::vector<voice::InputDevice>&)> deliver) const;

   private:
    struct Shared {
      explicit Shared(std::shared_ptr<UiDispatcher> given) : ui(std::move(given)) {}
      std::mutex mutex;
      std::shared_ptr<UiDispatcher> ui;  // null once the window is gone
    };
    std::shared_ptr<Shared> shared_;
  };
  DeviceListInbox device_lists_{ui_};
  bool device_list_received_ = false;
};

}  // namespace corvanta
