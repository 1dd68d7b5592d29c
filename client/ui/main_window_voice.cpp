// Voice chat of the table: joining and leaving, the microphone switch, what the server
// is told about the voice connection, the voice controls and the microphone choice.
// The game server grants each voice room; the voice manager does the LiveKit work on
// its own thread and reports back through callbacks that are re-posted here.
#include "client/ui/client_option_rules.hpp"
#include "client/ui/main_window.hpp"
#include "client/ui/wx_text.hpp"

#include "client/config/config_manager.hpp"
#include "client/core/log.hpp"
#include "client/l10n/localization.hpp"
#include "client/net/packets.hpp"
#include "client/session/connection_supervisor.hpp"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/stattext.h>

#include <thread>

namespace corvanta {
namespace {
using ui::wx;

constexpr const char* INPUT_DEVICE_ID_PATH = "audio/input_device_id";
constexpr const char* INPUT_DEVICE_NAME_PATH = "audio/input_device_name";
constexpr int TABLE_CHANGE_FADE_MS = 800;

std::optional<MainWindow::VoiceState> voice_state_named(const std::string& name) {
  if (name == "disconnected") return MainWindow::VoiceState::disconnected;
  if (name == "connecting") return MainWindow::VoiceState::connecting;
  if (name == "connected") return MainWindow::VoiceState::connected;
  return std::nullopt;
}

// The named arguments of a server message; texts stay texts, numbers numbers.
FluentArgs fluent_args_from(const Json& params) {
  FluentArgs args;
  if (!params.is_object()) return args;
  for (const auto& [name, value] : params.items()) {
    if (value.is_number()) {
      args.emplace_back(name, value.get<double>());
    } else {
      args.emplace_back(name, values::text(value));
    }
  }
  return args;
}

bool usable(const wxWindow* control) { return control->IsShown() && control->IsEnabled(); }
}  // namespace

// --- construction --------------------------------------------------------------

void MainWindow::create_voice_manager() {
  // Reports come from the voice thread; each is posted here in order and dropped once
  // the window is closing or gone.
  // Shared: the voice thread may report after the window and the application are gone.
  std::shared_ptr<UiDispatcher> ui = ui_;
  std::shared_ptr<bool> wanted = voice_reports_.open;
  auto relay = [this, ui, wanted](std::function<void()> report) {
    ui->post([this, wanted, report = std::move(report)] {
      if (*wanted && !closing_) guarded("voice report", report);
    });
  };
  voice::VoiceCallbacks callbacks;
  callbacks.on_status = [this, relay](const std::string& key, bool speak) {
    relay([this, key, speak] { on_voice_status(key, speak); });
  };
  callbacks.on_state = [this, relay](const std::string& name) {
    const std::optional<VoiceState> state = voice_state_named(name);
    if (!state) {
      relay([name] { log::error("corvanta", "voice state '" + name + "' is not known; ignored"); });
      return;
    }
    relay([this, state = *state] { on_voice_state_change(state); });
  };
  callbacks.on_mic_state = [this, relay](bool enabled) {
    relay([this, enabled] { on_voice_mic_state_change(enabled); });
  };
  callbacks.on_disconnect = [this, relay](const std::string& reason) {
    relay([this, reason] { on_voice_transport_disconnect(reason); });
  };
  // Neither the LiveKit core nor PortAudio is loaded here: most sessions never join voice
  // chat, and the core alone kept about 8 MiB resident from the window's start. The
  // player's first join loads the core (check_voice_core_then_join), a join on the voice
  // thread starts PortAudio.
  voice_manager_ = std::make_unique<voice::VoiceManager>(std::move(callbacks));
}

// Loading and checking the core (reading it whole for its hash) takes longer than the
// interface thread may be held, so it runs on a thread of its own; the join goes on with
// the answer, which is kept for the window's later joins.
void MainWindow::check_voice_core_then_join() {
  voice_core_check_pending_ = true;
  std::shared_ptr<UiDispatcher> ui = ui_;
  std::shared_ptr<bool> wanted = voice_reports_.open;
  std::thread([this, ui, wanted] {
    const bool present = voice::VoiceManager::core_available();
    ui->post([this, wanted, present] {
      if (!*wanted || closing_) return;
      guarded("voice core check", [this, present] {
        voice_core_check_pending_ = false;
        voice_core_present_ = present;
        request_voice_join();
      });
    });
  }).detach();
}

void MainWindow::bind_voice_controls() {
  voice_join_button_->Bind(wxEVT_BUTTON,
                           [this](wxCommandEvent&) { guarded("voice join", [this] { request_voice_join(); }); });
  voice_leave_button_->Bind(wxEVT_BUTTON,
                            [this](wxCommandEvent&) { guarded("voice leave", [this] { request_voice_leave(); }); });
  voice_mic_checkbox_->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) {
    const bool target = voice_mic_checkbox_->GetValue();
    guarded("voice microphone", [this, target] { request_voice_mic_switch(target); });
  });
}

