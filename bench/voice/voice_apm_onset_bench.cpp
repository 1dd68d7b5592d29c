// How much later a word's first sound leaves the audio processing module than it went
// in, with echo cancellation on and off, on the module alone (no devices, no network):
// bursts after silence through 10 ms frames, their onsets found as the call benchmark
// finds them (a 2 ms window past an RMS of 1000), and the lag of their steady part
// (tone bursts as the call benchmark plays them, and noise bursts, whose lag is
// unambiguous). The far end is silent, given to the module as silent frames (what the
// player feeds while nobody talks) with several stream delays, or not at all (the
// canceller then never starts: a comparison, not a way to run).
//   build/bench/voice_apm_onset_bench
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "bench/voice/burst_timing.hpp"
#include "client/voice/ffi_client.hpp"
#include "client/voice/livekit_audio.hpp"
#include "tests/voice/voice_test_support.hpp"

using corvanta::voice::AudioFrame;
using corvanta::voice::AudioProcessingModule;
using corvanta::voice::bench::onsets;

namespace {

constexpr int RATE = 48000;
constexpr std::size_t FRAME = 480;
constexpr int BURSTS = 16;
constexpr std::size_t LEAD = 2 * RATE;    // silence before the first burst
constexpr std::size_t PERIOD = RATE;      // one burst a second
constexpr std::size_t BURST = RATE / 10;  // 100 ms

enum class Burst { tone, noise };

// White noise, the same every run: a tone matches itself a period later, noise only
// where it lines up.
std::vector<std::int16_t> noise(std::size_t count, unsigned seed) {
  std::vector<std::int16_t> samples(count);
  std::uint32_t state = seed * 2654435761u + 1u;
  for (auto& sample : samples) {
    state = state * 1664525u + 1013904223u;
    sample = static_cast<std::int16_t>(static_cast<std::int32_t>(state >> 16) - 32768) / 3;
  }
  return samples;
}

std::vector<std::int16_t> said(Burst kind) {
  std::vector<std::int16_t> samples(LEAD + BURSTS * PERIOD);
  for (int b = 0; b < BURSTS; ++b) {
    // Each burst starts at another phase of the 10 ms frames.
    const std::size_t at = LEAD + static_cast<std::size_t>(b) * PERIOD + static_cast<std::size_t>(b) * 37 % FRAME;
    const auto burst = kind == Burst::tone ? corvanta::voice::testing::tone(350.0 + 60.0 * b, RATE, BURST, 0.4)
                                           : noise(BURST, static_cast<unsigned>(b));
    std::copy(burst.begin(), burst.end(), samples.begin() + static_cast<long>(at));
  }
  return samples;
}

// How far `out` lags `in` over the steady part of the burst that starts at `at` (30 to
// 70 ms in): the lag, in samples, up to 30 ms, at which they match best.
std::size_t steady_lag(const std::vector<std::int16_t>& in, const std::vector<std::int16_t>& out, std::size_t at) {
  const std::size_t from = at + RATE * 30 / 1000;
  const std::size_t to = at + RATE * 70 / 1000;
  std::size_t best_lag = 0;
  double best = -1e300;
  for (std::size_t lag = 0; lag <= RATE * 30 / 1000; ++lag) {
    double sum = 0.0;
    for (std::size_t i = from; i < to; ++i) sum += static_cast<double>(in[i]) * static_cast<double>(out[i + lag]);
    if (sum > best) {
      best = sum;
      best_lag = lag;
    }
  }
  return best_lag;
}

enum class FarEnd { silent_frames, nothing };

void measure(Burst kind, bool echo_cancellation, FarEnd far_end, int stream_delay_ms) {
  auto module = AudioProcessingModule::create(echo_cancellation, true, true, true);
  if (!module) {
    std::printf("no module: %s\n", module.error().c_str());
    return;
  }
  const auto in = said(kind);
  std::vector<std::int16_t> out(in.size());
  const std::vector<std::int16_t> silence(FRAME);
  for (std::size_t start = 0; start + FRAME <= in.size(); start += FRAME) {
    if (echo_cancellation && far_end == FarEnd::silent_frames) {
      (void)module.value().process_reverse_stream(AudioFrame::from_samples(silence, RATE, 1));
    }
    auto frame = AudioFrame::from_samples(
        std::vector<std::int16_t>(in.begin() + static_cast<long>(start), in.begin() + static_cast<long>(start + FRAME)),
        RATE, 1);
    (void)module.value().set_stream_delay_ms(stream_delay_ms);
    (void)module.value().process_stream(frame);
    std::copy(frame.samples().begin(), frame.samples().end(), out.begin() + static_cast<long>(start));
  }
  const auto before = onsets(in);
  const auto after = onsets(out);
  std::vector<double> later;
  std::vector<double> lags;
  for (std::size_t at : before) {
    const auto heard = std::lower_bound(after.begin(), after.end(), at);
    if (heard != after.end() && *heard < at + PERIOD / 2)
      later.push_back(static_cast<double>(*heard - at) * 1000.0 / RATE);
    lags.push_back(static_cast<double>(steady_lag(in, out, at)) * 1000.0 / RATE);
  }
  std::sort(later.begin(), later.end());
  std::sort(lags.begin(), lags.end());
  const char* far = !echo_cancellation ? "-" : far_end == FarEnd::silent_frames ? "silent frames" : "nothing";
  if (later.empty()) {
    std::printf("%s: echo cancellation %-3s far end %-13s stream delay %3d ms: no onset came through\n",
                kind == Burst::tone ? "tones" : "noise", echo_cancellation ? "on" : "off", far, stream_delay_ms);
    return;
  }
  std::printf(
      "%s: echo cancellation %-3s far end %-13s stream delay %3d ms: %zu of %zu onsets, later by median %.1f ms "
      "(min %.1f, max %.1f)",
      kind == Burst::tone ? "tones" : "noise", echo_cancellation ? "on" : "off", far, stream_delay_ms, later.size(),
      before.size(), later[later.size() / 2], later.front(), later.back());
  // A tone's lag is only known to within its period.
  if (kind == Burst::noise) std::printf("; the steady part lags by %.2f ms", lags[lags.size() / 2]);
  std::printf("\n");
}

}  // namespace

int main() {
  if (corvanta::voice::FfiClient::shared() == nullptr) {
    std::printf("LiveKit client core unavailable\n");
    return 1;
  }
  for (const Burst kind : {Burst::tone, Burst::noise}) {
    measure(kind, false, FarEnd::nothing, 0);
    for (const int delay : {0, 20, 40, 100}) measure(kind, true, FarEnd::silent_frames, delay);
    measure(kind, true, FarEnd::nothing, 20);
  }
  return 0;
}
