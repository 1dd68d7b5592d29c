// The mixer backend, rendered offline through the manual device, plus the paced null
// device and the capture file.

#include <gtest/gtest.h>
#include <sndfile.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <future>
#include <numbers>
#include <random>
#include <thread>
#include <vector>

#include "client/audio/mixer/mixer.hpp"
#include "client/audio/mixer/pcm_decoder.hpp"
#include "sound_bytes.hpp"
#include "tests/support/environment.hpp"

namespace corvanta::audio {
namespace {

using testing::constant;
using testing::ogg_bytes;
using testing::ramp;
using testing::sine;
using testing::wav_bytes;
using testing::WavEncoding;

constexpr float STEP = 1.0f / 16384.0f;  // ramp steps: exact in float, far below the limiter's knee

class MixerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    OutputConfig config;
    config.device = OutputConfig::Device::manual;
    ASSERT_TRUE(mixer().initialise(config).ok());
  }
  void TearDown() override { mixer().shutdown(); }

  static Mixer& mixer() { return Mixer::instance(); }

  std::shared_ptr<Stream> make(const Bytes& bytes) {
    MixerStatus status;
    auto stream = mixer().create_stream(bytes, &status);
    EXPECT_TRUE(status.ok()) << status.text;
    return stream;
  }

  // Renders `frames` stereo frames in device periods of `period` frames.
  std::vector<float> render(std::size_t frames, std::size_t period = 480) {
    std::vector<float> out(frames * 2);
    for (std::size_t at = 0; at < frames; at += period) {
      mixer().render(out.data() + at * 2, std::min(period, frames - at));
    }
    return out;
  }

  static float left(const std::vector<float>& out, std::size_t frame) { return out[frame * 2]; }
  static float right(const std::vector<float>& out, std::size_t frame) { return out[frame * 2 + 1]; }
};

// ---- Decoding -----------------------------------------------------------------------

TEST_F(MixerTest, DecodesWavAndOggFromMemory) {
  struct Case {
    const char* name;
    Bytes bytes;
    int rate;
    std::size_t frames;  // at the output rate
  };
  auto mono = sine(440, 0.25, 48000, 1);
  auto stereo = sine(1000, 0.2, 44100, 2);
  const Case cases[] = {
      {"float WAV mono", wav_bytes(mono), 48000, mono.frames()},
      {"16-bit WAV stereo 44.1 kHz", wav_bytes(stereo, WavEncoding::pcm16), 44100, 9600},
      {"Ogg Vorbis mono", ogg_bytes(mono), 48000, mono.frames()},
      {"Ogg Vorbis stereo 44.1 kHz", ogg_bytes(stereo), 44100, 9600},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto stream = make(c.bytes);
    ASSERT_TRUE(stream);
    EXPECT_EQ(stream->default_rate(), static_cast<float>(c.rate));
    EXPECT_EQ(stream->rate(), static_cast<float>(c.rate));
    EXPECT_EQ(stream->length_frames(), c.frames);
    EXPECT_FALSE(stream->is_playing());
    EXPECT_NE(stream->channel(), 0u);
  }
  // Decoded samples match the source (48 kHz needs no conversion, so frames line up).
  auto stream = make(ogg_bytes(mono));
  stream->play();
  auto out = render(mono.frames());
  float worst = 0;
  for (std::size_t i = 0; i < mono.frames(); ++i) worst = std::max(worst, std::fabs(left(out, i) - mono.values[i]));
  EXPECT_LT(worst, 0.05f);
}

TEST_F(MixerTest, RefusesWhatIsNotASound) {
  auto good = *wav_bytes(constant(100, 0.1f));
  std::vector<std::uint8_t> truncated(good.begin(), good.begin() + 30);
  std::vector<std::uint8_t> bad_ogg = {'O', 'g', 'g', 'S', 0, 2, 0, 0, 1, 2, 3};
  std::vector<std::uint8_t> text(200, 'x');
  auto absurd_rate = *wav_bytes(constant(100, 0.1f, 1, 1000000000));
  auto tiny_rate = *wav_bytes(constant(100, 0.1f, 1, 10));
  const std::vector<std::vector<std::uint8_t>> cases = {{}, truncated, bad_ogg, text, absurd_rate, tiny_rate};
  for (const auto& bytes : cases) {
    MixerStatus status;
    auto stream = mixer().create_stream(std::make_shared<const std::vector<std::uint8_t>>(bytes), &status);
    EXPECT_FALSE(stream);
    EXPECT_EQ(status.code, MixerError::bad_format) << bytes.size();
    EXPECT_FALSE(status.text.empty());
  }
  MixerStatus status;
  EXPECT_FALSE(mixer().create_stream(nullptr, &status));
  EXPECT_EQ(status.code, MixerError::bad_format);
}

TEST_F(MixerTest, StreamsShareTheBytesWithoutCopying) {
  auto bytes = wav_bytes(constant(100, 0.1f));
  auto first = make(bytes);
  auto second = make(bytes);
  EXPECT_GT(bytes.use_count(), 2);  // both streams hold the very buffer
  EXPECT_NE(first->channel(), second->channel());
}

