#pragma once
// The part of the audio engine the main window uses, behind one small interface so
// the window's code does not depend on how the engine is built. make_window_audio
// gives nothing when the audio output cannot be opened (or the build has no audio
// engine); the window then stays silent.
// Thread: user-interface thread (the engine itself may be called from any thread).

#include "client/core/values.hpp"

#include <memory>
#include <string>

namespace corvanta {
namespace audio {
class SoundManager;
}

class WindowAudio {
 public:
  virtual ~WindowAudio() = default;
  // The engine itself, for the menu list's sounds; null when there is none.
  virtual audio::SoundManager* engine() { return nullptr; }
  virtual void play(const std::string& asset, double volume) = 0;
  virtual void play_menuenter() = 0;
  virtual bool handle_audio_command(const Json& packet) = 0;
  virtual bool has_managed_music(const std::string& handle, const std::string& asset) = 0;
  virtual void play_looping_music(const std::string& asset, const std::string& handle, const std::string& layer) = 0;
  virtual void stop_music(const std::string& handle, int fade_ms) = 0;
  virtual void stop_all(int fade_ms) = 0;
  virtual void set_music_volume(double volume) = 0;
  virtual void set_sound_volume(double volume) = 0;
  virtual void set_ambience_volume(double volume) = 0;
};

std::unique_ptr<WindowAudio> make_window_audio();

}  // namespace corvanta