// --- requests of the player ----------------------------------------------------

void MainWindow::on_voice_toggle() {
  if (voice_state_ == VoiceState::connected) {
    request_voice_leave();
  } else {
    request_voice_join();
  }
}

void MainWindow::on_voice_mic_toggle() { request_voice_mic_switch(!voice_mic_enabled_); }

void MainWindow::request_voice_join() {
  if (voice_state_ == VoiceState::connecting || voice_core_check_pending_) return;
  if (game_connected() && voice_manager_ && !voice_core_present_) {
    check_voice_core_then_join();
    return;
  }
  const char* refusal = nullptr;
  if (!game_connected()) {
    refusal = "main-disconnected";
  } else if (!voice_manager_ || !*voice_core_present_) {
    refusal = "voice-chat-sdk-missing";
  } else if (!voice_capability_enabled_) {
    refusal = "voice-chat-unavailable";
  } else if (current_table_context_id_.empty()) {
    refusal = "voice-not-at-table";
  }
  if (refusal != nullptr) {
    on_voice_status(refusal);
    return;
  }
  voice_state_ = VoiceState::connecting;
  voice_mic_enabled_ = false;
  voice_requested_context_id_ = current_table_context_id_;
  update_voice_ui();
  on_voice_status("voice-chat-joining");
  if (!send_packet(packets::voice_join(voice_requested_context_id_))) {
    voice_state_ = VoiceState::disconnected;
    voice_requested_context_id_.clear();
    update_voice_ui();
    on_voice_status("main-disconnected");
  }
}

void MainWindow::request_voice_leave() {
  if (voice_state_ != VoiceState::connected) {
    on_voice_status("voice-chat-not-connected");
    return;
  }
  cleanup_voice_chat(true, true);
}

void MainWindow::request_voice_mic_switch(bool target) {
  const bool refused = voice_state_ != VoiceState::connected;
  if (refused) on_voice_status("voice-chat-not-connected");
  if (refused || voice_mic_toggle_pending_ || target == voice_mic_enabled_) {
    voice_mic_checkbox_->SetValue(voice_mic_enabled_);
    return;
  }
  std::optional<voice::InputDevice> device;
  if (target) device = input_device_for_switch_on();
  // The controls wait for the manager's answer; the box keeps what the player set.
  voice_mic_toggle_pending_ = target;
  voice_manager_->set_microphone_enabled(target, device);
}

// --- packets of the server -----------------------------------------------------

void MainWindow::on_voice_join_info(const Json& packet) {
  if (voice_state_ != VoiceState::connecting) return;
  const std::string context_id = values::string_or(packet, "context_id");
  if (!voice_requested_context_id_.empty() && voice_requested_context_id_ != context_id) return;
  voice_context_ = VoiceContext{values::string_or(packet, "scope", "table"), context_id};
  voice_manager_->join(packet);
  if (pending_voice_volume_) {
    voice_manager_->set_voice_volume(*pending_voice_volume_);
    pending_voice_volume_.reset();
  }
}

void MainWindow::on_voice_join_error(const Json& packet) {
  const std::string context_id = values::string_or(packet, "context_id");
  if (!context_id.empty() && !voice_requested_context_id_.empty() && context_id != voice_requested_context_id_) return;
  voice_state_ = VoiceState::disconnected;
  voice_mic_enabled_ = false;
  voice_mic_toggle_pending_.reset();
  voice_requested_context_id_.clear();
  voice_context_ = VoiceContext{};
  voice_presence_registered_ = false;
  update_voice_ui();
  show_voice_refusal(packet);
}