// A long file plays from its first seconds while the rest is decoded behind it, and the
// result is the same as from a file decoded in full first.
TEST_F(MixerTest, LongSoundsPlayWhileTheyAreDecoded) {
  auto source = sine(330, 12.0, 44100, 2, 0.3f);
  for (std::size_t i = 0; i < source.values.size(); ++i) source.values[i] *= static_cast<float>(i % 44100) / 44100.0f;
  auto bytes = ogg_bytes(source, 0.1f);
  auto same_bytes = std::make_shared<const std::vector<std::uint8_t>>(*bytes);  // decoded separately
  constexpr std::size_t LENGTH = 576000;                                        // 12 s at 48 kHz
  auto wait_for = [](const std::function<bool()>& done) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return done();
  };
  // Played as it is decoded, never running ahead of the decoder.
  auto streaming = make(bytes);
  EXPECT_EQ(streaming->length_frames(), LENGTH);
  EXPECT_GE(streaming->decoded_frames(), std::min<std::uint64_t>(LENGTH, 3 * 48000));
  streaming->play();
  std::vector<float> heard;
  while (streaming->is_playing() && heard.size() < LENGTH * 2 + 4800) {
    std::uint64_t next = std::min<std::uint64_t>(LENGTH, heard.size() / 2 + 480);
    ASSERT_TRUE(wait_for([&] { return streaming->decoded_frames() >= next; }));
    auto block = render(480);
    heard.insert(heard.end(), block.begin(), block.end());
  }
  // Decoded in full before it plays.
  auto whole = make(same_bytes);
  ASSERT_TRUE(wait_for([&] { return whole->decoded_frames() == LENGTH; }));
  EXPECT_EQ(whole->length_frames(), LENGTH);
  whole->play();
  auto reference = render(heard.size() / 2);
  ASSERT_EQ(heard.size(), reference.size());
  EXPECT_GE(heard.size(), LENGTH * 2);
  for (std::size_t i = 0; i < reference.size(); ++i) ASSERT_EQ(heard[i], reference[i]) << i;
  EXPECT_FALSE(whole->is_playing());
}

TEST_F(MixerTest, SoundsLongerThanTheWindowStreamPassAfterPassWithinTheBudget) {
  // 21 s, every frame of a 9973-frame cycle distinct: any frame lost, doubled or out of
  // place shows. Two streams of it, each with its own window.
  constexpr std::size_t LENGTH = 21 * 48000;
  testing::Samples samples;
  for (std::size_t i = 0; i < LENGTH; ++i) samples.values.push_back(static_cast<float>(i % 9973 + 1) * STEP);
  auto bytes = wav_bytes(samples);
  const std::uint64_t held_before = DecodedBudget::held();
  auto stream = make(bytes);
  auto other = make(bytes);
  EXPECT_EQ(stream->length_frames(), LENGTH);
  // Only the windows are held decoded, not the sound.
  EXPECT_LE(DecodedBudget::held() - held_before, 2 * WINDOW_SECONDS * 48000 * sizeof(float));
  stream->set_loop(true);
  stream->play();
  auto wait_for_decoded = [&](std::uint64_t frames) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (stream->decoded_frames() < frames && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  };
  // Two passes and a bit, never running ahead of the decoder.
  std::vector<float> heard;
  for (std::size_t at = 0; at < 2 * LENGTH + 9600; at += 480) {
    wait_for_decoded(at % LENGTH + 480);
    auto block = render(480);
    heard.insert(heard.end(), block.begin(), block.end());
  }
  for (std::size_t i = 0; i < heard.size() / 2; ++i) {
    ASSERT_FLOAT_EQ(left(heard, i), static_cast<float>(i % LENGTH % 9973 + 1) * STEP) << i;
  }
  // A stop rewinds: the decoder starts the sound again, and it plays from its start.
  stream->stop();
  render(STOP_FADE_FRAMES);
  stream->play();
  std::vector<float> again;
  for (std::size_t at = 0; at < 9600; at += 480) {
    wait_for_decoded(at + 480);
    auto block = render(480);
    again.insert(again.end(), block.begin(), block.end());
  }
  for (std::size_t i = 0; i < again.size() / 2; ++i) ASSERT_FLOAT_EQ(left(again, i), (i % 9973 + 1) * STEP) << i;
}

// ---- Attributes ---------------------------------------------------------------------

