#include "client/platform/speech/speech_output.hpp"

#include "client/platform/speech/background_speech_output.hpp"
#include "client/platform/speech/speech_log.hpp"
#include "client/platform/speech/system_speech.hpp"
#include "client/platform/os/user_folders.hpp"

namespace corvanta {

std::unique_ptr<SpeechOutput> make_speech_output() {
  // The speech back end may stop answering (its output module stuck, for one); the
  // window never waits for it, not even when it closes: the worker's connection holds
  // nothing of the window's and is closed by the worker itself.
  BackgroundSpeechLimits limits;
  limits.end_wait = std::chrono::milliseconds(0);
  std::unique_ptr<SpeechOutput> output = std::make_unique<BackgroundSpeechOutput>(make_system_speech_output, limits);
  if (auto log_file = platform::environment_path("CORVANTA_SPEECH_LOG")) {
    output = std::make_unique<LoggedSpeechOutput>(*log_file, std::move(output));
  }
  return output;
}

}  // namespace corvanta
