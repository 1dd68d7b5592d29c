// Voice chat of the table: joining and leaving, the microphone switch, what the server
// is told about the voice connection, the voice controls and the microphone choice.
// The game server grants each voice room; the voice manager does the LiveKit work on
// its own thread and reports back through callbacks that are re-posted here.
#include "client/ui/main_window.hpp"

#include "client/config/config_manager.hpp"
#include "client/core/log.hpp"
#include "client/l10n/localization.hpp"
#include "client/net/packets.hpp"
#include "client/session/connection_supervisor.hpp"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/stattext.h>

namespace corvanta {
namespace {
wxString wx(const std::string& text) { return wxString::FromUTF8(text); }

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
  UiDispatcher* ui = &ui_;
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
  callbacks.on_state = [this, relay](const std::string& state) {
    relay([this, state] { on_voice_state_change(state); });
  };
  callbacks.on_mic_state = [this, relay](bool enabled) { relay([this, enabled] { on_voice_mic_state_change(enabled); }); };
  callbacks.on_disconnect = [this, relay](const std::string& reason) {
    relay([this, reason] { on_voice_transport_disconnect(reason); });
  };
  voice_manager = std::make_unique<voice::VoiceManager>(std::move(callbacks));
}

void MainWindow::bind_voice_controls() {
  voice_join_button->Bind(wxEVT_BUTTON,
                          [this](wxCommandEvent&) { guarded("voice join", [this] { request_voice_join(); }); });
  voice_leave_button->Bind(wxEVT_BUTTON,
                           [this](wxCommandEvent&) { guarded("voice leave", [this] { request_voice_leave(); }); });
  voice_mic_checkbox->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) {
    const bool target = voice_mic_checkbox->GetValue();
    guarded("voice microphone", [this, target] { request_voice_mic_switch(target); });
  });
}

// --- requests of the player ----------------------------------------------------

void MainWindow::on_voice_toggle() {
  if (voice_state == VoiceState::connected) {
    request_voice_leave();
  } else {
    request_voice_join();
  }
}

void MainWindow::on_voice_mic_toggle() { request_voice_mic_switch(!voice_mic_enabled); }

void MainWindow::request_voice_join() {
  if (voice_state == VoiceState::connecting) return;
  const char* refusal = nullptr;
  if (!game_connected()) {
    refusal = "main-disconnected";
  } else if (!voice_manager || !voice::VoiceManager::supported()) {
    refusal = "voice-chat-sdk-missing";
  } else if (!voice_capability_enabled) {
    refusal = "voice-chat-unavailable";
  } else if (current_table_context_id.empty()) {
    refusal = "voice-not-at-table";
  }
  if (refusal != nullptr) {
    on_voice_status(refusal);
    return;
  }
  voice_state = VoiceState::connecting;
  voice_mic_enabled = false;
  voice_requested_context_id = current_table_context_id;
  update_voice_ui();
  on_voice_status("voice-chat-joining");
  if (!send_packet(packets::voice_join(voice_requested_context_id))) {
    voice_state = VoiceState::disconnected;
    voice_requested_context_id.clear();
    update_voice_ui();
    on_voice_status("main-disconnected");
  }
}

void MainWindow::request_voice_leave() {
  if (voice_state != VoiceState::connected) {
    on_voice_status("voice-chat-not-connected");
    return;
  }
  cleanup_voice_chat(true, true);
}

void MainWindow::request_voice_mic_switch(bool target) {
  const bool refused = voice_state != VoiceState::connected;
  if (refused) on_voice_status("voice-chat-not-connected");
  if (refused || voice_mic_toggle_pending || target == voice_mic_enabled) {
    voice_mic_checkbox->SetValue(voice_mic_enabled);
    return;
  }
  std::optional<int> device;
  if (target) device = input_device_for_switch_on();
  // The controls wait for the manager's answer; the box keeps what the player set.
  voice_mic_toggle_pending = target;
  voice_manager->set_microphone_enabled(target, device);
}

// --- packets of the server -----------------------------------------------------

void MainWindow::on_voice_join_info(const Json& packet) {
  if (voice_state != VoiceState::connecting) return;
  const std::string context_id = values::string_or(packet, "context_id");
  if (!voice_requested_context_id.empty() && voice_requested_context_id != context_id) return;
  voice_context = VoiceContext{values::string_or(packet, "scope", "table"), context_id};
  voice_manager->join(packet);
  if (pending_voice_volume) {
    voice_manager->set_voice_volume(*pending_voice_volume);
    pending_voice_volume.reset();
  }
}

