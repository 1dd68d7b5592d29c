#include "updater/core/quiet_sound_system.hpp"

namespace corvanta::updater {

void quiet_sound_system() {}

}  // namespace corvanta::updater