TEST_F(MixerTest, PanAndVolumeFollowALinearBalance) {
  struct Case {
    int channels;
    float pan, volume, expect_left, expect_right;
  };
  const Case cases[] = {
      {1, 0.0f, 1.0f, 0.5f, 0.5f},   {1, -1.0f, 1.0f, 0.5f, 0.0f},    {1, 1.0f, 1.0f, 0.0f, 0.5f},
      {1, 0.5f, 1.0f, 0.25f, 0.5f},  {1, -0.5f, 0.5f, 0.25f, 0.125f}, {1, 0.0f, 0.0f, 0.0f, 0.0f},
      {2, 0.0f, 0.5f, 0.25f, 0.25f}, {2, -1.0f, 1.0f, 0.5f, 0.0f},    {1, -3.0f, 2.0f, 0.5f, 0.0f},  // bounded
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.channels << " ch pan " << c.pan << " vol " << c.volume);
    auto stream = make(wav_bytes(constant(1000, 0.5f, c.channels)));
    EXPECT_TRUE(stream->set_pan(c.pan));
    EXPECT_TRUE(stream->set_volume(c.volume));
    EXPECT_EQ(stream->pan(), std::clamp(c.pan, -1.0f, 1.0f));
    EXPECT_EQ(stream->volume(), std::clamp(c.volume, 0.0f, 1.0f));
    stream->play();
    auto out = render(100);
    EXPECT_FLOAT_EQ(left(out, 50), c.expect_left);
    EXPECT_FLOAT_EQ(right(out, 50), c.expect_right);
    stream->stop();
    render(STOP_FADE_FRAMES);  // the stop's fade-out
  }
  auto stream = make(wav_bytes(constant(10, 0.5f)));
  EXPECT_FALSE(stream->set_volume(std::nanf("")));
  EXPECT_FALSE(stream->set_pan(std::nanf("")));
}

// A volume written at once (the last step of a short fade, a bus set without a ramp) is
// heard from the next block on as a glide of at most 5 ms, never as a step: a step of
// the gain is a click.
TEST_F(MixerTest, VolumeChangesGlideFromTheNextBlockWithinTheStopFade) {
  auto stream = make(wav_bytes(constant(2000, 0.5f)));
  stream->play();
  auto before = render(480);
  stream->set_volume(0.25f);
  auto after = render(480);
  EXPECT_FLOAT_EQ(left(before, 479), 0.5f);
  EXPECT_LT(left(after, 0), 0.5f);
  EXPECT_GT(left(after, 0), 0.49f);
  for (std::size_t i = 1; i < 480; ++i) {
    ASSERT_LE(left(after, i - 1) - left(after, i), 0.5f / STOP_FADE_FRAMES + 1e-6f) << "frame " << i;
  }
  for (std::size_t i = STOP_FADE_FRAMES; i < 480; ++i) ASSERT_FLOAT_EQ(left(after, i), 0.125f) << "frame " << i;
}

// Counts upward zero crossings of the left channel over [from, to) to estimate a frequency.
double frequency(const std::vector<float>& out, std::size_t from, std::size_t to, int rate = 48000) {
  int crossings = 0;
  for (std::size_t i = from + 1; i < to; ++i) {
    if (out[(i - 1) * 2] < 0 && out[i * 2] >= 0) ++crossings;
  }
  return crossings * static_cast<double>(rate) / static_cast<double>(to - from);
}

std::size_t audible_frames(const std::vector<float>& out) {
  std::size_t last = 0;
  for (std::size_t i = 0; i < out.size() / 2; ++i) {
    if (std::fabs(out[i * 2]) > 1e-3f) last = i + 1;
  }
  return last;
}

TEST_F(MixerTest, ConvertsRatesAndPitchesByRate) {
  struct Case {
    int file_rate;
    float play_rate;  // 0: the file's own
    double expect_hz;
    double expect_seconds;
  };
  // A 1 kHz tone of half a second, played at its own rate and pitched.
  const Case cases[] = {
      {48000, 0, 1000, 0.5},      {44100, 0, 1000, 0.5},    {22050, 0, 1000, 0.5},
      {48000, 96000, 2000, 0.25}, {44100, 22050, 500, 1.0}, {44100, 66150, 1500, 1.0 / 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.file_rate << " Hz file at " << c.play_rate);
    auto stream = make(wav_bytes(sine(1000, 0.5, c.file_rate)));
    if (c.play_rate != 0) {
      EXPECT_TRUE(stream->set_rate(c.play_rate));
      EXPECT_EQ(stream->rate(), c.play_rate);
    }
    EXPECT_EQ(stream->default_rate(), static_cast<float>(c.file_rate));
    stream->play();
    auto out = render(60000);
    double seconds = static_cast<double>(audible_frames(out)) / 48000;
    EXPECT_NEAR(seconds, c.expect_seconds, 0.003);
    auto middle = static_cast<std::size_t>(c.expect_seconds * 48000 / 2);
    EXPECT_NEAR(frequency(out, middle - 4800, middle + 4800), c.expect_hz, 15);
    EXPECT_FALSE(stream->is_playing());
  }
}

TEST_F(MixerTest, RateChangesWhilePlaying) {
  auto stream = make(wav_bytes(sine(1000, 0.01, 48000)));  // ten whole cycles: loops seamlessly
  stream->set_loop(true);
  stream->play();
  auto own = render(9600);
  EXPECT_TRUE(stream->set_rate(96000));
  auto doubled = render(9600);
  EXPECT_TRUE(stream->set_rate(0));  // back to the file's own rate
  EXPECT_EQ(stream->rate(), 48000.0f);
  auto restored = render(9600);
  EXPECT_NEAR(frequency(own, 0, 9600), 1000, 10);
  EXPECT_NEAR(frequency(doubled, 480, 9600), 2000, 15);
  EXPECT_NEAR(frequency(restored, 480, 9600), 1000, 10);
  EXPECT_FALSE(stream->set_rate(-5));
  EXPECT_FALSE(stream->set_rate(std::nanf("")));
}