void MainWindow::on_voice_join_error(const Json& packet) {
  const std::string context_id = values::string_or(packet, "context_id");
  if (!context_id.empty() && !voice_requested_context_id.empty() && context_id != voice_requested_context_id) return;
  voice_state = VoiceState::disconnected;
  voice_mic_enabled = false;
  voice_mic_toggle_pending.reset();
  voice_requested_context_id.clear();
  voice_context = VoiceContext{};
  voice_presence_registered = false;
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
  if (voice_state == VoiceState::disconnected) return;
  const std::string scope = values::string_or(packet, "scope", "table");
  const std::string context_id = values::string_or(packet, "context_id");
  const bool requested_table_closed = voice_state == VoiceState::connecting && scope == "table" &&
                                      !context_id.empty() && context_id == voice_requested_context_id;
  if (!requested_table_closed && (voice_context.scope != scope || voice_context.context_id != context_id)) return;
  cleanup_voice_chat(false, false);
}

void MainWindow::on_table_context(const Json& packet) {
  const std::string previous = current_table_context_id;
  current_table_context_id = values::string_or(packet, "table_id");
  if (!previous.empty() && !current_table_context_id.empty() && previous != current_table_context_id) {
    stop_all(TABLE_CHANGE_FADE_MS);
  }
  if (current_table_context_id.empty()) {
    if (voice_state != VoiceState::disconnected) cleanup_voice_chat(false, false);
    voice_requested_context_id.clear();
  }
}

// --- reports of the voice manager ----------------------------------------------

void MainWindow::on_voice_status(const std::string& key, bool speak) {
  if (key == "voice-chat-mic-denied" && voice_mic_toggle_pending == true) {
    play("voice_mic_error.ogg", 1.0);
    voice_mic_toggle_pending.reset();
    update_voice_ui();
  }
  add_history(tr(key), "system", speak);
}

void MainWindow::on_voice_state_change(const std::string& name) {
  const std::optional<VoiceState> reported = voice_state_named(name);
  if (!reported) {
    log::error("corvanta", "voice state '" + name + "' is not known; ignored");
    return;
  }
  const VoiceState previous = voice_state;
  voice_state = *reported;
  if (voice_state != VoiceState::connected) {
    voice_mic_enabled = false;
    voice_mic_toggle_pending.reset();
    if (voice_state == VoiceState::disconnected) voice_requested_context_id.clear();
  } else if (previous != VoiceState::connected && !voice_presence_registered && game_connected()) {
    send_voice_presence("connected");
    // Told once per connected session; a failed send leaves it to be told next time.
  }
  update_voice_ui();
}

void MainWindow::on_voice_mic_state_change(bool enabled) {
  if (voice_mic_toggle_pending == enabled) {
    play(enabled ? "voice_mic_on.ogg" : "voice_mic_off.ogg", 1.0);
    voice_mic_toggle_pending.reset();
  }
  voice_mic_enabled = enabled;
  update_voice_ui();
}

void MainWindow::on_voice_transport_disconnect(const std::string& reason) {
  if (!voice_presence_registered || !game_connected()) return;
  voice_presence_registered = false;
  send_packet(packets::voice_presence(reason, voice_context.scope, voice_context.context_id));
}

void MainWindow::send_voice_presence(const std::string& state) {
  if (send_packet(packets::voice_presence(state, voice_context.scope, voice_context.context_id))) {
    voice_presence_registered = true;
  }
}

bool MainWindow::game_connected() const { return supervisor_ && supervisor_->connected; }

// --- leaving -------------------------------------------------------------------

void MainWindow::cleanup_voice_chat(bool send_leave, bool announce) {
  const bool was_connected = voice_state == VoiceState::connected;
  const VoiceContext left = voice_context;
  voice_state = VoiceState::disconnected;
  voice_mic_enabled = false;
  voice_mic_toggle_pending.reset();
  voice_requested_context_id.clear();
  voice_context = VoiceContext{};
  update_voice_ui();
  if (voice_manager) voice_manager->leave(announce && was_connected);
  if (send_leave && game_connected() && voice_presence_registered) {
    send_packet(packets::voice_leave(left.scope, left.context_id));
  }
  voice_presence_registered = false;
}

void MainWindow::cleanup_voice_chat() { cleanup_voice_chat(false, false); }

void MainWindow::reset_table_context() { current_table_context_id.clear(); }

void MainWindow::apply_voice_capability(const Json& voice) {
  voice_capability_enabled = values::member(voice, "enabled") == true;
  current_table_context_id.clear();
  voice_requested_context_id.clear();
  voice_context = VoiceContext{};
  voice_presence_registered = false;
  update_voice_ui();
}

void MainWindow::set_voice_volume(double volume) {
  if (voice_manager) voice_manager->set_voice_volume(volume);
  pending_voice_volume = volume;
}

void MainWindow::shutdown_voice() {
  if (!voice_manager) return;
  try {
    voice_manager->shutdown();
  } catch (const std::exception& error) {
    log::print_error("voice shutdown", error.what());
  } catch (...) {
    log::print_error("voice shutdown", "unknown error");
  }
}

// --- the voice controls --------------------------------------------------------

