// Builds without the audio engine library: the window has no sound.
#include "client/core/log.hpp"
#include "client/ui/window_audio.hpp"

namespace corvanta {

std::unique_ptr<WindowAudio> make_window_audio() {
  log::warning("corvanta", "This build has no audio engine; the client plays no sound.");
  return nullptr;
}

}  // namespace corvanta
