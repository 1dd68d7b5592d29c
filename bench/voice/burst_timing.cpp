#include "bench/voice/burst_timing.hpp"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>

#include "tests/support/wav.hpp"
#include "tests/voice/voice_test_support.hpp"

namespace corvanta::voice::bench {

namespace fs = std::filesystem;

std::vector<std::size_t> onsets(const std::vector<std::int16_t>& samples) {
  std::vector<std::size_t> found;
  constexpr std::size_t window = 96;
  std::size_t quiet = 14400;  // the recording starts in quiet
  for (std::size_t start = 0; start + window <= samples.size(); start += window) {
    const double level = corvanta::voice::testing::rms(
        {samples.begin() + static_cast<long>(start), samples.begin() + static_cast<long>(start + window)});
    if (level > 1000) {
      if (quiet >= 14400) found.push_back(start);
      quiet = 0;
    } else {
      quiet += window;
    }
  }
  return found;
}

namespace {

// Each burst is told apart by its frequency: IDENTITIES tones BURST_STEP_HZ apart, so a
// burst that comes late is never taken for the next one.
constexpr int IDENTITIES = 16;
constexpr double BURST_BASE_HZ = 350.0;
constexpr double BURST_STEP_HZ = 60.0;
constexpr std::size_t BURST_SAMPLES = 4800;  // 100 ms
double burst_frequency(int burst) { return BURST_BASE_HZ + BURST_STEP_HZ * (burst % IDENTITIES); }
// The mark played into both sinks at once before the bursts, which lines the two
// recordings up (each recorder starts when the sound server gets to it).
constexpr double SYNC_HZ = 2400.0;
constexpr int SYNC = MARK_IDENTITY;
// The identity a measured frequency stands for, SYNC, or -1.
int identity_of(double frequency) {
  if (std::abs(frequency - SYNC_HZ) < 150.0) return SYNC;
  const double step = (frequency - BURST_BASE_HZ) / BURST_STEP_HZ;
  const long nearest = std::lround(step);
  if (nearest < 0 || nearest >= IDENTITIES || std::abs(step - static_cast<double>(nearest)) > 0.45) return -1;
  return static_cast<int>(nearest);
}

// Stretches of 2 ms in the steady part of a heard burst (from 30 to 70 ms after its
// onset: past the talker's gain control settling on the new sound, and before the
// core's time stretching may have shortened it) whose level fell below a fifth of the
// burst's own there: what a listener hears as a break in the tone.
int dropouts_in(const std::vector<std::int16_t>& samples, std::size_t at) {
  constexpr std::size_t window = 96;
  std::vector<double> levels;
  for (std::size_t start = at + 1440; start + window <= std::min(samples.size(), at + 3360); start += window) {
    levels.push_back(corvanta::voice::testing::rms(
        {samples.begin() + static_cast<long>(start), samples.begin() + static_cast<long>(start + window)}));
  }
  if (levels.empty()) return 0;
  std::vector<double> sorted = levels;
  std::sort(sorted.begin(), sorted.end());
  const double floor = sorted[sorted.size() / 2] * 0.2;
  int runs = 0;
  bool low_before = false;
  for (double level : levels) {
    const bool low = level < floor;
    if (low && !low_before) ++runs;
    low_before = low;
  }
  return runs;
}

}  // namespace

std::vector<std::int16_t> burst_signal(int bursts) {
  std::vector<std::int16_t> signal(static_cast<std::size_t>(BURST_RATE) * static_cast<std::size_t>(bursts + 2));
  for (int b = 0; b < bursts; ++b) {
    auto burst = corvanta::voice::testing::tone(burst_frequency(b), BURST_RATE, BURST_SAMPLES, 0.4);
    std::copy(burst.begin(), burst.end(), signal.begin() + static_cast<long>(BURST_RATE) * (b + 1) - BURST_RATE / 2);
  }
  return signal;
}

std::vector<std::int16_t> mark_signal() { return corvanta::voice::testing::tone(SYNC_HZ, BURST_RATE, 1920, 0.4); }

void write_wav(const fs::path& path, const std::vector<std::int16_t>& samples) {
  const auto file = corvanta::testing::support::pcm16_wav(samples, 1, BURST_RATE);
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
}

std::vector<std::int16_t> read_mono(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<std::int16_t> samples;
  std::int16_t s = 0;
  while (in.read(reinterpret_cast<char*>(&s), 2)) samples.push_back(s);
  return samples;
}

// The onsets of a recording with the identity of the tone that starts at each (from 10
// to 90 ms: past its fade-in, and four 20 ms windows, so that one stretch the core
// filled in for a lost packet does not change it).
std::vector<Burst> bursts_in(const std::vector<std::int16_t>& samples) {
  std::vector<Burst> found;
  for (std::size_t at : onsets(samples)) {
    const std::size_t from = at + 480;
    const std::size_t to = std::min(samples.size(), from + 3840);
    if (to <= from) continue;
    const double hz = corvanta::voice::testing::dominant_frequency(
        {samples.begin() + static_cast<long>(from), samples.begin() + static_cast<long>(to)}, 48000);
    found.push_back({static_cast<long long>(at), identity_of(hz), dropouts_in(samples, at)});
  }
  return found;
}

double percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0.0;
  std::sort(values.begin(), values.end());
  const auto index = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
  return values[std::min(index, values.size() - 1)];
}

// Each burst said is matched with the first onset heard after it that carries its
// identity and was not matched yet, before the same identity is said again; what finds
// none is lost. The delay is never capped.
Direction match(const std::vector<Burst>& said, const std::vector<Burst>& heard) {
  Direction result;
  result.sent = said.size();
  std::vector<bool> used(heard.size(), false);
  std::vector<bool> matched(said.size(), false);
  for (std::size_t i = 0; i < said.size(); ++i) {
    long long until = std::numeric_limits<long long>::max();
    for (std::size_t j = i + 1; j < said.size(); ++j) {
      if (said[j].identity == said[i].identity) {
        until = said[j].at;
        break;
      }
    }
    for (std::size_t k = 0; k < heard.size(); ++k) {
      if (used[k] || heard[k].at < said[i].at || heard[k].at >= until || heard[k].identity != said[i].identity)
        continue;
      used[k] = true;
      matched[i] = true;
      ++result.received;
      result.delays_ms.push_back(static_cast<double>(heard[k].at - said[i].at) / 48.0);
      result.said_at_s.push_back(static_cast<double>(said[i].at) / 48000.0);
      result.dropouts += heard[k].dropouts;
      break;
    }
  }
  for (bool u : used) result.unknown += u ? 0 : 1;
  // A burst not heard whose second (until the next is said) holds an onset that no
  // burst claimed was most likely heard with its tone misread (a stretch the core filled
  // in spoils a window of it): still lost here, but told apart.
  for (std::size_t i = 0; i < said.size(); ++i) {
    if (matched[i]) continue;
    const long long next = i + 1 < said.size() ? said[i + 1].at : std::numeric_limits<long long>::max();
    for (std::size_t k = 0; k < heard.size(); ++k) {
      if (used[k] || heard[k].at < said[i].at || heard[k].at >= next) continue;
      used[k] = true;
      ++result.unread;
      break;
    }
  }
  return result;
}

std::optional<long long> take_mark(std::vector<Burst>& found) {
  std::optional<long long> sync;
  std::vector<Burst> rest;
  for (const Burst& b : found) {
    if (b.identity == SYNC) {
      if (!sync) sync = b.at;
    } else if (sync) {
      rest.push_back(b);
    }
  }
  found = std::move(rest);
  return sync;
}

}  // namespace corvanta::voice::bench