void MainWindow::update_voice_ui() {
  const bool connected = voice_state == VoiceState::connected;
  const bool connecting = voice_state == VoiceState::connecting;
  const bool busy = voice_mic_toggle_pending.has_value();
  const VoiceFocus noted = focused_voice_control();
  voice_label->SetLabel(wx(tr("main-voice-label")));
  voice_join_button->SetLabel(wx(tr(connecting ? "voice-chat-joining" : "voice-chat-join")));
  voice_join_button->Enable(!connected);
  voice_join_button->Show(!connected);
  voice_leave_button->SetLabel(wx(tr("voice-chat-leave")));
  voice_leave_button->Enable(connected);
  voice_leave_button->Show(connected);
  voice_mic_checkbox->SetLabel(wx(tr("voice-chat-mic")));
  voice_mic_checkbox->SetValue(voice_mic_enabled);
  voice_mic_checkbox->Enable(connected && !busy);
  voice_mic_checkbox->Show(connected);
  _apply_accessibility_labels();
  _layout_main_panel();
  if (noted != VoiceFocus::none) CallAfter([this, noted] { restore_voice_focus(noted); });
}

MainWindow::VoiceFocus MainWindow::focused_voice_control() const {
  const wxWindow* focused = wxWindow::FindFocus();
  if (focused == nullptr) return VoiceFocus::none;
  if (focused == voice_join_button) return VoiceFocus::join;
  if (focused == voice_leave_button) return VoiceFocus::leave;
  if (focused == voice_mic_checkbox) return VoiceFocus::mic;
  return VoiceFocus::none;
}

void MainWindow::restore_voice_focus(VoiceFocus noted) {
  if (noted == VoiceFocus::mic && usable(voice_mic_checkbox)) {
    voice_mic_checkbox->SetFocus();
  } else if (noted == VoiceFocus::leave && usable(voice_leave_button)) {
    voice_leave_button->SetFocus();
  } else if (noted == VoiceFocus::join && usable(voice_join_button)) {
    voice_join_button->SetFocus();
  } else if (voice_state == VoiceState::connected) {
    voice_leave_button->SetFocus();
  } else {
    voice_join_button->SetFocus();
  }
}

// --- the microphone choice -----------------------------------------------------

std::pair<std::string, std::string> MainWindow::input_device_preference() const {
  const Json& audio = values::member(client_options, "audio");
  return {values::trim(values::string_or(audio, "input_device_id")),
          values::trim(values::string_or(audio, "input_device_name"))};
}

void MainWindow::write_input_device_preference(const std::string& id_given, const std::string& name_given,
                                               bool server_sync) {
  const std::string id = values::trim(id_given);
  const std::string name = values::trim(name_given);
  const auto [stored_id, stored_name] = input_device_preference();
  if (id == stored_id && name == stored_name) return;
  if (config_manager && !server_id.empty()) {
    guarded("storing the microphone", [&] {
      config_manager->set_client_option(INPUT_DEVICE_ID_PATH, id, true);
      config_manager->set_client_option(INPUT_DEVICE_NAME_PATH, name, true);
    });
  }
  if (!client_options.is_object()) client_options = Json::object();
  set_item_in_dict(client_options, INPUT_DEVICE_ID_PATH, id, true);
  set_item_in_dict(client_options, INPUT_DEVICE_NAME_PATH, name, true);
  if (!server_sync || !game_connected()) return;
  if (id != stored_id) send_packet(packets::set_preference(INPUT_DEVICE_ID_PATH, id));
  if (name != stored_name) send_packet(packets::set_preference(INPUT_DEVICE_NAME_PATH, name));
}

std::optional<int> MainWindow::input_device_for_switch_on() {
  const auto [id, name] = input_device_preference();
  if (id.empty()) return std::nullopt;
  const voice::ResolvedInputDevice resolved = voice::resolve_audio_input_device(id);
  if (!resolved.found) {
    // The stored microphone is gone: forget it and use the system's default input.
    write_input_device_preference("", "", true);
    return std::nullopt;
  }
  write_input_device_preference(resolved.id, resolved.name, true);
  return resolved.index;
}

void MainWindow::_refresh_audio_input_devices(bool server_sync) {
  available_audio_input_devices = voice::list_audio_input_devices();
  const auto [id, name] = input_device_preference();
  if (!id.empty()) {
    const voice::ResolvedInputDevice resolved = voice::resolve_audio_input_device_in(available_audio_input_devices, id);
    if (!resolved.found) {
      write_input_device_preference("", "", server_sync);
    } else if (resolved.name != name) {
      write_input_device_preference(resolved.id, resolved.name, server_sync);
    }
  } else if (!name.empty()) {
    write_input_device_preference("", "", server_sync);
  }
  if (!server_sync || !game_connected()) return;
  std::vector<packets::AudioInputDevice> devices;
  devices.reserve(available_audio_input_devices.size());
  for (const voice::InputDevice& device : available_audio_input_devices) devices.push_back({device.id, device.name});
  send_packet(packets::audio_input_devices(devices));
}

void MainWindow::refresh_audio_input_devices() { _refresh_audio_input_devices(true); }

}  // namespace corvanta
