#pragma once
// Speech through the first back end, in the order of preference given, that is there
// now: on Windows the running screen reader (NVDA before JAWS), else the system's own
// voice.
//
// - The first line looks for a back end: each one in turn is made (once) and asked
//   whether it is there; the first that is takes the lines.
// - A back end that cannot be made (its library or program is not installed) is left
//   out for the chooser's life; the reason is logged once.
// - A back end that fails a line or a stop (its screen reader ended, for one) is let go,
//   logged once, and the line goes to the next back end that is there.
// - While the lines go to a back end that is not the first one that could be made, or
//   to none, the better ones are looked for again, at most once every
//   `look_again_after` and only when a line comes: a player who starts the screen
//   reader after the client is heard within that time, and the lines in between cost
//   nothing. The back end given up for a better one is silenced first.
// Calls to the back ends may take long (a screen reader's process that hangs); the
// program uses this class only behind BackgroundSpeechOutput, which never waits.
// Thread: used by one thread (the speech worker), which also makes the back ends.

#include "client/platform/speech/speech_output.hpp"

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace corvanta {

class SpeechBackEnd {
 public:
  virtual ~SpeechBackEnd() = default;
  // Whether lines can go here now (its screen reader runs). Asked only when the
  // chooser looks for a back end, never for each line.
  virtual bool present() = 0;
  // Speaks `text`, cutting this program's speech off first when `interrupt` is set;
  // false, with the reason in `why`, when the back end failed and the line was not taken.
  virtual bool speak(std::string_view text, bool interrupt, std::string& why) = 0;
  // Silences this program's speech; false, with the reason in `why`, when the back end failed.
  virtual bool stop(std::string& why) = 0;
};

struct SpeechBackEndCandidate {
  // How the log names it ("NVDA").
  std::string name;
  // Makes the back end; nothing, with the reason in `why`, when it cannot be had on
  // this machine at all.
  std::function<std::unique_ptr<SpeechBackEnd>(std::string& why)> make;
};

struct SpeechBackEndChooserOptions {
  std::chrono::milliseconds look_again_after{3000};
  std::function<std::chrono::steady_clock::time_point()> now = [] { return std::chrono::steady_clock::now(); };
};

class SpeechBackEndChooser final : public SpeechOutput {
 public:
  explicit SpeechBackEndChooser(std::vector<SpeechBackEndCandidate> candidates,
                                SpeechBackEndChooserOptions options = {});
  ~SpeechBackEndChooser() override;
  SpeechBackEndChooser(const SpeechBackEndChooser&) = delete;
  SpeechBackEndChooser& operator=(const SpeechBackEndChooser&) = delete;

  void speak(std::string_view text, bool interrupt) override;
  void stop() override;

  // The name of the back end that takes lines now; empty when none does (for tests
  // and the log).
  std::string current_name() const;

 private:
  struct Slot;
  static constexpr std::size_t none = static_cast<std::size_t>(-1);

  // Looks for better back ends when the time has come.
  void look_again_when_due();
  // The first back end from `first` to before `end` that can be made and is there; none when no one is.
  std::size_t first_present(std::size_t first, std::size_t end);
  void switch_to(std::size_t index);
  // Lets the back end go after a failure; logged once per back end.
  void fail(std::size_t index, std::string_view why);
  // The first back end that has not been found missing for good.
  std::size_t best_possible() const;

  std::vector<Slot> slots_;
  SpeechBackEndChooserOptions options_;
  std::size_t current_ = none;
  bool looked_ = false;
  std::chrono::steady_clock::time_point next_look_{};
};

}  // namespace corvanta
