#include "client/platform/speech/speech_output.hpp"

#include "client/platform/speech/background_speech_output.hpp"
#include "client/platform/speech/speech_dispatcher_output.hpp"
#include "client/platform/speech/speech_log.hpp"

#include <cstdlib>

namespace corvanta {

std::unique_ptr<SpeechOutput> make_speech_output() {
  // The speech server may stop answering (its output module stuck, for one); the
  // window never waits for it, not even when it closes: the worker's connection holds
  // nothing of the window's and is closed by the worker itself.
  BackgroundSpeechLimits limits;
  limits.end_wait = std::chrono::milliseconds(0);
  std::unique_ptr<SpeechOutput> output = std::make_unique<BackgroundSpeechOutput>(
      [] { return std::make_unique<SpeechDispatcherOutput>(); }, limits);
  const char* log_file = std::getenv("CORVANTA_SPEECH_LOG");
  if (log_file != nullptr && *log_file != '\0') {
    output = std::make_unique<LoggedSpeechOutput>(log_file, std::move(output));
  }
  return output;
}

}  // namespace corvanta
