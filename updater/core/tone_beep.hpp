#pragma once
// The rising tone that lets a player hear how far extraction has got: which
// percentages beep at which pitch, and a player for the tones.
#include <optional>

namespace corvanta::updater {

inline constexpr int BEEP_DURATION_MS = 50;
inline constexpr int BEEP_STEP_PERCENT = 5;

// 500 Hz at 0 % rising to 2000 Hz at 100 %.
constexpr int tone_frequency(int whole_percent) { return 500 + whole_percent * 1500 / 100; }

// Decides, percent by percent, when the next beep is due. Used by one thread.
class BeepSchedule {
 public:
  // The frequency to sound now, or nothing when the last beep is less than 5 points back.
  std::optional<int> frequency_for(int whole_percent);

 private:
  int last_percent_ = -1;
};

// Plays one sine tone on the default output device and returns when it has been
// played; false when no device opens. Safe to call from several threads: tones
// play one after the other.
bool play_tone(int frequency_hz, int duration_ms);

// play_tone on a short-lived detached thread of its own, never waited for.
void play_tone_in_background(int frequency_hz, int duration_ms);

}  // namespace corvanta::updater