// ---- Play, pause, stop, loop --------------------------------------------------------

TEST_F(MixerTest, PauseKeepsThePlaceAndStopRewinds) {
  auto stream = make(wav_bytes(ramp(4000, STEP)));
  stream->play();
  auto first = render(300, 100);
  EXPECT_FLOAT_EQ(left(first, 299), 300 * STEP);
  EXPECT_TRUE(stream->pause());
  EXPECT_FALSE(stream->is_playing());
  auto paused = render(200, 100);
  EXPECT_EQ(audible_frames(paused), 0u);
  EXPECT_EQ(stream->position_frames(), 300u);
  EXPECT_TRUE(stream->play());
  auto resumed = render(100);
  EXPECT_FLOAT_EQ(left(resumed, 0), 301 * STEP);  // the very next frame, no restart
  EXPECT_TRUE(stream->stop());
  EXPECT_FALSE(stream->is_playing());
  auto stopped = render(STOP_FADE_FRAMES + 100);
  // Faded out rather than cut, then silent.
  EXPECT_GT(audible_frames(stopped), static_cast<std::size_t>(STOP_FADE_FRAMES / 2));
  EXPECT_LE(audible_frames(stopped), static_cast<std::size_t>(STOP_FADE_FRAMES));
  stream->play();
  auto restarted = render(100);
  EXPECT_FLOAT_EQ(left(restarted, 0), 1 * STEP);
  EXPECT_FALSE(make(wav_bytes(ramp(10, STEP)))->pause());  // nothing to pause
}

TEST_F(MixerTest, PlayingStateFollowsTheStream) {
  auto stream = make(wav_bytes(ramp(1000, STEP)));
  EXPECT_FALSE(stream->is_playing());
  stream->play();
  EXPECT_TRUE(stream->is_playing());
  render(500);
  EXPECT_TRUE(stream->is_playing());
  render(499);
  EXPECT_TRUE(stream->is_playing());
  render(1);  // the last frame: the stream has ended
  EXPECT_FALSE(stream->is_playing());
  EXPECT_EQ(stream->position_frames(), 0u);
  stream->play();  // an ended stream plays again from the start
  auto again = render(10);
  EXPECT_FLOAT_EQ(left(again, 0), STEP);
}

TEST_F(MixerTest, LoopsWithoutAGapAndClearingTheFlagEndsThePass) {
  auto stream = make(wav_bytes(ramp(100, STEP)));
  EXPECT_TRUE(stream->set_loop(true));
  EXPECT_TRUE(stream->looping());
  std::atomic<int> ends{0};
  stream->on_end([&] { ++ends; });
  stream->play();
  auto out = render(1030, 480);
  for (std::size_t i = 0; i < 1030; ++i) ASSERT_FLOAT_EQ(left(out, i), static_cast<float>(i % 100 + 1) * STEP) << i;
  EXPECT_EQ(ends.load(), 0);  // looping passes do not end the stream
  EXPECT_TRUE(stream->set_loop(false));
  auto rest = render(200);
  // The pass in progress (frames 30..99) finishes, then silence.
  EXPECT_FLOAT_EQ(left(rest, 69), 100 * STEP);
  EXPECT_EQ(audible_frames(rest), 70u);
  EXPECT_EQ(ends.load(), 1);
  EXPECT_FALSE(stream->is_playing());
}

TEST_F(MixerTest, ALoopedResampledStreamWrapsSmoothly) {
  // 441 frames of a 1 kHz tone at 44.1 kHz is exactly ten cycles: a seamless loop.
  auto stream = make(wav_bytes(sine(1000, 0.01, 44100)));
  stream->set_loop(true);
  stream->play();
  auto out = render(48000);
  EXPECT_NEAR(frequency(out, 1000, 47000), 1000, 5);
  float biggest_step = 0;
  for (std::size_t i = 1000; i < 47000; ++i)
    biggest_step = std::max(biggest_step, std::fabs(left(out, i) - left(out, i - 1)));
  // A sine of amplitude 0.5 moves at most 2*pi*1000/48000*0.5 = 0.065 per frame; a click would jump.
  EXPECT_LT(biggest_step, 0.075f);
}

// ---- Seams ------------------------------------------------------------------------

// The largest step between neighbouring frames of the left channel in [from, to).
float largest_step(const std::vector<float>& out, std::size_t from, std::size_t to) {
  float biggest = 0.0f;
  for (std::size_t i = std::max<std::size_t>(from, 1); i < to && i < out.size() / 2; ++i) {
    biggest = std::max(biggest, std::fabs(out[i * 2] - out[(i - 1) * 2]));
  }
  return biggest;
}

