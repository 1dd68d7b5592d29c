#include "client/platform/speech/speech_output.hpp"

#include "client/platform/speech/background_speech_output.hpp"
#include "client/platform/speech/speech_dispatcher_output.hpp"
#include "client/platform/speech/speech_log.hpp"

#include <cstdlib>

namespace corvanta {

std::unique_ptr<SpeechOutput> make_speech_output() {
  // The speech server may stop answering (its output module stuck, for one); the
  // window never waits for it.
  std::unique_ptr<SpeechOutput> output = std::make_unique<BackgroundSpeechOutput>(
      [] { return std::make_unique<SpeechDispatcherOutput>(); });
  const char* log_file = std::getenv("CORVANTA_SPEECH_LOG");
  if (log_file != nullptr && *log_file != '\0') {
    output = std::make_unique<LoggedSpeechOutput>(log_file, std::move(output));
  }
  return output;
}

}  // namespace corvanta
