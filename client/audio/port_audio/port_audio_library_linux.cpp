// PortAudio's own names, defined at the end of this file, are hidden: PortAudio's calls
// of its own functions must never land in the program's.
#pragma GCC visibility push(hidden)
#include <portaudio.h>
#pragma GCC visibility pop

#include "client/audio/port_audio/port_audio_library.hpp"

#include <type_traits>

namespace corvanta::audio {
namespace {

// The soname of PortAudio v19 (the package libportaudio2).
constexpr const char* PORT_AUDIO_SONAME = "libportaudio.so.2";

// ALSA and JACK print every device they probe and fail to open straight to standard
// error, which is the client's log. What matters reaches the log as our own line.
using AlsaErrorHandler = void (*)(const char* file, int line, const char* function, int error, const char* format, ...);
using SetAlsaErrorHandler = int (*)(AlsaErrorHandler handler);
using SetJackMessageFunction = void (*)(void (*function)(const char* message));

void quiet_alsa(const char*, int, const char*, int, const char*, ...) {}
void quiet_jack(const char*) {}

// The backends are looked for among PortAudio's own dependencies: one it was built
// without is never loaded for this.
void quiet_backends(const SharedLibrary& port_audio) {
  if (auto set_handler = port_audio.function<SetAlsaErrorHandler>("snd_lib_error_set_handler")) set_handler(quiet_alsa);
  for (const char* name : {"jack_set_error_function", "jack_set_info_function"}) {
    if (auto set_function = port_audio.function<SetJackMessageFunction>(name)) set_function(quiet_jack);
  }
}

// `missing` keeps the first name the library lacks.
template <typename Function>
void take(const SharedLibrary& library, const char* name, Function& function, std::string& missing) {
  function = library.function<Function>(name);
  if (function == nullptr && missing.empty()) missing = name;
}

}  // namespace

PortAudioLibrary load_port_audio(const char* soname) {
  PortAudioLibrary loaded;
  std::string error;
  loaded.library = SharedLibrary::open(soname, error);
  if (loaded.library == nullptr) {
    loaded.why = "PortAudio cannot be loaded: " + error;
    return loaded;
  }
  loaded.library->keep_loaded();
  const SharedLibrary& library = *loaded.library;
  PortAudioFunctions& f = loaded.functions;
  std::string missing;
  take(library, "Pa_Initialize", f.initialize, missing);
  take(library, "Pa_Terminate", f.terminate, missing);
  take(library, "Pa_GetErrorText", f.error_text, missing);
  take(library, "Pa_GetHostApiCount", f.host_api_count, missing);
  take(library, "Pa_GetHostApiInfo", f.host_api_info, missing);
  take(library, "Pa_HostApiTypeIdToHostApiIndex", f.host_api_of_type, missing);
  take(library, "Pa_GetDeviceCount", f.device_count, missing);
  take(library, "Pa_GetDefaultInputDevice", f.default_input, missing);
  take(library, "Pa_GetDefaultOutputDevice", f.default_output, missing);
  take(library, "Pa_GetDeviceInfo", f.device_info, missing);
  take(library, "Pa_OpenStream", f.open_stream, missing);
  take(library, "Pa_CloseStream", f.close_stream, missing);
  take(library, "Pa_StartStream", f.start_stream, missing);
  take(library, "Pa_StopStream", f.stop_stream, missing);
  take(library, "Pa_AbortStream", f.abort_stream, missing);
  take(library, "Pa_IsStreamStopped", f.is_stream_stopped, missing);
  take(library, "Pa_GetStreamInfo", f.stream_info, missing);
  if (!missing.empty()) {
    loaded.why = std::string("PortAudio (") + soname + ") lacks " + missing;
    return loaded;
  }
  quiet_backends(library);
  loaded.ok = true;
  return loaded;
}

namespace {

const PortAudioLibrary& port_audio() {
  static const PortAudioLibrary loaded = load_port_audio(PORT_AUDIO_SONAME);
  return loaded;
}

// The call handed on to the loaded library; `failed` where it could not be loaded.
template <typename Function, typename... Args>
auto hand_on(Function PortAudioFunctions::*function, std::invoke_result_t<Function, Args...> failed, Args... args) {
  const PortAudioLibrary& library = port_audio();
  return library.ok ? (library.functions.*function)(args...) : failed;
}

}  // namespace
}  // namespace corvanta::audio

// PortAudio's own names, which the program's calls reach.
using corvanta::audio::hand_on;
using corvanta::audio::PortAudioFunctions;

PaError Pa_Initialize() { return hand_on(&PortAudioFunctions::initialize, paInternalError); }
PaError Pa_Terminate() { return hand_on(&PortAudioFunctions::terminate, paNotInitialized); }

const char* Pa_GetErrorText(PaError error) {
  const corvanta::audio::PortAudioLibrary& library = corvanta::audio::port_audio();
  return library.ok ? library.functions.error_text(error) : library.why.c_str();
}

PaHostApiIndex Pa_GetHostApiCount() { return hand_on(&PortAudioFunctions::host_api_count, paNotInitialized); }
const PaHostApiInfo* Pa_GetHostApiInfo(PaHostApiIndex api) {
  return hand_on(&PortAudioFunctions::host_api_info, nullptr, api);
}
PaHostApiIndex Pa_HostApiTypeIdToHostApiIndex(PaHostApiTypeId type) {
  return hand_on(&PortAudioFunctions::host_api_of_type, paNotInitialized, type);
}
PaDeviceIndex Pa_GetDeviceCount() { return hand_on(&PortAudioFunctions::device_count, paNotInitialized); }
PaDeviceIndex Pa_GetDefaultInputDevice() { return hand_on(&PortAudioFunctions::default_input, paNoDevice); }
PaDeviceIndex Pa_GetDefaultOutputDevice() { return hand_on(&PortAudioFunctions::default_output, paNoDevice); }
const PaDeviceInfo* Pa_GetDeviceInfo(PaDeviceIndex device) {
  return hand_on(&PortAudioFunctions::device_info, nullptr, device);
}

PaError Pa_OpenStream(PaStream** stream, const PaStreamParameters* input, const PaStreamParameters* output, double rate,
                      unsigned long frames_per_buffer, PaStreamFlags flags, PaStreamCallback* callback, void* user) {
  return hand_on(&PortAudioFunctions::open_stream, paNotInitialized, stream, input, output, rate, frames_per_buffer,
                 flags, callback, user);
}
PaError Pa_CloseStream(PaStream* stream) {
  return hand_on(&PortAudioFunctions::close_stream, paNotInitialized, stream);
}
PaError Pa_StartStream(PaStream* stream) {
  return hand_on(&PortAudioFunctions::start_stream, paNotInitialized, stream);
}
PaError Pa_StopStream(PaStream* stream) { return hand_on(&PortAudioFunctions::stop_stream, paNotInitialized, stream); }
PaError Pa_AbortStream(PaStream* stream) {
  return hand_on(&PortAudioFunctions::abort_stream, paNotInitialized, stream);
}
PaError Pa_IsStreamStopped(PaStream* stream) {
  return hand_on(&PortAudioFunctions::is_stream_stopped, paNotInitialized, stream);
}
const PaStreamInfo* Pa_GetStreamInfo(PaStream* stream) {
  return hand_on(&PortAudioFunctions::stream_info, nullptr, stream);
}