// Whole cycles of a cosine, `period` frames each: it starts where a cycle starts, at its
// peak, where a taper would show most; or the constant 0.5, where any dip shows.
testing::Samples looped_signal(bool cosine, int rate, std::size_t cycles) {
  constexpr std::size_t period = 100;
  testing::Samples samples;
  samples.rate = rate;
  for (std::size_t i = 0; i < cycles * period; ++i) {
    samples.values.push_back(
        cosine ? 0.5f * static_cast<float>(std::cos(2.0 * std::numbers::pi * static_cast<double>(i) / period)) : 0.5f);
  }
  return samples;
}

struct SeamCase {
  const char* name;
  int rate;
  bool cosine;
  float pitch;
};
const SeamCase SEAM_CASES[] = {
    {"44.1 kHz cosine", 44100, true, 1.0f},
    {"22.05 kHz cosine", 22050, true, 1.0f},
    {"44.1 kHz constant", 44100, false, 1.0f},
    {"22.05 kHz constant", 22050, false, 1.0f},
    {"48 kHz cosine", 48000, true, 1.0f},
    {"44.1 kHz cosine pitched up", 44100, true, 1.1f},
    {"22.05 kHz constant pitched down", 22050, false, 0.9f},
};

// Every seam in `seams` (output frames) joins no worse than the waveform itself moves: no
// step larger than its own largest (measured in `steady`), and a constant stays constant.
void expect_seamless(const std::vector<float>& out, const SeamCase& c, const std::vector<double>& seams,
                     std::size_t steady_from, std::size_t steady_to) {
  const float own = largest_step(out, steady_from, steady_to);
  for (double seam : seams) {
    const auto at = static_cast<std::size_t>(seam);
    SCOPED_TRACE("seam at frame " + std::to_string(at));
    EXPECT_LE(largest_step(out, at - 80, at + 80), own * 1.02f + 2e-4f);
    if (!c.cosine) {
      for (std::size_t i = at - 80; i < at + 80; ++i) ASSERT_NEAR(out[i * 2], 0.5f, 2e-3f) << i;
    }
  }
}

TEST_F(MixerTest, LoopsAtAnyRateAndPitchRunOnWithoutADipOrAStep) {
  for (const auto& c : SEAM_CASES) {
    SCOPED_TRACE(c.name);
    auto stream = make(wav_bytes(looped_signal(c.cosine, c.rate, 7)));
    stream->set_loop(true);
    if (c.pitch != 1.0f) stream->set_rate(static_cast<float>(c.rate) * c.pitch);
    stream->play();
    const double pass = static_cast<double>(stream->length_frames()) / c.pitch;
    auto out = render(static_cast<std::size_t>(4 * pass) + 200);
    expect_seamless(out, c, {pass, 2 * pass, 3 * pass}, static_cast<std::size_t>(pass + 100),
                    static_cast<std::size_t>(2 * pass - 100));
    stream->stop();
    render(STOP_FADE_FRAMES);
  }
}

TEST_F(MixerTest, AnIntroHandsOverToItsLoopAtAnyRateWithoutADip) {
  for (const auto& c : SEAM_CASES) {
    if (c.pitch != 1.0f) continue;
    SCOPED_TRACE(c.name);
    auto intro = make(wav_bytes(looped_signal(c.cosine, c.rate, 5)));
    auto loop = make(wav_bytes(looped_signal(c.cosine, c.rate, 7)));
    loop->set_loop(true);
    intro->on_end([&] { loop->play(); });
    intro->play();
    const auto intro_frames = static_cast<double>(intro->length_frames());
    const auto pass = static_cast<double>(loop->length_frames());
    auto out = render(static_cast<std::size_t>(intro_frames + 3 * pass) + 200);
    expect_seamless(out, c, {intro_frames, intro_frames + pass, intro_frames + 2 * pass},
                    static_cast<std::size_t>(intro_frames + 100), static_cast<std::size_t>(intro_frames + pass - 100));
    loop->stop();
    render(STOP_FADE_FRAMES);
  }
}

TEST_F(MixerTest, AStopFadesOutWithNoStepLargerThanTheTonesOwn) {
  // A full-scale 1 kHz tone: 48 frames a cycle, its peaks at frames 12 + 48k.
  const auto tone = wav_bytes(sine(1000, 0.5, 48000, 1, 1.0f));
  auto reference = make(tone);
  reference->play();
  const float own = largest_step(render(4800), 100, 4800);
  reference->stop();
  render(STOP_FADE_FRAMES);
  struct Case {
    const char* name;
    std::size_t stop_at;
  };
  const Case cases[] = {{"at a peak", 960 + 12},
                        {"at a zero crossing", 960},
                        {"between", 960 + 7},
                        {"at a trough, odd period", 1000 + 36 - 16}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto stream = make(tone);
    stream->play();
    auto before = render(c.stop_at, c.stop_at);
    stream->stop();
    auto after = render(1000);
    std::vector<float> joined(before.end() - 4, before.end());
    joined.insert(joined.end(), after.begin(), after.end());
    EXPECT_LE(largest_step(joined, 1, joined.size() / 2), own + 1e-5f);
    EXPECT_GT(std::fabs(left(after, 0)) + std::fabs(left(after, 1)), 0.0f);  // not cut: it fades
    EXPECT_LE(audible_frames(after), static_cast<std::size_t>(STOP_FADE_FRAMES));
  }
}

