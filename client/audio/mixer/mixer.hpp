#pragma once
// The mixer backend: decodes sound files held in memory and mixes any number of
// streams into one 48 kHz stereo output.
//
// What it is: the small audio library the sound cache and the engine play through.
// Streams are made from shared byte buffers (never copied), carry pan, volume,
// sample rate (pitch by rate) and a loop flag, and can signal the moment their end
// is mixed. What it is not: it knows nothing of handles, buses, fades or assets;
// the engine above it does. No wxWidgets.
//
// Threads: initialise() and shutdown() run on the owner's thread; every Stream
// operation may come from any thread, end callbacks included. The mixing thread (our
// feeder thread, which keeps a ring two periods ahead of the sound card's pull; the
// paced null device's thread; or the caller of render() for the manual device) never
// allocates, blocks or logs itself; commands reach it through atomics and lock-free
// hand-overs, and what it lets go of is freed by a housekeeping thread. End callbacks
// run on the mixing thread, never on the sound card's own thread, which only copies
// finished samples. Long files finish decoding on a decoding thread.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace corvanta::audio {

using Bytes = std::shared_ptr<const std::vector<std::uint8_t>>;

// Error codes. Callers rely on already_initialised being 14.
enum class MixerError : int {
  none = 0,
  no_device = 23,
  already_initialised = 14,
  not_initialised = 8,
  bad_format = 41,
  memory = 1,
};

struct MixerStatus {
  MixerError code = MixerError::none;
  std::string text;  // empty on success; "already initialized" for code 14
  bool ok() const { return code == MixerError::none; }
};

struct OutputConfig {
  enum class Device {
    automatic,   // the default output (sound_card.hpp); the paced null device while none opens
                 // (looked for again every two seconds, and reopened when it stops taking)
    null_paced,  // no sound card: a thread that pulls one period per period of wall time
    manual,      // nothing pulls; the owner calls render() (offline rendering, tests)
  };
  Device device = Device::automatic;
  std::string capture_path;  // when set, the final mix is also written to this WAV file
  int sample_rate = 48000;
  int period_frames = 480;  // 10 ms
  // automatic: initialise returns at once and the card is opened on a thread of its own
  // (PortAudio's start and a sound server's may take long); nothing mixes until it is
  // open, so a sound played meanwhile is heard from its beginning, and without a card
  // the mix goes on on the null device. Until then device() says null_paced.
  bool open_card_in_background = false;
  // How much of a new sound is decoded before play returns (the rest is decoded on the
  // decoding thread ahead of playback, which waits for it should it catch up). Offline
  // rendering wants a short sound whole at once; a window wants to return soon.
  int primed_ms = 3000;

  // automatic, unless CORVANTA_AUDIO_DEVICE=null (null_paced) or =manual;
  // capture_path from CORVANTA_AUDIO_CAPTURE.
  static OutputConfig from_environment();
};

class Stream;

// A stop fades the stream out over this many output frames (5 ms at 48 kHz) rather than
// cutting the waveform wherever it happens to be.
inline constexpr std::uint32_t STOP_FADE_FRAMES = 240;

class Mixer {
 public:
  // The process-wide mixer, like a system audio library: every sound cache uses it.
  static Mixer& instance();

  // Opens the output. A second call while open reports already_initialised and keeps
  // the existing output.
  MixerStatus initialise(const OutputConfig& config = OutputConfig::from_environment());

  // Closes the output and forgets every stream (tests; the client never calls it).
  void shutdown();

  bool initialised() const;
  int sample_rate() const;
  int period_frames() const;
  // The device mixing now: null_paced for an automatic output while no card is there.
  OutputConfig::Device device() const;

  // A stream of an Ogg Vorbis or WAV file held in `bytes` (recognised from the bytes),
  // not started. The stream keeps `bytes` alive. Null with `status` set on failure.
  // The first stream of some bytes decodes them on the caller's thread (a long file's
  // first seconds; the rest in the background), so prepare streams ahead rather than
  // inside an end callback, where decoding would hold up the device.
  std::shared_ptr<Stream> create_stream(Bytes bytes, MixerStatus* status = nullptr);

  // Manual device only: mixes `frames` stereo frames into `out` (interleaved floats),
  // exactly as the device callback would, end callbacks included.
  void render(float* out, std::size_t frames);

  // Frames mixed since initialise (any device); read from any thread.
  std::uint64_t frames_mixed() const;

  // Frames the device played as silence because the mix was not ready in time (on the
  // paced null device: frames of periods mixed later than a real device would have
  // needed them). Counted from initialise.
  std::uint64_t underrun_frames() const;

  // Times the sound card was opened again because it had stopped taking the mix.
  std::uint64_t card_reopens() const;

  // Mixed frames the capture writer had to drop because its ring was full.
  std::uint64_t capture_frames_dropped() const;

  struct Impl;

 private:
  Mixer();
  ~Mixer();
  std::unique_ptr<Impl> impl_;
};

class Stream {
 public:
  virtual ~Stream() = default;

  // The file's own sample rate, and the rate it plays at now (pitch = rate / default).
  virtual float default_rate() const = 0;
  virtual float rate() const = 0;

  // Attributes; each is applied from the next mixed block. Pan -1..1 is a linear
  // balance (0 leaves both sides at full, -1 silences the right), volume 0..1 a linear
  // gain; values outside are bounded, NaN is refused. A rate of 0 restores the default.
  virtual bool set_pan(float pan) = 0;
  virtual bool set_volume(float volume) = 0;
  virtual bool set_rate(float hertz) = 0;
  virtual float volume() const = 0;
  virtual float pan() const = 0;

  // Clearing the loop flag while the stream plays makes the current pass the last.
  virtual bool set_loop(bool looping) = 0;
  virtual bool looping() const = 0;

  // play starts the stream, or continues a paused one where it was. pause keeps the
  // position; stop fades out over STOP_FADE_FRAMES (a stream not heard yet at once) and
  // rewinds to the start. is_playing() is false from the stop on.
  virtual bool play() = 0;
  virtual bool pause() = 0;
  virtual bool stop() = 0;

  // True only while the stream is actually playing (not paused, not ended).
  virtual bool is_playing() const = 0;

  // The stream's channel number, unique in the process; 0 when it has none.
  virtual std::uint32_t channel() const = 0;

  // Registers a one-shot callback run on the device thread at the moment the stream's
  // (last pass's) end is mixed. A stream started inside the callback begins at the
  // very next output sample of the same buffer: no gap. Returns a handle, 0 on failure.
  virtual std::uint64_t on_end(std::function<void()> callback) = 0;
  virtual bool remove_end(std::uint64_t handle) = 0;

  // Frames of this stream mixed so far (position within the current pass), and the
  // length of one pass; both counted at the output rate at the file's own pitch (a
  // 44.1 kHz file of 44100 frames is 48000 frames long).
  virtual std::uint64_t position_frames() const = 0;
  virtual std::uint64_t length_frames() const = 0;

  // Frames decoded so far, at the same rate. The first seconds are decoded before
  // create_stream returns; the rest of a long file follows in the background, and a
  // stream that catches up with the decoder waits, silent, where it is. A sound longer
  // than twenty seconds is streamed: each of its streams holds only a few seconds ahead
  // of where it plays, and this counts from the start of the current pass on (running
  // into the next pass of a loop).
  virtual std::uint64_t decoded_frames() const { return length_frames(); }
};

}  // namespace corvanta::audio