void MainWindow::show_voice_refusal(const Json& packet) {
  std::string message;
  const std::string key = values::string_or(packet, "key");
  if (!key.empty()) {
    std::string looked_up = tr(key, fluent_args_from(values::member(packet, "params")));
    if (looked_up != key) message = std::move(looked_up);
  }
  if (message.empty()) message = values::string_or(packet, "text");
  if (message.empty()) message = tr("voice-chat-unavailable");
  // Spoken: the player who pressed Join heard "joining" and must hear why it failed.
  add_history(message, "system", true);
}

void MainWindow::on_voice_leave_ack(const Json&) {}

void MainWindow::on_voice_context_closed(const Json& packet) {
  if (voice_state_ == VoiceState::disconnected) return;
  const std::string scope = values::string_or(packet, "scope", "table");
  const std::string context_id = values::string_or(packet, "context_id");
  const bool requested_table_closed = voice_state_ == VoiceState::connecting && scope == "table" &&
                                      !context_id.empty() && context_id == voice_requested_context_id_;
  if (!requested_table_closed && (voice_context_.scope != scope || voice_context_.context_id != context_id)) return;
  cleanup_voice_chat(false, false);
}

void MainWindow::on_table_context(const Json& packet) {
  const std::string previous = current_table_context_id_;
  current_table_context_id_ = values::string_or(packet, "table_id");
  if (!previous.empty() && !current_table_context_id_.empty() && previous != current_table_context_id_) {
    stop_all(TABLE_CHANGE_FADE_MS);
  }
  if (current_table_context_id_.empty()) {
    if (voice_state_ != VoiceState::disconnected) cleanup_voice_chat(false, false);
    voice_requested_context_id_.clear();
  }
}

// --- reports of the voice manager ----------------------------------------------

void MainWindow::on_voice_status(const std::string& key, bool speak) {
  if (key == "voice-chat-mic-denied" && voice_mic_toggle_pending_ == true) {
    play("voice_mic_error.ogg", 1.0);
    voice_mic_toggle_pending_.reset();
    update_voice_ui();
  }
  add_history(tr(key), "system", speak);
}

void MainWindow::on_voice_state_change(VoiceState state) {
  const VoiceState previous = voice_state_;
  voice_state_ = state;
  if (voice_state_ != VoiceState::connected) {
    voice_mic_enabled_ = false;
    voice_mic_toggle_pending_.reset();
    if (voice_state_ == VoiceState::disconnected) voice_requested_context_id_.clear();
  } else if (previous != VoiceState::connected && !voice_presence_registered_ && game_connected()) {
    send_voice_presence("connected");
    // Told once per connected session; a failed send leaves it to be told next time.
  }
  update_voice_ui();
}

void MainWindow::on_voice_mic_state_change(bool enabled) {
  if (voice_mic_toggle_pending_ == enabled) {
    play(enabled ? "voice_mic_on.ogg" : "voice_mic_off.ogg", 1.0);
    voice_mic_toggle_pending_.reset();
  }
  voice_mic_enabled_ = enabled;
  update_voice_ui();
}

void MainWindow::on_voice_transport_disconnect(const std::string& reason) {
  if (!voice_presence_registered_ || !game_connected()) return;
  voice_presence_registered_ = false;
  send_packet(packets::voice_presence(reason, voice_context_.scope, voice_context_.context_id));
}

void MainWindow::send_voice_presence(const std::string& state) {
  if (send_packet(packets::voice_presence(state, voice_context_.scope, voice_context_.context_id))) {
    voice_presence_registered_ = true;
  }
}

bool MainWindow::game_connected() const { return supervisor_ && supervisor_->connected; }

// --- leaving -------------------------------------------------------------------

void MainWindow::cleanup_voice_chat(bool send_leave, bool announce) {
  const bool was_connected = voice_state_ == VoiceState::connected;
  const VoiceContext left = voice_context_;
  voice_state_ = VoiceState::disconnected;
  voice_mic_enabled_ = false;
  voice_mic_toggle_pending_.reset();
  voice_requested_context_id_.clear();
  voice_context_ = VoiceContext{};
  update_voice_ui();
  if (voice_manager_) voice_manager_->leave(announce && was_connected);
  if (send_leave && game_connected() && voice_presence_registered_) {
    send_packet(packets::voice_leave(left.scope, left.context_id));
  }
  voice_presence_registered_ = false;
}