TEST_F(MixerTest, AStreamedLoopAtAnotherRateRunsOnWithoutADip) {
  // 21 s of whole cosine cycles at 44.1 kHz: streamed, its seams from the seam copies.
  const SeamCase c{"streamed 44.1 kHz cosine", 44100, true, 1.0f};
  auto stream = make(wav_bytes(looped_signal(true, 44100, 21 * 441)));
  stream->set_loop(true);
  stream->play();
  const auto pass = static_cast<double>(stream->length_frames());
  std::vector<float> out;
  for (std::size_t at = 0; at < static_cast<std::size_t>(2 * pass) + 9600; at += 480) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (stream->decoded_frames() < at % static_cast<std::size_t>(pass) + 480 &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    auto block = render(480);
    out.insert(out.end(), block.begin(), block.end());
  }
  expect_seamless(out, c, {pass, 2 * pass}, static_cast<std::size_t>(pass / 2),
                  static_cast<std::size_t>(pass / 2) + 4800);
}

// ---- End callbacks ------------------------------------------------------------------

TEST_F(MixerTest, AStreamStartedInTheEndCallbackFollowsAtTheNextSample) {
  struct Case {
    const char* name;
    std::size_t intro_frames;
    bool loop_made_first;  // the loop stream sits before the intro in the mixer's list
    std::size_t period;
  };
  const Case cases[] = {
      {"end mid-block, loop made after", 700, false, 480},
      {"end mid-block, loop made first", 700, true, 480},
      {"end on a block boundary", 960, false, 480},
      {"end on the last frame of a block, loop made first", 479, true, 480},
      {"odd device period", 1234, true, 333},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto intro_bytes = wav_bytes(ramp(c.intro_frames, STEP));
    auto loop_bytes = wav_bytes(ramp(500, -STEP, 1, 48000, 0.0f));  // negative: told apart from the intro
    std::shared_ptr<Stream> loop;
    std::shared_ptr<Stream> intro;
    if (c.loop_made_first) loop = make(loop_bytes);
    intro = make(intro_bytes);
    if (!c.loop_made_first) loop = make(loop_bytes);
    loop->set_loop(true);
    std::atomic<bool> ran{false};
    EXPECT_NE(intro->on_end([&] {
      loop->play();
      ran = true;
    }),
              0u);
    intro->play();
    auto out = render(c.intro_frames + 1200, c.period);
    ASSERT_TRUE(ran.load());
    for (std::size_t i = 0; i < c.intro_frames; ++i) {
      ASSERT_FLOAT_EQ(left(out, i), static_cast<float>(i + 1) * STEP) << i;
    }
    for (std::size_t i = c.intro_frames; i < c.intro_frames + 1200; ++i) {
      ASSERT_FLOAT_EQ(left(out, i), -static_cast<float>((i - c.intro_frames) % 500 + 1) * STEP) << i;
    }
    loop->stop();
    render(STOP_FADE_FRAMES);
  }
}

TEST_F(MixerTest, EndCallbacksRunOnceAndOnlyAtTheEnd) {
  auto stream = make(wav_bytes(ramp(300, STEP)));
  std::atomic<int> kept{0};
  std::atomic<int> removed{0};
  EXPECT_EQ(stream->on_end(nullptr), 0u);
  auto keep = stream->on_end([&] { ++kept; });
  auto drop = stream->on_end([&] { ++removed; });
  EXPECT_NE(keep, drop);
  EXPECT_TRUE(stream->remove_end(drop));
  EXPECT_FALSE(stream->remove_end(drop));
  stream->play();
  render(100);
  stream->stop();  // a stop is not an end
  render(100);
  EXPECT_EQ(kept.load(), 0);
  stream->play();
  render(1000);
  EXPECT_EQ(kept.load(), 1);
  stream->play();
  render(1000);
  EXPECT_EQ(kept.load(), 1);  // one-shot
  EXPECT_EQ(removed.load(), 0);
  EXPECT_FALSE(stream->remove_end(keep));  // already run
}

TEST_F(MixerTest, AnEndCallbackCanRestartItsOwnStream) {
  auto stream = make(wav_bytes(ramp(200, STEP)));
  int restarts = 0;
  std::function<void()> again = [&] {
    if (++restarts < 3) {
      stream->on_end(again);
      stream->play();
    }
  };
  stream->on_end(again);
  stream->play();
  auto out = render(800);
  for (std::size_t i = 0; i < 600; ++i) ASSERT_FLOAT_EQ(left(out, i), static_cast<float>(i % 200 + 1) * STEP) << i;
  EXPECT_EQ(audible_frames(out), 600u);
  EXPECT_EQ(restarts, 3);
}

TEST_F(MixerTest, AnEmptySoundEndsAtOnce) {
  auto stream = make(wav_bytes(ramp(0, STEP)));
  ASSERT_TRUE(stream);
  EXPECT_EQ(stream->length_frames(), 0u);
  std::atomic<int> ends{0};
  stream->on_end([&] { ++ends; });
  stream->set_loop(true);  // even looping: there is nothing to repeat
  stream->play();
  render(480);
  EXPECT_EQ(ends.load(), 1);
  EXPECT_FALSE(stream->is_playing());
}

