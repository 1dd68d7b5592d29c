#pragma once
// The sound card the mixer plays on: the system's default output, taking interleaved
// float stereo from the mixer on the card's own thread. On Linux that is a playback
// stream on the sound server (PulseAudio, or PipeWire through its PulseAudio interface)
// where one answers, so that PortAudio, and the ALSA plug-ins it loads while it looks at
// every device, stay unloaded until voice chat needs them; elsewhere, and on a bare ALSA
// system, PortAudio's default output.
// Thread: opened and closed by the mixer's owner or its housekeeper, one at a time; the
// pull runs on the card's thread and must not block, allocate or log.

#include <cstddef>
#include <memory>
#include <string>

namespace corvanta::audio {

class SoundCard {
 public:
  // Fills `frames` stereo frames of `out`; the card's thread.
  using Pull = void (*)(void* user, float* out, std::size_t frames);

  virtual ~SoundCard() = default;
  // Makes sure it pulls (until the card is destroyed; a card may pull from its opening
  // on); the reason when it cannot.
  virtual std::string start() = 0;
  // What the log calls it: the device's name and its output latency.
  virtual std::string description() const = 0;
};

struct SoundCardOpening {
  std::unique_ptr<SoundCard> card;  // open; pulling, or pulling once started
  std::string error;                // why none opened
};

// The default output at `rate`, asked for blocks of `period_frames`. The mixer is ahead
// of it before it opens: its first pull may come as it opens.
SoundCardOpening open_default_sound_card(int rate, int period_frames, SoundCard::Pull pull, void* user);

// PortAudio's default output (every platform): the first of default_output_devices()
// that takes the stream, so WASAPI's default where PortAudio has it (Windows).
SoundCardOpening open_port_audio_card(int rate, int period_frames, SoundCard::Pull pull, void* user);

}  // namespace corvanta::audio
