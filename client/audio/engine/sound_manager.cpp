#include "client/audio/engine/sound_manager.hpp"

#include "client/audio/engine/engine.hpp"
#include "client/audio/engine/failure.hpp"

namespace corvanta::audio {
namespace {

using detail::logged_on_failure;

const std::map<std::string, std::string>& ui_cue_table() {
  static const std::map<std::string, std::string> table = {
      {"element_focus", "menuclick.ogg"},
      {"button_press", "menuenter.ogg"},
      {"error", "accounterror.ogg"},
      {"checkbox_on", "menuclick.ogg"},
      {"checkbox_off", "menuclick.ogg"},
      {"list_move", "menuclick.ogg"},
      {"checkbox_list_on", "checkbox_list_on.wav"},
      {"checkbox_list_off", "checkbox_list_off.wav"},
      {"dropdown_move", "menuclick.ogg"},
  };
  return table;
}

using detail::LayerRequest;
using detail::LayerTarget;

}  // namespace

std::optional<std::string> ui_cue_asset(const std::string& cue) {
  const auto& table = ui_cue_table();
  auto it = table.find(cue);
  if (it == table.end()) return std::nullopt;
  return it->second;
}

SoundManager::SoundManager() : SoundManager(SoundManagerOptions{}) {}

SoundManager::SoundManager(SoundManagerOptions options)
    : engine_(std::make_shared<detail::Engine>(std::move(options))) {}

SoundManager::~SoundManager() { engine_->shutdown(); }

std::shared_ptr<Stream> SoundManager::play(const std::string& asset, double volume, double pan, double pitch,
                                           const PlayOptions& options) {
  return engine_->play(asset, volume, pan, pitch, options);
}

void SoundManager::stop_sound(const std::string& handle, long long fade_ms) {
  engine_->stop_handle(handle, {.fade_ms = fade_ms});
}

void SoundManager::stop_all(long long fade_ms, bool play_outros, OutroMode outro_mode) {
  engine_->stop_all(fade_ms, play_outros, outro_mode);
}

void SoundManager::set_music_volume(double volume) { engine_->set_master_volume(SoundKind::music, volume); }
void SoundManager::set_sound_volume(double volume) { engine_->set_master_volume(SoundKind::sfx, volume); }
void SoundManager::set_ambience_volume(double volume) { engine_->set_master_volume(SoundKind::ambience, volume); }

double SoundManager::music_volume() const { return engine_->master_volume(SoundKind::music); }
double SoundManager::sound_volume() const { return engine_->master_volume(SoundKind::sfx); }
double SoundManager::ambience_volume() const { return engine_->master_volume(SoundKind::ambience); }

std::shared_ptr<Stream> SoundManager::play_menuclick() {
  PlayOptions options;
  options.priority = 100;
  return play(menuclick_sound(), 0.5, 0.0, 1.0, options);
}

std::shared_ptr<Stream> SoundManager::play_menuenter() {
  PlayOptions options;
  options.priority = 100;
  return play(menuenter_sound(), 0.5, 0.0, 1.0, options);
}

std::string SoundManager::menuclick_sound() const { return engine_->menuclick_sound(); }
std::string SoundManager::menuenter_sound() const { return engine_->menuenter_sound(); }
void SoundManager::set_menuclick_sound(const std::string& asset) { engine_->set_menuclick_sound(asset); }
void SoundManager::set_menuenter_sound(const std::string& asset) { engine_->set_menuenter_sound(asset); }

std::shared_ptr<Stream> SoundManager::play_ui_cue(const std::string& cue) {
  const auto asset = ui_cue_asset(cue);
  if (!asset) return nullptr;
  PlayOptions options;
  options.bus = "ui";
  options.priority = 100;
  options.max_instances = 2;
  return play(*asset, 0.5, 0.0, 1.0, options);
}

std::filesystem::path SoundManager::sounds_folder() const { return engine_->sounds_folder(); }

bool SoundManager::handle_audio_command(const Json& packet) {
  // A packet never takes the caller down: its failure is logged and it counts as rejected.
  bool accepted = false;
  logged_on_failure("handling the audio packet", [&] { accepted = engine_->handle_audio_command(packet); });
  return accepted;
}

bool SoundManager::music(const std::string& asset, bool loop, bool fade_old, const MusicOptions& options) {
  LayerRequest request;
  request.kind = SoundKind::music;
  request.asset = asset;
  request.loop = loop;
  request.handle = options.handle;
  request.bus = options.bus;
  request.target = LayerTarget{options.scope, options.context, options.layer};
  request.fade_in_ms = fade_old ? options.fade_in_ms : 0;
  request.fade_out_ms = fade_old ? options.fade_out_ms : 0;
  return engine_->play_layer(request) != nullptr;
}

bool SoundManager::ambience(const std::string& intro, const std::string& loop, const std::string& outro,
                            const AmbienceOptions& options) {
  LayerRequest request;
  request.kind = SoundKind::ambience;
  request.asset = loop;
  if (options.play_intro) request.intro = intro;
  request.outro = outro;
  request.bus = "ambience";
  request.loop = true;
  request.handle = options.handle;
  request.target = LayerTarget{options.scope, options.context, options.layer};
  request.fade_in_ms = options.fade_in_ms;
  request.fade_out_ms = options.fade_out_ms;
  request.seamless = options.seamless;
  return engine_->play_layer(request) != nullptr;
}

void SoundManager::stop_ambience(bool force, const StopAmbienceOptions& options) {
  std::string handle = options.handle;
  if (handle.empty()) {
    handle = engine_->handle_at_target(SoundKind::ambience, LayerTarget{options.scope, options.context, options.layer});
  }
  if (handle.empty()) return;
  engine_->stop_handle(
      handle, {.fade_ms = force ? 0 : options.fade_ms, .play_outro = !force, .outro_mode = options.outro_mode});
}

void SoundManager::pause_music(long long fade_ms, const std::string& handle) {
  engine_->stop_handle(handle, {.fade_ms = fade_ms, .pause = true});
}

void SoundManager::resume_music(long long fade_ms, const std::string& handle) {
  engine_->resume_music(fade_ms, handle);
}

void SoundManager::stop_music(bool fade, long long fade_ms, const std::string& handle) {
  engine_->stop_handle(handle, {.fade_ms = fade ? fade_ms : 0});
}

bool SoundManager::has_managed_audio(SoundKind kind, const std::string& handle, const std::string& asset) const {
  return engine_->has_managed_audio(kind, handle, asset);
}

std::size_t SoundManager::run_due() { return engine_->run_due(); }
std::size_t SoundManager::source_count() const { return engine_->source_count(); }
std::size_t SoundManager::generation_entries() const { return engine_->generation_entries(); }
std::vector<std::string> SoundManager::handles() const { return engine_->handles(); }
double SoundManager::bus_gain(const std::string& bus) const { return engine_->bus_gain(bus); }
std::size_t SoundManager::cache_file_reads() const { return engine_->cache_file_reads(); }
std::size_t SoundManager::cache_tracked_streams() const { return engine_->cache_tracked_streams(); }
std::size_t SoundManager::cache_files() const { return engine_->cache_files(); }

}  // namespace corvanta::audio
