#include "client/platform/speech/system_speech.hpp"

#include "client/platform/speech/speech_dispatcher_output.hpp"

namespace corvanta {

std::unique_ptr<SpeechOutput> make_system_speech_output() { return std::make_unique<SpeechDispatcherOutput>(); }

}  // namespace corvanta
