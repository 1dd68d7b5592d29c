// Windows players hear the client through their screen reader; until the back ends
// for it are in place, lines go nowhere but to the speech log, and the program says
// so once.
#include "client/platform/speech/system_speech.hpp"

#include "client/core/log.hpp"

#include <atomic>

namespace corvanta {
namespace {

class SilentSpeechOutput final : public SpeechOutput {
 public:
  void speak(std::string_view, bool) override {}
  void stop() override {}
};

}  // namespace

std::unique_ptr<SpeechOutput> make_system_speech_output() {
  static std::atomic<bool> told{false};
  if (!told.exchange(true)) log::warning("corvanta", "No speech back end on this system: lines are not spoken");
  return std::make_unique<SilentSpeechOutput>();
}

}  // namespace corvanta
