// The system's own voice through SAPI 5: each line is queued on the voice and spoken by
// SAPI's own thread (SPF_ASYNC), so a call returns at once; an interrupting line purges
// what the voice was saying first. Lines are plain text, never SAPI's XML, so a line from
// the server cannot change the voice, its rate or its volume.
#include "client/platform/speech/com_reference.hpp"
#include "client/platform/speech/windows_speech_back_ends.hpp"

#include "client/core/windows_text.hpp"

#include <windows.h>
#include <sapi.h>

namespace corvanta::windows {
namespace {

class SapiSpeech final : public SpeechBackEnd {
 public:
  explicit SapiSpeech(ComReference<ISpVoice> voice) : voice_(std::move(voice)) {}

  bool present() override { return true; }

  bool speak(std::string_view text, bool interrupt, std::string& why) override {
    if (text.empty()) return !interrupt || stop(why);
    const std::wstring wide = widen(text);
    DWORD flags = SPF_ASYNC | SPF_IS_NOT_XML;
    if (interrupt) flags |= SPF_PURGEBEFORESPEAK;
    return answered(voice_->Speak(wide.c_str(), flags, nullptr), why);
  }

  bool stop(std::string& why) override {
    return answered(voice_->Speak(nullptr, SPF_ASYNC | SPF_PURGEBEFORESPEAK, nullptr), why);
  }

 private:
  static bool answered(HRESULT result, std::string& why) {
    if (SUCCEEDED(result)) return true;
    why = "ISpVoice::Speak: " + error_text(static_cast<unsigned long>(result));
    return false;
  }

  ComReference<ISpVoice> voice_;
};

}  // namespace

std::unique_ptr<SpeechBackEnd> make_sapi_speech(std::string& why) {
  ComReference<ISpVoice> voice;
  const HRESULT made = ::CoCreateInstance(CLSID_SpVoice, nullptr, CLSCTX_ALL, IID_ISpVoice, voice.put_void());
  if (FAILED(made)) {
    why = "cannot make a SAPI voice: " + error_text(static_cast<unsigned long>(made));
    return nullptr;
  }
  return std::make_unique<SapiSpeech>(std::move(voice));
}

}  // namespace corvanta::windows