// ---- Ownership ----------------------------------------------------------------------

TEST_F(MixerTest, ADroppedStreamPlaysOnToItsEndAndIsThenFreed) {
  auto bytes = wav_bytes(ramp(1000, STEP));
  std::weak_ptr<const std::vector<std::uint8_t>> watch = bytes;
  {
    auto stream = make(bytes);
    stream->play();
  }
  bytes.reset();
  auto out = render(600);
  EXPECT_FLOAT_EQ(left(out, 599), 600 * STEP);
  render(600);
  // Freed off the device thread, by the housekeeper.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!watch.expired() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_TRUE(watch.expired());
}

// ---- Output ---------------------------------------------------------------------------

TEST_F(MixerTest, TheMixBendsInsteadOfClipping) {
  auto a = make(wav_bytes(constant(1000, 0.8f)));
  auto b = make(wav_bytes(constant(1000, 0.8f)));
  auto quiet = make(wav_bytes(constant(1000, -0.7f)));
  a->play();
  b->play();
  auto loud = render(100);
  EXPECT_LE(left(loud, 50), 1.0f);
  EXPECT_GT(left(loud, 50), 0.95f);
  a->stop();
  b->stop();
  render(STOP_FADE_FRAMES);
  quiet->play();
  EXPECT_FLOAT_EQ(left(render(100), 50), -0.7f);  // below the knee: untouched
}

TEST(MixerLifecycle, OutputSettingsComeFromTheEnvironment) {
  struct Case {
    const char* device;  // null: unset
    const char* capture;
    OutputConfig::Device expect;
  };
  const Case cases[] = {
      {nullptr, nullptr, OutputConfig::Device::automatic},
      {"null", nullptr, OutputConfig::Device::null_paced},
      {"manual", "/tmp/mix.wav", OutputConfig::Device::manual},
      {"speakers", nullptr, OutputConfig::Device::automatic},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.device != nullptr ? c.device : "unset");
    if (c.device != nullptr) {
      ::corvanta::testing::support::set_environment("CORVANTA_AUDIO_DEVICE", c.device);
    } else {
      ::corvanta::testing::support::unset_environment("CORVANTA_AUDIO_DEVICE");
    }
    if (c.capture != nullptr) {
      ::corvanta::testing::support::set_environment("CORVANTA_AUDIO_CAPTURE", c.capture);
    } else {
      ::corvanta::testing::support::unset_environment("CORVANTA_AUDIO_CAPTURE");
    }
    auto config = OutputConfig::from_environment();
    EXPECT_EQ(config.device, c.expect);
    EXPECT_EQ(config.capture_path, c.capture != nullptr ? c.capture : "");
    EXPECT_EQ(config.sample_rate, 48000);
  }
  ::corvanta::testing::support::unset_environment("CORVANTA_AUDIO_DEVICE");
  ::corvanta::testing::support::unset_environment("CORVANTA_AUDIO_CAPTURE");
}

TEST(MixerLifecycle, SecondInitialisationReportsCode14AndKeepsTheOutput) {
  Mixer& mixer = Mixer::instance();
  OutputConfig config;
  config.device = OutputConfig::Device::manual;
  ASSERT_TRUE(mixer.initialise(config).ok());
  OutputConfig other;
  other.device = OutputConfig::Device::null_paced;
  auto second = mixer.initialise(other);
  EXPECT_EQ(static_cast<int>(second.code), 14);
  EXPECT_EQ(second.text, "already initialized");
  EXPECT_EQ(mixer.device(), OutputConfig::Device::manual);
  EXPECT_TRUE(mixer.initialised());
  mixer.shutdown();
  EXPECT_FALSE(mixer.initialised());
  MixerStatus status;
  EXPECT_FALSE(mixer.create_stream(wav_bytes(constant(10, 0.1f)), &status));
  EXPECT_EQ(status.code, MixerError::not_initialised);
}

TEST(MixerLifecycle, CaptureWritesTheFinalMix) {
  auto path = std::filesystem::path(::testing::TempDir()) / "mixer_capture_test.wav";
  std::filesystem::remove(path);
  Mixer& mixer = Mixer::instance();
  OutputConfig config;
  config.device = OutputConfig::Device::manual;
  config.capture_path = path.string();
  ASSERT_TRUE(mixer.initialise(config).ok());
  auto source = ramp(4800, 1.0f / 8192, 1);
  auto stream = mixer.create_stream(wav_bytes(source));
  stream->set_pan(1.0f);
  stream->play();
  std::vector<float> out(9600 * 2);
  for (std::size_t at = 0; at < 9600; at += 480) mixer.render(out.data() + at * 2, 480);
  mixer.shutdown();
  SF_INFO info{};
  SNDFILE* file = sf_open(path.string().c_str(), SFM_READ, &info);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(info.samplerate, 48000);
  EXPECT_EQ(info.channels, 2);
  ASSERT_EQ(info.frames, 9600);
  std::vector<float> heard(9600 * 2);
  sf_readf_float(file, heard.data(), 9600);
  sf_close(file);
  for (std::size_t i = 0; i < 9600; ++i) {
    float expect = i < 4800 ? source.values[i] : 0.0f;
    ASSERT_NEAR(heard[i * 2], 0.0f, 1e-4f) << i;
    ASSERT_NEAR(heard[i * 2 + 1], expect, 1.0f / 16384) << i;
  }
}

