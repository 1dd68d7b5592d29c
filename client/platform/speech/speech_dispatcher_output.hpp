#pragma once
// Speech through speech-dispatcher, the server the Linux screen reader speaks through.
//
// Every line goes out with the priority "message": such lines are never dropped by
// the screen reader's own speech (its "text" lines cancel only lines of their own
// kind) and never cut the screen reader off. An interrupting line first cancels this
// connection's own messages (current and queued), then speaks, so it ends only what
// this client was saying.
//
// When the server cannot be reached at construction, the failure is logged (once in
// the program's life) and every call does nothing. A connection lost later is opened again once; when that
// fails too, the output stays silent.
// Calls wait for the server's answer without a limit: the program uses this class
// only behind BackgroundSpeechOutput.
// Thread: owned by one thread (the speech worker). Event reports (begin, end, cancel of
// this connection's messages) arrive on libspeechd's own thread.

#include "client/platform/speech/speech_output.hpp"

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace corvanta {

enum class SpeechEvent { begin, end, cancel };

class SpeechDispatcherOutput final : public SpeechOutput {
 public:
  // Reports what became of each message (its id is what speak_line returned).
  // Called on libspeechd's thread; must not call back into this object.
  using EventListener = std::function<void(SpeechEvent, std::size_t message_id)>;

  // `client_name` identifies the connection to the server (shown in its logs).
  explicit SpeechDispatcherOutput(std::string client_name = "corvanta", EventListener listener = {});
  ~SpeechDispatcherOutput() override;
  SpeechDispatcherOutput(const SpeechDispatcherOutput&) = delete;
  SpeechDispatcherOutput& operator=(const SpeechDispatcherOutput&) = delete;

  void speak(std::string_view text, bool interrupt) override;
  void stop() override;

  // As speak; the server's id of the message, or 0 when nothing was sent.
  std::size_t speak_line(std::string_view text, bool interrupt);

  // Whether a connection to the server is open.
  bool connected() const { return connection_ != nullptr; }

 private:
  struct Connection;
  bool ensure_connected();
  void drop_connection(const std::string& why);

  std::string client_name_;
  EventListener listener_;
  std::unique_ptr<Connection> connection_;
};

}  // namespace corvanta
