#pragma once
// What the client says out loud: one operation to speak a line and one to fall silent.
//
// Answers to the player's own navigation interrupt (the line cuts off whatever this
// client was saying); messages from the server queue behind what is being said.
// Implementations never throw. The output make_speech_output gives never blocks: a
// missing or stuck speech service makes every call a no-op.
// Thread: each object is used from one thread only.

#include <memory>
#include <string>
#include <string_view>

namespace corvanta {

class SpeechOutput {
 public:
  virtual ~SpeechOutput() = default;
  // Speaks `text`; with `interrupt`, this client's current and queued speech is dropped first.
  virtual void speak(std::string_view text, bool interrupt) = 0;
  // Drops this client's current and queued speech.
  virtual void stop() = 0;
};

// The speech output the program uses: the system's back end (system_speech.hpp) on a
// thread of its own (see background_speech_output.hpp), and, when the environment
// variable CORVANTA_SPEECH_LOG names a file, a record of every call appended to it.
std::unique_ptr<SpeechOutput> make_speech_output();

}  // namespace corvanta