TEST(MixerLifecycle, TheNullDeviceMixesPacedByTheClock) {
  Mixer& mixer = Mixer::instance();
  OutputConfig config;
  config.device = OutputConfig::Device::null_paced;
  auto started = std::chrono::steady_clock::now();
  ASSERT_TRUE(mixer.initialise(config).ok());
  auto stream = mixer.create_stream(wav_bytes(constant(2400, 0.3f)));
  std::atomic<bool> ended{false};
  stream->on_end([&] { ended = true; });
  stream->play();
  auto deadline = started + std::chrono::seconds(20);
  while ((!ended || mixer.frames_mixed() < 4800) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  auto mixed = mixer.frames_mixed();
  auto elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  mixer.shutdown();
  EXPECT_TRUE(ended.load());
  EXPECT_GE(mixed, 4800u);
  // Paced: never ahead of the clock by more than the period it is working on.
  EXPECT_LE(static_cast<double>(mixed), elapsed * 48000 + 480);
}

// An end callback that makes a stream while the output shuts down gets none, and the
// shutdown, which waits for the device thread, does not wait for it forever.
TEST(MixerLifecycle, ShutdownDoesNotWaitOnACallbackThatMakesAStream) {
  Mixer& mixer = Mixer::instance();
  OutputConfig config;
  config.device = OutputConfig::Device::null_paced;
  ASSERT_TRUE(mixer.initialise(config).ok());
  auto bytes = wav_bytes(constant(10, 0.1f));
  auto stream = mixer.create_stream(bytes);
  std::atomic<bool> in_callback{false};
  std::atomic<bool> shutting_down{false};
  std::atomic<bool> made{true};
  stream->on_end([&] {
    in_callback = true;
    while (!shutting_down) std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // let shutdown reach the join
    made = mixer.create_stream(bytes) != nullptr;
  });
  stream->play();
  while (!in_callback) std::this_thread::yield();
  auto done = std::async(std::launch::async, [&] {
    shutting_down = true;
    mixer.shutdown();
  });
  if (done.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
    ADD_FAILURE() << "shutdown is stuck";
    std::_Exit(1);
  }
  EXPECT_FALSE(made.load());
  EXPECT_FALSE(mixer.initialised());
}

// Many threads make, play, adjust and drop streams while the device thread mixes.
TEST(MixerLifecycle, StreamsComeAndGoFromManyThreads) {
  Mixer& mixer = Mixer::instance();
  OutputConfig config;
  config.device = OutputConfig::Device::null_paced;
  ASSERT_TRUE(mixer.initialise(config).ok());
  std::vector<Bytes> sounds = {wav_bytes(ramp(300, STEP)), wav_bytes(sine(500, 0.02, 44100, 2)),
                               wav_bytes(constant(50, 0.01f))};
  std::vector<std::weak_ptr<const std::vector<std::uint8_t>>> watch(sounds.begin(), sounds.end());
  std::atomic<int> ends{0};
  std::vector<std::thread> workers;
  for (int t = 0; t < 4; ++t) {
    workers.emplace_back([&, t] {
      std::mt19937 random(static_cast<unsigned>(t));
      std::vector<std::shared_ptr<Stream>> mine;
      for (int i = 0; i < 150; ++i) {
        auto stream = mixer.create_stream(sounds[random() % sounds.size()]);
        if (!stream) continue;
        stream->set_volume(0.1f);
        stream->set_pan(static_cast<float>(random() % 3) - 1.0f);
        if (random() % 3 == 0) stream->set_rate(stream->default_rate() * 1.5f);
        stream->set_loop(random() % 4 == 0);
        stream->on_end([&] { ++ends; });
        stream->play();
        mine.push_back(stream);
        if (mine.size() > 8) {
          auto& victim = mine[random() % mine.size()];
          switch (random() % 3) {
            case 0:
              victim->stop();
              break;
            case 1:
              victim->pause();
              break;
            default:
              victim->set_loop(false);
              break;
          }
          victim = mine.back();
          mine.pop_back();
        }
        if (i % 20 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      for (auto& stream : mine) stream->stop();
    });
  }
  for (auto& worker : workers) worker.join();
  sounds.clear();
  // Every stream is dropped and silent: the mixer lets go of all of them.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  auto all_freed = [&] { return std::all_of(watch.begin(), watch.end(), [](const auto& w) { return w.expired(); }); };
  while (!all_freed() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_TRUE(all_freed());
  EXPECT_GT(ends.load(), 0);
  mixer.shutdown();
}

}  // namespace
}  // namespace corvanta::audio
