// A stand-in for Windows' bcryptprimitives.dll, which Wine 8 lacks and the voice core
// imports ProcessPrng from. For the Wine stage of ./test only: it goes into the test
// prefix's system32, where Windows keeps the real one, and is never installed or
// shipped. ProcessPrng fills the buffer from the system's random number generator.
#include <windows.h>
#include <bcrypt.h>

extern "C" __declspec(dllexport) BOOL WINAPI ProcessPrng(PBYTE data, SIZE_T size) {
  while (size > 0) {
    const ULONG chunk = size > 0x40000000 ? 0x40000000UL : static_cast<ULONG>(size);
    if (!BCRYPT_SUCCESS(::BCryptGenRandom(nullptr, data, chunk, BCRYPT_USE_SYSTEM_PREFERRED_RNG))) return FALSE;
    data += chunk;
    size -= chunk;
  }
  return TRUE;
}
