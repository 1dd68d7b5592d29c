#include "updater/core/quiet_sound_system.hpp"

#include <alsa/asoundlib.h>

namespace corvanta::updater {
namespace {

void ignore_alsa_message(const char*, int, const char*, int, const char*, ...) {}

}  // namespace

void quiet_sound_system() { snd_lib_error_set_handler(ignore_alsa_message); }

}  // namespace corvanta::updater
