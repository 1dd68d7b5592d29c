#include "client/platform/speech/speech_log.hpp"

#include "client/core/json_text.hpp"
#include "client/core/log.hpp"
#include "client/core/utf8_path.hpp"

#include <fstream>
#include <utility>

namespace corvanta {

LoggedSpeechOutput::LoggedSpeechOutput(std::filesystem::path log_file, std::unique_ptr<SpeechOutput> inner)
    : log_file_(std::move(log_file)), inner_(std::move(inner)) {}

void LoggedSpeechOutput::speak(std::string_view text, bool interrupt) {
  Json record = Json::object();
  record["text"] = std::string(text);
  record["interrupt"] = interrupt;
  std::ofstream out(log_file_, std::ios::app | std::ios::binary);
  out << json_text::packet(record) << '\n';
  out.flush();
  if (!out && !write_failed_) {
    write_failed_ = true;
    log::warning("corvanta", "Cannot write the speech log " + path_to_utf8(log_file_));
  }
  if (inner_) inner_->speak(text, interrupt);
}

void LoggedSpeechOutput::stop() {
  if (inner_) inner_->stop();
}

}  // namespace corvanta
