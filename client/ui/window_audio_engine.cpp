#include "client/audio/engine/sound_manager.hpp"
#include "client/core/log.hpp"
#include "client/ui/window_audio.hpp"

#include <exception>

namespace corvanta {
namespace {

class EngineAudio final : public WindowAudio {
 public:
  audio::SoundManager* engine() override { return &engine_; }
  void play(const std::string& asset, double volume) override { engine_.play(asset, volume); }
  void play_menuenter() override { engine_.play_menuenter(); }
  bool handle_audio_command(const Json& packet) override { return engine_.handle_audio_command(packet); }
  bool has_managed_music(const std::string& handle, const std::string& asset) override {
    return engine_.has_managed_audio(audio::SoundKind::music, handle, asset);
  }
  void play_looping_music(const std::string& asset, const std::string& handle, const std::string& layer) override {
    audio::MusicOptions options;
    options.handle = handle;
    options.layer = layer;
    options.fade_in_ms = 0;
    engine_.music(asset, true, false, options);
  }
  void stop_music(const std::string& handle, int fade_ms) override { engine_.stop_music(fade_ms > 0, fade_ms, handle); }
  void stop_all(int fade_ms) override { engine_.stop_all(fade_ms); }
  void set_music_volume(double volume) override { engine_.set_music_volume(volume); }
  void set_sound_volume(double volume) override { engine_.set_sound_volume(volume); }
  void set_ambience_volume(double volume) override { engine_.set_ambience_volume(volume); }

 private:
  audio::SoundManager engine_{window_options()};

  // The window never waits for the sound card, and a new sound keeps it only for the
  // decoding of its first tenth of a second.
  static audio::SoundManagerOptions window_options() {
    audio::SoundManagerOptions options;
    options.output.open_card_in_background = true;
    options.output.primed_ms = 100;
    return options;
  }
};

}  // namespace

std::unique_ptr<WindowAudio> make_window_audio() {
  try {
    return std::make_unique<EngineAudio>();
  } catch (const std::exception& error) {
    log::warning("corvanta", std::string("Audio output unavailable: ") + error.what());
  }
  return nullptr;
}

}  // namespace corvanta
