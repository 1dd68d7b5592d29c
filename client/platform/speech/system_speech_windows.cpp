// Windows players hear the client through their running screen reader: NVDA, else
// JAWS, else the system's own voice (see windows_speech_back_ends.hpp), chosen anew
// when the one in use goes away or a better one starts (speech_back_end_chooser.hpp).
#include "client/platform/speech/system_speech.hpp"

#include "client/core/program_folder.hpp"
#include "client/platform/speech/windows_speech_back_ends.hpp"

#include <objbase.h>

namespace corvanta {
namespace windows {

ComApartment::ComApartment() {
  // The speech worker pumps no messages, so it joins the multithreaded apartment; a
  // thread that is already in one of its own keeps it (and must not leave it here).
  joined_ = SUCCEEDED(::CoInitializeEx(nullptr, COINIT_MULTITHREADED));
}

ComApartment::~ComApartment() {
  if (joined_) ::CoUninitialize();
}

std::vector<SpeechBackEndCandidate> speech_back_end_candidates(const std::filesystem::path& program_folder) {
  std::vector<SpeechBackEndCandidate> candidates;
  candidates.push_back({"NVDA", [library = program_folder / NVDA_CONTROLLER_CLIENT](std::string& why) {
                          return make_nvda_speech(library, why);
                        }});
  candidates.push_back({"JAWS", [](std::string& why) { return make_jaws_speech(why); }});
  candidates.push_back({"SAPI 5", [](std::string& why) { return make_sapi_speech(why); }});
  return candidates;
}

}  // namespace windows

namespace {

class WindowsSpeechOutput final : public SpeechOutput {
 public:
  WindowsSpeechOutput() : chooser_(windows::speech_back_end_candidates(program_folder())) {}
  void speak(std::string_view text, bool interrupt) override { chooser_.speak(text, interrupt); }
  void stop() override { chooser_.stop(); }

 private:
  windows::ComApartment apartment_;  // joined before the back ends are made, left after they are gone
  SpeechBackEndChooser chooser_;
};

}  // namespace

std::unique_ptr<SpeechOutput> make_system_speech_output() { return std::make_unique<WindowsSpeechOutput>(); }

}  // namespace corvanta
