#pragma once
// The ways a Windows player is spoken to, in the order they are preferred: the running
// screen reader (NVDA, then JAWS), else the system's own voice (SAPI 5). Only the
// Windows halves of the speech code include this.
// Thread: each back end is made and used by one thread, which has joined COM's
// multithreaded apartment (ComApartment) before making any of them.

#include "client/platform/speech/speech_back_end_chooser.hpp"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace corvanta::windows {

// COM for the calling thread for the object's life (JAWS and SAPI are COM objects).
class ComApartment {
 public:
  ComApartment();
  ~ComApartment();
  ComApartment(const ComApartment&) = delete;
  ComApartment& operator=(const ComApartment&) = delete;

 private:
  bool joined_ = false;
};

// The file name of NVDA's controller client, which ships beside the program.
inline constexpr wchar_t NVDA_CONTROLLER_CLIENT[] = L"nvdaControllerClient64.dll";

// NVDA through its controller client `library`, loaded now: present while NVDA runs;
// every line also goes to the braille display. Nothing, with the reason, when the
// library cannot be loaded or lacks one of its functions.
std::unique_ptr<SpeechBackEnd> make_nvda_speech(const std::filesystem::path& library, std::string& why);

// JAWS through its automation object: present while JAWS runs. Nothing when JAWS is
// not installed.
std::unique_ptr<SpeechBackEnd> make_jaws_speech(std::string& why);

// The system's own voice through SAPI 5, speaking asynchronously. Nothing when no
// voice object can be made.
std::unique_ptr<SpeechBackEnd> make_sapi_speech(std::string& why);

// NVDA (its controller client in `program_folder`), JAWS and SAPI 5, in that order.
std::vector<SpeechBackEndCandidate> speech_back_end_candidates(const std::filesystem::path& program_folder);

}  // namespace corvanta::windows
