#pragma once
// A record of what the client asked to speak, for tests and diagnostics: every speak
// call appends one line {"text": ..., "interrupt": true|false} to a file, then goes on
// to the wrapped output (which may be absent). The file is opened for appending on
// each call, so a reader sees every line as soon as the call returns.
// Thread: as SpeechOutput (the user-interface thread).

#include "client/platform/speech/speech_output.hpp"

#include <filesystem>
#include <memory>

namespace corvanta {

class LoggedSpeechOutput final : public SpeechOutput {
 public:
  LoggedSpeechOutput(std::filesystem::path log_file, std::unique_ptr<SpeechOutput> inner);
  void speak(std::string_view text, bool interrupt) override;
  void stop() override;

 private:
  std::filesystem::path log_file_;
  std::unique_ptr<SpeechOutput> inner_;
  bool write_failed_ = false;
};

}  // namespace corvanta