void MainWindow::cleanup_voice_chat() { cleanup_voice_chat(false, false); }

void MainWindow::reset_table_context() { current_table_context_id_.clear(); }

void MainWindow::apply_voice_capability(const Json& voice) {
  voice_capability_enabled_ = values::member(voice, "enabled") == true;
  current_table_context_id_.clear();
  voice_requested_context_id_.clear();
  voice_context_ = VoiceContext{};
  voice_presence_registered_ = false;
  update_voice_ui();
}

void MainWindow::apply_voice_echo_cancellation() {
  if (voice_manager_) voice_manager_->set_echo_cancellation(options::echo_cancellation_from_options(client_options_));
}

void MainWindow::set_voice_volume(double volume) {
  if (voice_manager_) voice_manager_->set_voice_volume(volume);
  pending_voice_volume_ = volume;
}

void MainWindow::shutdown_voice() {
  if (!voice_manager_) return;
  // The room is left on the voice thread; the close does not wait for it.
  try {
    voice_manager_->end_in_background();
  } catch (const std::exception& error) {
    log::print_error("voice shutdown", error.what());
  } catch (...) {
    log::print_error("voice shutdown", "unknown error");
  }
}

// --- the voice controls --------------------------------------------------------

void MainWindow::update_voice_ui() {
  const bool connected = voice_state_ == VoiceState::connected;
  const bool connecting = voice_state_ == VoiceState::connecting;
  const bool busy = voice_mic_toggle_pending_.has_value();
  const VoiceFocus noted = focused_voice_control();
  voice_label_->SetLabel(wx(tr("main-voice-label")));
  voice_join_button_->SetLabel(wx(tr(connecting ? "voice-chat-joining" : "voice-chat-join")));
  voice_join_button_->Enable(!connected);
  voice_join_button_->Show(!connected);
  voice_leave_button_->SetLabel(wx(tr("voice-chat-leave")));
  voice_leave_button_->Enable(connected);
  voice_leave_button_->Show(connected);
  voice_mic_checkbox_->SetLabel(wx(tr("voice-chat-mic")));
  voice_mic_checkbox_->SetValue(voice_mic_enabled_);
  voice_mic_checkbox_->Enable(connected && !busy);
  voice_mic_checkbox_->Show(connected);
  _apply_accessibility_labels();
  _layout_main_panel();
  if (noted != VoiceFocus::none) CallAfter([this, noted] { restore_voice_focus(noted); });
}

MainWindow::VoiceFocus MainWindow::focused_voice_control() const {
  const wxWindow* focused = wxWindow::FindFocus();
  if (focused == nullptr) return VoiceFocus::none;
  if (focused == voice_join_button_) return VoiceFocus::join;
  if (focused == voice_leave_button_) return VoiceFocus::leave;
  if (focused == voice_mic_checkbox_) return VoiceFocus::mic;
  return VoiceFocus::none;
}

void MainWindow::restore_voice_focus(VoiceFocus noted) {
  if (noted == VoiceFocus::mic && usable(voice_mic_checkbox_)) {
    voice_mic_checkbox_->SetFocus();
  } else if (noted == VoiceFocus::leave && usable(voice_leave_button_)) {
    voice_leave_button_->SetFocus();
  } else if (noted == VoiceFocus::join && usable(voice_join_button_)) {
    voice_join_button_->SetFocus();
  } else if (voice_state_ == VoiceState::connected) {
    voice_leave_button_->SetFocus();
  } else {
    voice_join_button_->SetFocus();
  }
}

// --- the microphone choice -----------------------------------------------------

std::pair<std::string, std::string> MainWindow::input_device_preference() const {
  const Json& audio = values::member(client_options_, "audio");
  return {values::trim(values::string_or(audio, "input_device_id")),
          values::trim(values::string_or(audio, "input_device_name"))};
}

