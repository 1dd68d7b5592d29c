#pragma once
// The mouth-to-ear method the voice benchmarks share: 100 ms tone bursts, one a second,
// each with a frequency of its own (16 identities 60 Hz apart) so that a late burst is
// never taken for the next; a mark at another frequency that lines two recordings up;
// onsets found in recordings of the talker's microphone and the listener's speakers,
// matched burst by burst, delays never capped, what is not heard counted as lost.
// Recordings are 48 kHz mono 16-bit.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace corvanta::voice::bench {

inline constexpr int BURST_RATE = 48000;

// `bursts` bursts, the first 0.5 s in, one a second, and a second of quiet after.
std::vector<std::int16_t> burst_signal(int bursts);
// The 40 ms mark.
std::vector<std::int16_t> mark_signal();

void write_wav(const std::filesystem::path& path, const std::vector<std::int16_t>& samples);
std::vector<std::int16_t> read_mono(const std::filesystem::path& path);

struct Burst {
  long long at;      // sample position of its onset
  int identity;      // which burst of the 16, MARK_IDENTITY, or -1
  int dropouts = 0;  // stretches of its steady part that fell near silence
};
inline constexpr int MARK_IDENTITY = -2;

// Sample positions where a 2 ms window first gets loud after at least 300 ms of quiet.
std::vector<std::size_t> onsets(const std::vector<std::int16_t>& samples);
// The onsets of a recording with the identity of the tone that starts at each.
std::vector<Burst> bursts_in(const std::vector<std::int16_t>& samples);
// The first mark's position, and `found` without marks (and without what came before
// the mark).
std::optional<long long> take_mark(std::vector<Burst>& found);

struct Direction {
  std::size_t sent = 0;
  std::size_t received = 0;
  std::size_t unknown = 0;  // loud onsets in the ear that match no burst
  // Of the bursts lost, those whose second holds an onset no burst claimed (heard, its
  // tone misread).
  std::size_t unread = 0;
  std::vector<double> delays_ms;
  std::vector<double> said_at_s;  // when each received burst was said, in step with delays_ms
  int dropouts = 0;               // heard inside the received bursts
};

// Each burst said is matched with the first onset heard after it that carries its
// identity and was not matched yet, before the same identity is said again; what finds
// none is lost. Both lists on one time base.
Direction match(const std::vector<Burst>& said, const std::vector<Burst>& heard);

double percentile(std::vector<double> values, double p);

}  // namespace corvanta::voice::bench
