// Every way a server's `audio` packet stops a sound, heard in the rendered samples: a
// full-scale 1 kHz tone stopped at its peak must fade out, never drop to silence in one
// sample (a click). Each case plays the tone, lets it run 333 ms, sends the packets that
// stop it and looks at the largest sample-to-sample step from just before the stop on.
#include "audio_fixture.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace corvanta::audio {
namespace {

using testing::EngineFixture;

Json audio(Json fields) {
  Json packet = {{"type", "audio"}, {"version", 1}};
  for (auto& [key, value] : fields.items()) packet[key] = value;
  return packet;
}

// Stereo 16-bit cosine (it starts at its peak), `level` of full scale. 1 kHz at 48 kHz is
// 48 frames a cycle, so every 10 ms block begins at a peak: a cut there is the largest.
std::vector<std::uint8_t> cosine_wav(double hertz, std::size_t frames, double level) {
  std::vector<std::int16_t> samples;
  samples.reserve(frames * 2);
  for (std::size_t i = 0; i < frames; ++i) {
    const double value = level * std::cos(2.0 * std::numbers::pi * hertz * static_cast<double>(i) / 48000.0);
    const auto sample = static_cast<std::int16_t>(std::lround(value * 32767.0));
    samples.push_back(sample);
    samples.push_back(sample);
  }
  return ::corvanta::testing::support::pcm16_wav(samples, 2, 48000);
}

float largest_step(const std::vector<float>& samples, std::size_t from, std::size_t to) {
  float largest = 0.0f;
  for (std::size_t i = std::max<std::size_t>(from, 1); i < std::min(to, samples.size()); ++i) {
    largest = std::max(largest, std::fabs(samples[i] - samples[i - 1]));
  }
  return largest;
}

float peak(const std::vector<float>& samples, std::size_t from) {
  float largest = 0.0f;
  for (std::size_t i = from; i < samples.size(); ++i) largest = std::max(largest, std::fabs(samples[i]));
  return largest;
}

constexpr double kOutroLevel = 0.1;

class StopClickTest : public EngineFixture {
 protected:
  void SetUp() override {
    EngineFixture::SetUp();
    write("tone.wav", cosine_wav(1000.0, 48000, 0.97));
    // Sine phase at a tenth of the level: it begins at zero, so its own onset is no step.
    std::vector<std::int16_t> quiet;
    for (std::size_t i = 0; i < 24000; ++i) {
      const auto s = static_cast<std::int16_t>(std::lround(
          kOutroLevel * 32767.0 * std::sin(2.0 * std::numbers::pi * 500.0 * static_cast<double>(i) / 48000.0)));
      quiet.push_back(s);
      quiet.push_back(s);
    }
    write("outro.wav", ::corvanta::testing::support::pcm16_wav(quiet, 2, 48000));
  }

  void write(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    std::ofstream(folder_.sounds() / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
};

TEST_F(StopClickTest, EveryStopThroughThePacketFadesTheToneOutWithoutAClick) {
  const Json loop_sfx = {{"command", "play"}, {"kind", "sfx"}, {"asset", "tone.wav"},
                         {"handle", "tone"},  {"loop", true},  {"max_instances", 1}};
  struct Case {
    const char* name;
    Json start;
    std::vector<Json> stop;
    long long gone_after_ms;  // the stop's own fade, and the mixer's 5 ms
    bool outro_plays;         // from then on only the quiet outro is heard
  };
  const std::vector<Case> cases = {
      {"sfx stop", loop_sfx, {{{"command", "stop"}, {"kind", "sfx"}, {"handle", "tone"}}}, 10, false},
      {"sfx stop with a 30 ms fade",
       loop_sfx,
       {{{"command", "stop"}, {"kind", "sfx"}, {"handle", "tone"}, {"fade_out_ms", 30}}},
       40,
       false},
      {"music with an outro",
       {{"command", "play"}, {"kind", "music"}, {"asset", "tone.wav"}, {"outro", "outro.wav"}, {"handle", "song"}},
       {{{"command", "stop"}, {"kind", "music"}, {"handle", "song"}}},
       10,
       false},
      {"stop_all", loop_sfx, {{{"command", "stop_all"}}}, 10, false},
      {"stop_all of an ambience with outros",
       {{"command", "play"}, {"kind", "ambience"}, {"asset", "tone.wav"}, {"outro", "outro.wav"}, {"handle", "wind"}},
       {{{"command", "stop_all"}, {"play_outros", true}}},
       10,
       true},
      {"eviction by max_instances",
       loop_sfx,
       {{{"command", "play"},
         {"kind", "sfx"},
         {"asset", "tone.wav"},
         {"handle", "next"},
         {"volume", 0},
         {"max_instances", 1}}},
       10,
       false},
      {"a layer's immediate outro",
       {{"command", "play"}, {"kind", "ambience"}, {"asset", "tone.wav"}, {"outro", "outro.wav"}, {"handle", "wind"}},
       {{{"command", "stop"}, {"kind", "ambience"}, {"handle", "wind"}, {"outro_mode", "immediate"}}},
       10,
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    engine_.reset();
    Mixer::instance().shutdown();
    make_engine();
    ASSERT_TRUE(engine().handle_audio_command(audio(c.start)));
    std::vector<float> heard = render(33);
    advance(3);
    const std::size_t stop_frame = heard.size();
    for (const auto& packet : c.stop) ASSERT_TRUE(engine().handle_audio_command(audio(packet)));
    const std::vector<float> after = render(70);
    heard.insert(heard.end(), after.begin(), after.end());
    const float own = largest_step(heard, 4800, stop_frame);
    ASSERT_GT(own, 0.1f);  // the tone was playing, at full level
    EXPECT_LE(largest_step(heard, stop_frame - 48, heard.size()), own * 1.05f)
        << "the stop cut the tone instead of fading it";
    const double rest = c.outro_plays ? kOutroLevel * 1.01 : 1e-4;
    EXPECT_LE(peak(heard, stop_frame + static_cast<std::size_t>(c.gone_after_ms * 48)), rest)
        << "the tone did not stop";
  }
}

}  // namespace
}  // namespace corvanta::audio
