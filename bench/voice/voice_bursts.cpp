// The burst method for benchmarks written in other languages, so that every client is
// measured by the same code (bench/voice/side_by_side.py):
//   voice_bursts signal COUNT OUT.wav      the bursts, one a second
//   voice_bursts mark OUT.wav              the mark
//   voice_bursts delays MOUTH.raw EAR.raw EAR_START_SAMPLES
// `delays` reads two 48 kHz mono 16-bit recordings, the ear's first sample taken
// EAR_START_SAMPLES after the mouth's, and prints one JSON object: bursts sent,
// received, unmatched onsets, dropouts, and each burst's delay with when it was said;
// when both hold the mark, also how far from each other the given start puts the two
// marks ("mark_offset_ms": what the start is off by, when the mark reached both at once).
#include <cstdio>
#include <cstdlib>
#include <string>

#include <nlohmann/json.hpp>

#include "bench/voice/burst_timing.hpp"

using namespace corvanta::voice::bench;

int main(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  if (command == "signal" && argc == 4) {
    write_wav(argv[3], burst_signal(std::max(1, std::atoi(argv[2]))));
    return 0;
  }
  if (command == "mark" && argc == 3) {
    write_wav(argv[2], mark_signal());
    return 0;
  }
  if (command == "delays" && argc == 5) {
    auto said = bursts_in(read_mono(argv[2]));
    auto heard = bursts_in(read_mono(argv[3]));
    const long long ear_start = std::atoll(argv[4]);
    for (Burst& burst : heard) burst.at += ear_start;
    auto said_rest = said;
    auto heard_rest = heard;
    const auto said_mark = take_mark(said_rest);
    const auto heard_mark = take_mark(heard_rest);
    const Direction d = match(said, heard);
    nlohmann::json result{{"sent", d.sent},          {"received", d.received}, {"unknown", d.unknown},
                          {"unread", d.unread},      {"dropouts", d.dropouts}, {"delays_ms", d.delays_ms},
                          {"said_at_s", d.said_at_s}};
    if (said_mark && heard_mark) result["mark_offset_ms"] = static_cast<double>(*heard_mark - *said_mark) / 48.0;
    std::printf("%s\n", result.dump().c_str());
    return 0;
  }
  std::fprintf(
      stderr, "usage: voice_bursts signal COUNT OUT.wav | mark OUT.wav | delays MOUTH.raw EAR.raw EAR_START_SAMPLES\n");
  return 2;
}
