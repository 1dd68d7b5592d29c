#pragma once
// The speech back end of this system, behind SpeechOutput: where the player's screen
// reader takes lines to speak. On Linux that is speech-dispatcher; on Windows the
// running screen reader (NVDA, then JAWS), else the system's voice (SAPI 5).
// Made on the speech worker's thread (BackgroundSpeechOutput), so a back end that
// takes long to open holds up only that thread.
// Thread: the output is used by the thread that made it.

#include "client/platform/speech/speech_output.hpp"

#include <memory>

namespace corvanta {

std::unique_ptr<SpeechOutput> make_system_speech_output();

}  // namespace corvanta
