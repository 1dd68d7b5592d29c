#pragma once
// On Linux the program is not linked against PortAudio: it defines the few Pa_* functions
// it calls itself (port_audio_library_linux.cpp), and the first call loads the system's
// PortAudio and hands each call on to it. PortAudio links JACK and ALSA, JACK a
// database library, together about 0.85 MiB of every start-up, while the game's sound
// goes to the sound server through libpulse and PortAudio serves only voice chat and
// machines without a sound server. Where PortAudio cannot be loaded every call fails as
// PortAudio's own calls fail, and Pa_GetErrorText() says why. Elsewhere the program links
// PortAudio as usual.
// Thread: any; the library is loaded once.

#include <portaudio.h>

#include <memory>
#include <string>

#include "client/core/shared_library.hpp"

namespace corvanta::audio {

struct PortAudioFunctions {
  decltype(&Pa_Initialize) initialize = nullptr;
  decltype(&Pa_Terminate) terminate = nullptr;
  decltype(&Pa_GetErrorText) error_text = nullptr;
  decltype(&Pa_GetHostApiCount) host_api_count = nullptr;
  decltype(&Pa_GetHostApiInfo) host_api_info = nullptr;
  decltype(&Pa_HostApiTypeIdToHostApiIndex) host_api_of_type = nullptr;
  decltype(&Pa_GetDeviceCount) device_count = nullptr;
  decltype(&Pa_GetDefaultInputDevice) default_input = nullptr;
  decltype(&Pa_GetDefaultOutputDevice) default_output = nullptr;
  decltype(&Pa_GetDeviceInfo) device_info = nullptr;
  decltype(&Pa_OpenStream) open_stream = nullptr;
  decltype(&Pa_CloseStream) close_stream = nullptr;
  decltype(&Pa_StartStream) start_stream = nullptr;
  decltype(&Pa_StopStream) stop_stream = nullptr;
  decltype(&Pa_AbortStream) abort_stream = nullptr;
  decltype(&Pa_IsStreamStopped) is_stream_stopped = nullptr;
  decltype(&Pa_GetStreamInfo) stream_info = nullptr;
};

struct PortAudioLibrary {
  std::unique_ptr<SharedLibrary> library;  // kept loaded: its threads may outlive any stream
  PortAudioFunctions functions;
  std::string why;  // the failure, when it is not ok
  bool ok = false;
};

// Loads the library `soname` with every function above; the reason when it cannot be
// loaded or lacks one. ALSA's and JACK's messages, where PortAudio brings them in, are
// silenced before anything has started them.
PortAudioLibrary load_port_audio(const char* soname);

}  // namespace corvanta::audio
