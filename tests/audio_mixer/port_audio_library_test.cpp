// PortAudio loaded at its first call on Linux: a library that cannot be loaded or lacks a
// function is a failure with its reason, and the program's own PortAudio names stay its
// own (were they visible, PortAudio's calls of its own functions would come back to them).
#include "client/audio/port_audio/port_audio_library.hpp"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>

namespace corvanta::audio {
namespace {

TEST(PortAudioLibrary, ALibraryThatCannotServeIsAFailureWithItsReason) {
  struct Case {
    const char* soname;
    const char* reason;
  };
  for (const Case& c : {Case{"libcorvanta-absent.so.2", "PortAudio cannot be loaded: libcorvanta-absent.so.2"},
                        Case{"libm.so.6", "PortAudio (libm.so.6) lacks Pa_Initialize"}}) {
    const PortAudioLibrary library = load_port_audio(c.soname);
    EXPECT_FALSE(library.ok) << c.soname;
    EXPECT_EQ(library.why.rfind(c.reason, 0), 0u) << library.why;
    EXPECT_EQ(library.functions.initialize, nullptr) << c.soname;
  }
}

TEST(PortAudioLibrary, TheProgramsCallsReachTheSystemsPortAudioAndNothingElseDoes) {
  const PortAudioLibrary system = load_port_audio("libportaudio.so.2");
  ASSERT_TRUE(system.ok) << system.why;
  EXPECT_STREQ(Pa_GetErrorText(paInvalidDevice), system.functions.error_text(paInvalidDevice));
  EXPECT_STREQ(Pa_GetErrorText(paInvalidDevice), "Invalid device");
  // Neither the program's definitions nor the library loaded for them are found by name.
  for (const char* name : {"Pa_GetErrorText", "Pa_Initialize", "Pa_OpenStream"}) {
    EXPECT_EQ(::dlsym(RTLD_DEFAULT, name), nullptr) << name;
  }
}

}  // namespace
}  // namespace corvanta::audio
