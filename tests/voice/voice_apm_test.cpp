// The audio processing module of the LiveKit core: fed the far-end reference and a
// capture that holds that reference's echo (delayed) plus a near-end talker, it removes
// most of the echo and keeps the talker.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <numbers>
#include <vector>

#include "client/voice/ffi_client.hpp"
#include "client/voice/livekit_audio.hpp"
#include "tests/voice/voice_test_support.hpp"

namespace corvanta::voice {
namespace {

constexpr int rate = 48000;
constexpr int frame = 480;  // 10 ms
constexpr int echo_delay_ms = 60;
constexpr double seconds = 12.0;
constexpr double talker_from = 10.0;  // far end alone before, both talk after
constexpr double talker_hz = 1000.0;

// Something like a voice: a gliding harmonic series under a syllable envelope.
std::vector<double> far_end_voice(std::size_t count) {
  std::vector<double> out(count);
  double phase = 0.0;
  for (std::size_t i = 0; i < count; ++i) {
    const double t = static_cast<double>(i) / rate;
    const double f0 = 140.0 + 25.0 * std::sin(2 * std::numbers::pi * 0.4 * t);
    phase += 2 * std::numbers::pi * f0 / rate;
    double v = 0.0;
    for (int k = 1; k <= 18; ++k) v += std::sin(k * phase) / k;
    const double envelope = 0.55 - 0.45 * std::cos(2 * std::numbers::pi * 3.0 * t);
    out[i] = 0.18 * envelope * v;
  }
  return out;
}

std::int16_t to_sample(double v) { return static_cast<std::int16_t>(std::lround(std::clamp(v, -1.0, 1.0) * 32767.0)); }

double energy(const std::vector<std::int16_t>& s, double from, double to) {
  double sum = 0.0;
  for (auto i = static_cast<std::size_t>(from * rate); i < static_cast<std::size_t>(to * rate) && i < s.size(); ++i) {
    sum += static_cast<double>(s[i]) * s[i];
  }
  return sum;
}

// Power of one frequency (Goertzel) over a stretch.
double tone_power(const std::vector<std::int16_t>& s, double hz, double from, double to) {
  const double w = 2 * std::numbers::pi * hz / rate;
  double s1 = 0.0;
  double s2 = 0.0;
  for (auto i = static_cast<std::size_t>(from * rate); i < static_cast<std::size_t>(to * rate) && i < s.size(); ++i) {
    const double s0 = s[i] + 2 * std::cos(w) * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  return s1 * s1 + s2 * s2 - 2 * std::cos(w) * s1 * s2;
}

struct Measured {
  double erle_db = 0.0;         // echo only: capture energy over output energy
  double talker_kept_db = 0.0;  // double talk: the talker's tone in the output against the capture
  std::string error;
};

Measured run_module(bool echo_cancellation, bool gain_control) {
  Measured run;
  auto module = AudioProcessingModule::create(echo_cancellation, true, true, gain_control);
  if (!module) {
    run.error = module.error();
    return run;
  }
  const auto count = static_cast<std::size_t>(seconds * rate);
  const auto far = far_end_voice(count);
  const auto delay = static_cast<std::size_t>(echo_delay_ms * rate / 1000);
  std::vector<std::int16_t> reference(count);
  std::vector<std::int16_t> captured(count);
  for (std::size_t i = 0; i < count; ++i) {
    reference[i] = to_sample(far[i]);
    double echo = i >= delay ? 0.5 * far[i - delay] : 0.0;
    if (i >= delay + 240) echo += 0.15 * far[i - delay - 240];  // a wall 5 ms further away
    const double t = static_cast<double>(i) / rate;
    const double talker = t >= talker_from ? 0.08 * std::sin(2 * std::numbers::pi * talker_hz * t) : 0.0;
    captured[i] = to_sample(echo + talker);
  }
  std::vector<std::int16_t> output;
  output.reserve(count);
  for (std::size_t start = 0; start + frame <= count; start += frame) {
    auto far_frame = AudioFrame::from_samples(
        {reference.begin() + static_cast<long>(start), reference.begin() + static_cast<long>(start + frame)}, rate, 1);
    auto near_frame = AudioFrame::from_samples(
        {captured.begin() + static_cast<long>(start), captured.begin() + static_cast<long>(start + frame)}, rate, 1);
    auto reversed = module.value().process_reverse_stream(far_frame);
    auto delayed = module.value().set_stream_delay_ms(echo_delay_ms);
    auto processed = module.value().process_stream(near_frame);
    if (!reversed || !delayed || !processed) {
      run.error = reversed.error() + delayed.error() + processed.error();
      return run;
    }
    EXPECT_EQ(far_frame.samples(), std::vector<std::int16_t>(reference.begin() + static_cast<long>(start),
                                                             reference.begin() + static_cast<long>(start + frame)))
        << "the reference frame is left as it was";
    output.insert(output.end(), near_frame.samples().begin(), near_frame.samples().end());
  }
  run.erle_db = 10 * std::log10(energy(captured, 7.0, talker_from) / std::max(1.0, energy(output, 7.0, talker_from)));
  run.talker_kept_db = 10 * std::log10(std::max(1.0, tone_power(output, talker_hz, 10.5, seconds)) /
                                       tone_power(captured, talker_hz, 10.5, seconds));
  return run;
}

TEST(AudioProcessingModuleTest, RemovesMostOfTheEchoAndKeepsTheTalker) {
  ASSERT_NE(FfiClient::shared(), nullptr) << FfiClient::unavailable_reason();
  // Gain control raises what is left after cancellation, so the echo loss is measured
  // without it; the control has noise suppression and the high-pass filter only.
  const Measured cancelling = run_module(true, false);
  const Measured control = run_module(false, false);
  const Measured all = run_module(true, true);
  const Measured all_but_cancellation = run_module(false, true);
  ASSERT_TRUE(all.error.empty()) << all.error;
  std::printf("all four on: output against capture %.1f dB in echo only (%.1f dB without cancellation)\n", all.erle_db,
              all_but_cancellation.erle_db);
  ASSERT_TRUE(cancelling.error.empty()) << cancelling.error;
  ASSERT_TRUE(control.error.empty()) << control.error;
  std::printf("ERLE with echo cancellation: %.1f dB (without: %.1f dB); talker in double talk: %.1f dB\n",
              cancelling.erle_db, control.erle_db, cancelling.talker_kept_db);
  EXPECT_GT(cancelling.erle_db, 12.0);
  EXPECT_GT(cancelling.erle_db, control.erle_db + 8.0);
  EXPECT_GT(cancelling.talker_kept_db, -10.0);
  EXPECT_GT(all.erle_db, all_but_cancellation.erle_db + 5.0) << "as the client runs it, with gain control";
}

TEST(AudioProcessingModuleTest, AFrameOfTheWrongLengthIsAnErrorNotACrash) {
  ASSERT_NE(FfiClient::shared(), nullptr) << FfiClient::unavailable_reason();
  auto module = AudioProcessingModule::create(true, true, true, true);
  ASSERT_TRUE(module) << module.error();
  auto odd = AudioFrame::from_samples(std::vector<std::int16_t>(333, 100), rate, 1);
  EXPECT_FALSE(module.value().process_stream(odd));
  EXPECT_FALSE(module.value().process_reverse_stream(odd));
  auto short_rate = AudioFrame::from_samples(std::vector<std::int16_t>(480, 100), 44100, 1);
  EXPECT_FALSE(module.value().process_stream(short_rate));
  auto twenty_ms = AudioFrame::silence(rate, 1, 960);
  EXPECT_FALSE(module.value().process_stream(twenty_ms));
  auto good = AudioFrame::silence(rate, 1, frame);
  EXPECT_TRUE(module.value().process_stream(good)) << "the module still works";
  EXPECT_TRUE(module.value().process_reverse_stream(good));
}

}  // namespace
}  // namespace corvanta::voice
