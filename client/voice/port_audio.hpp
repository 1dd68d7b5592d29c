#pragma once
// PortAudio for voice chat: the library kept initialised while it is used, and
// move-only owners of its streams.
//
// Thread: a PortAudioLibrary may be made and dropped on any thread (the process-wide
// PortAudio owner serialises the calls that initialise and end the library); a stream
// belongs to the thread that opens it and to the worker threads that later stop and
// close it, one at a time. The stream's callback runs on PortAudio's own thread.

#include <portaudio.h>

#include <optional>
#include <string>

#include "client/audio/port_audio/port_audio_host.hpp"

namespace corvanta::voice {

class PortAudioLibrary {
 public:
  // Initialises the library (or holds it where it runs already); ok() tells whether
  // that worked, error() why not.
  PortAudioLibrary() : hold_(audio::PortAudioHost::instance().take()) {}
  bool ok() const { return hold_.ok(); }
  const std::string& error() const { return hold_.error(); }

 private:
  audio::PortAudioHold hold_;
};

// Whether PortAudio can be initialised on this machine (asked once).
bool port_audio_available();

class PortAudioStream {
 public:
  PortAudioStream() = default;
  explicit PortAudioStream(PaStream* stream) : stream_(stream) {}
  PortAudioStream(PortAudioStream&& other) noexcept;
  PortAudioStream& operator=(PortAudioStream&& other) noexcept;
  PortAudioStream(const PortAudioStream&) = delete;
  PortAudioStream& operator=(const PortAudioStream&) = delete;
  ~PortAudioStream() { close(); }

  // Each ignores PortAudio's errors: closing always completes.
  void stop();
  void abort();
  void close();
  PaStream* get() const { return stream_; }
  explicit operator bool() const { return stream_ != nullptr; }

 private:
  PaStream* stream_ = nullptr;
};

// Opens and starts a 48 kHz, 16-bit stream with device blocks of VOICE_DEVICE_BLOCK_MS:
// input when `input_channels` > 0, output otherwise. The library must stay initialised
// while the stream lives. Throws VoiceFailure with PortAudio's reason.
// Names the device thread a callback runs on, once per thread, so that its time can be
// told apart from the thread that opened the device (whose name it inherits).
void name_device_thread(const char* name);

PortAudioStream open_voice_stream(std::optional<int> device, int input_channels, int output_channels,
                                  PaStreamCallback* callback, void* user_data);

}  // namespace corvanta::voice
