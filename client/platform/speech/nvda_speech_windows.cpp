// NVDA through its controller client, a small library that talks to the running NVDA
// over RPC. Its four functions are declared here as the library exports them: each
// answers 0 for success or a Windows error code (an RPC failure when NVDA is not running).
#include "client/platform/speech/windows_speech_back_ends.hpp"

#include "client/core/shared_library.hpp"
#include "client/core/windows_text.hpp"

#include <windows.h>

namespace corvanta::windows {
namespace {

using TestIfRunning = unsigned long(__stdcall*)();
using SpeakText = unsigned long(__stdcall*)(const wchar_t* text);
using CancelSpeech = unsigned long(__stdcall*)();
using BrailleMessage = unsigned long(__stdcall*)(const wchar_t* message);

struct ControllerFunctions {
  TestIfRunning test_if_running = nullptr;
  SpeakText speak_text = nullptr;
  CancelSpeech cancel_speech = nullptr;
  BrailleMessage braille_message = nullptr;
};

class NvdaSpeech final : public SpeechBackEnd {
 public:
  NvdaSpeech(std::unique_ptr<SharedLibrary> library, ControllerFunctions functions)
      : library_(std::move(library)), functions_(functions) {}

  bool present() override { return functions_.test_if_running() == 0; }

  bool speak(std::string_view text, bool interrupt, std::string& why) override {
    if (interrupt && !answered(functions_.cancel_speech(), "cancelSpeech", why)) return false;
    if (text.empty()) return true;
    const std::wstring wide = widen(text);
    if (!answered(functions_.speak_text(wide.c_str()), "speakText", why)) return false;
    // A braille display that is missing or busy does not make the line unspoken.
    functions_.braille_message(wide.c_str());
    return true;
  }

  bool stop(std::string& why) override { return answered(functions_.cancel_speech(), "cancelSpeech", why); }

 private:
  static bool answered(unsigned long status, const char* call, std::string& why) {
    if (status == 0) return true;
    why = std::string(call) + ": " + error_text(status);
    return false;
  }

  std::unique_ptr<SharedLibrary> library_;
  ControllerFunctions functions_;
};

}  // namespace

std::unique_ptr<SpeechBackEnd> make_nvda_speech(const std::filesystem::path& library_path, std::string& why) {
  auto library = SharedLibrary::open(library_path, why);
  if (!library) return nullptr;
  ControllerFunctions functions;
  functions.test_if_running = library->function<TestIfRunning>("nvdaController_testIfRunning");
  functions.speak_text = library->function<SpeakText>("nvdaController_speakText");
  functions.cancel_speech = library->function<CancelSpeech>("nvdaController_cancelSpeech");
  functions.braille_message = library->function<BrailleMessage>("nvdaController_brailleMessage");
  if (!functions.test_if_running || !functions.speak_text || !functions.cancel_speech || !functions.braille_message) {
    why = "the NVDA controller client lacks one of its functions";
    return nullptr;
  }
  return std::make_unique<NvdaSpeech>(std::move(library), functions);
}

}  // namespace corvanta::windows