void MainWindow::write_input_device_preference(const std::string& id_given, const std::string& name_given,
                                               bool server_sync) {
  const std::string id = values::trim(id_given);
  const std::string name = values::trim(name_given);
  const auto [stored_id, stored_name] = input_device_preference();
  if (id == stored_id && name == stored_name) return;
  if (config_manager_ && !server_id_.empty()) {
    guarded("storing the microphone", [&] {
      const bool id_saved = config_manager_->set_client_option(INPUT_DEVICE_ID_PATH, id, true);
      if (!config_manager_->set_client_option(INPUT_DEVICE_NAME_PATH, name, true) || !id_saved) {
        report_unsaved_settings();
      }
    });
  }
  if (!client_options_.is_object()) client_options_ = Json::object();
  set_item_in_dict(client_options_, INPUT_DEVICE_ID_PATH, id, true);
  set_item_in_dict(client_options_, INPUT_DEVICE_NAME_PATH, name, true);
  if (!server_sync || !game_connected()) return;
  if (id != stored_id) send_packet(packets::set_preference(INPUT_DEVICE_ID_PATH, id));
  if (name != stored_name) send_packet(packets::set_preference(INPUT_DEVICE_NAME_PATH, name));
}

std::optional<voice::InputDevice> MainWindow::input_device_for_switch_on() {
  const auto [id, name] = input_device_preference();
  if (id.empty()) return std::nullopt;
  // Resolved in the list read last: the switch never waits for a reading. Before any
  // list is in, the default input serves and the choice is kept.
  std::optional<std::vector<voice::InputDevice>> devices;
  if (device_list_received_) devices = available_audio_input_devices_;
  if (!devices) devices = voice::InputDeviceListing::instance().latest();
  if (!devices) return std::nullopt;
  const voice::ResolvedInputDevice resolved = voice::resolve_audio_input_device_in(*devices, id);
  if (!resolved.found) {
    // The stored microphone is gone: forget it and use the system's default input.
    write_input_device_preference("", "", true);
    return std::nullopt;
  }
  write_input_device_preference(resolved.id, resolved.name, true);
  return resolved.device;
}

MainWindow::DeviceListInbox::~DeviceListInbox() {
  std::lock_guard lock(shared_->mutex);
  shared_->ui.reset();
}

voice::InputDeviceListing::Ready MainWindow::DeviceListInbox::forward(
    std::function<void(const std::vector<voice::InputDevice>&)> deliver) const {
  return [shared = shared_, deliver = std::move(deliver)](const std::vector<voice::InputDevice>& devices) {
    std::lock_guard lock(shared->mutex);
    if (shared->ui == nullptr) return;
    shared->ui->post([shared, deliver, devices] {
      {
        std::lock_guard still(shared->mutex);
        if (shared->ui == nullptr) return;
      }
      deliver(devices);
    });
  };
}

void MainWindow::request_audio_input_devices(voice::InputDeviceListing::Need need, std::function<void()> then) {
  auto arrived = [this, then](const std::vector<voice::InputDevice>& devices) {
    guarded("the microphone list", [&] { apply_audio_input_devices(devices, true); });
    if (then) guarded("after the microphone list", then);
  };
  try {
    voice::InputDeviceListing::instance().request(need, device_lists_.forward(arrived));
  } catch (const std::exception& error) {
    // No worker to read it: what was to follow the list goes on without it.
    log::error("corvanta", std::string("Audio devices: cannot ask for the device list: ") + error.what());
    if (then) guarded("after the microphone list", then);
  }
}

void MainWindow::apply_audio_input_devices(const std::vector<voice::InputDevice>& devices, bool server_sync) {
  available_audio_input_devices_ = devices;
  device_list_received_ = true;
  const auto [id, name] = input_device_preference();
  if (!id.empty()) {
    const voice::ResolvedInputDevice resolved =
        voice::resolve_audio_input_device_in(available_audio_input_devices_, id);
    if (!resolved.found) {
      write_input_device_preference("", "", server_sync);
    } else if (resolved.name != name) {
      write_input_device_preference(resolved.id, resolved.name, server_sync);
    }
  } else if (!name.empty()) {
    write_input_device_preference("", "", server_sync);
  }
  if (!server_sync || !game_connected()) return;
  std::vector<packets::AudioInputDevice> reported;
  reported.reserve(available_audio_input_devices_.size());
  for (const voice::InputDevice& device : available_audio_input_devices_) reported.push_back({device.id, device.name});
  send_packet(packets::audio_input_devices(reported));
}

// A login and the server's options menu take a list read a few seconds ago at most.
void MainWindow::refresh_audio_input_devices() {
  request_audio_input_devices(voice::InputDeviceListing::Need::recent_enough);
}

}  // namespace corvanta
