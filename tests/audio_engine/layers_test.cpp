#include "audio_fixture.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace corvanta::audio {
namespace {

using testing::EngineFixture;

constexpr double kIntro = 0.2;
constexpr double kLoop = 0.4;
constexpr double kOutro = 0.6;

Json audio(Json fields) {
  Json packet = {{"type", "audio"}, {"version", 1}};
  for (auto& [key, value] : fields.items()) packet[key] = value;
  return packet;
}

class LayersTest : public EngineFixture {
 protected:
  void SetUp() override {
    EngineFixture::SetUp();
    folder_.wav("intro.wav", kIntroFrames, kIntro);
    folder_.wav("loop.wav", kLoopFrames, kLoop);
    folder_.wav("outro.wav", kOutroFrames, kOutro);
  }

  // Which fixture a mixed sample belongs to, judged by its level: 0 silence,
  // 1 intro, 2 loop, 3 outro, -1 anything else (a mix or a fade).
  int which(float sample) const {
    const double level = std::fabs(sample) / gain_;
    for (const auto& [value, id] : {std::pair{0.0, 0}, {kIntro, 1}, {kLoop, 2}, {kOutro, 3}}) {
      if (std::fabs(level - value) < 0.01) return id;
    }
    return -1;
  }
  // The mixer's gain for a centred stream at full volume, measured once.
  void measure_gain(float first_sample, double level) { gain_ = std::fabs(first_sample) / level; }

  // Index of the first sample at or after `from` that belongs to `id`; -1 when none.
  long long first_of(const std::vector<float>& samples, int id, std::size_t from = 0) const {
    for (std::size_t i = from; i < samples.size(); ++i) {
      if (which(samples[i]) == id) return static_cast<long long>(i);
    }
    return -1;
  }

  static constexpr std::size_t kIntroFrames = 4837;  // not a whole number of periods
  static constexpr std::size_t kLoopFrames = 2411;
  static constexpr std::size_t kOutroFrames = 1000;
  double gain_ = 1.0;
};

TEST_F(LayersTest, TheLoopBeginsOnTheSampleRightAfterTheIntrosLast) {
  ASSERT_TRUE(engine().handle_audio_command(audio({{"command", "play"},
                                                   {"kind", "ambience"},
                                                   {"asset", "loop.wav"},
                                                   {"intro", "intro.wav"},
                                                   {"outro", "outro.wav"}})));
  const auto samples = render(20);
  measure_gain(samples[0], kIntro);
  for (std::size_t i = 0; i < kIntroFrames; ++i) ASSERT_EQ(which(samples[i]), 1) << "intro sample " << i;
  for (std::size_t i = kIntroFrames; i < samples.size(); ++i) ASSERT_EQ(which(samples[i]), 2) << "loop sample " << i;
  EXPECT_EQ(engine().handles(), std::vector<std::string>{"ambience:" + engine().handles()[0].substr(9)});
  EXPECT_TRUE(engine().has_managed_audio(SoundKind::ambience, engine().handles()[0], "loop.wav"));
  EXPECT_EQ(engine().cache_tracked_streams(), 1u) << "the intro's stream was let go";
}

TEST_F(LayersTest, AtOtherRatesTheIntroAndTheLoopJoinWithoutADip) {
  for (int rate : {44100, 22050}) {
    SCOPED_TRACE(rate);
    // The same level throughout: any taper at a seam shows as a dip.
    const std::string intro = "intro" + std::to_string(rate) + ".wav";
    const std::string loop = "loop" + std::to_string(rate) + ".wav";
    folder_.wav(intro, static_cast<std::size_t>(rate) / 10 + 7, kLoop, rate);
    folder_.wav(loop, static_cast<std::size_t>(rate) / 20 + 3, kLoop, rate);
    ASSERT_TRUE(engine().handle_audio_command(
        audio({{"command", "play"}, {"kind", "ambience"}, {"handle", "amb"}, {"asset", loop}, {"intro", intro}})));
    const auto samples = render(40);  // the intro, then several passes of the loop
    measure_gain(samples[200], kLoop);
    for (std::size_t i = 200; i < samples.size(); ++i) ASSERT_EQ(which(samples[i]), 2) << "sample " << i;
    EXPECT_TRUE(engine().has_managed_audio(SoundKind::ambience, "amb", loop));
    engine().stop_all(0, false, OutroMode::immediate);
    render(2);
  }
}

TEST_F(LayersTest, AStopDuringTheIntroFadesItOutWithNoOutroAndNoLoop) {
  ASSERT_TRUE(engine().handle_audio_command(audio({{"command", "play"},
                                                   {"kind", "ambience"},
                                                   {"handle", "amb"},
                                                   {"asset", "loop.wav"},
                                                   {"intro", "intro.wav"},
                                                   {"outro", "outro.wav"}})));
  auto samples = render(2);
  measure_gain(samples[0], kIntro);
  ASSERT_TRUE(engine().handle_audio_command(
      audio({{"command", "stop"}, {"kind", "ambience"}, {"handle", "amb"}, {"fade_out_ms", 50}})));
  samples = render(20);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    ASSERT_NE(which(samples[i]), 2) << "the loop never starts, sample " << i;
    ASSERT_NE(which(samples[i]), 3) << "the intro has no outro, sample " << i;
  }
  EXPECT_EQ(which(samples.back()), 0);
  EXPECT_EQ(engine().source_count(), 0u);
  EXPECT_EQ(engine().cache_tracked_streams(), 0u) << "the prepared loop was let go with the intro";
}

TEST_F(LayersTest, ABoundaryOutroStartsRightAfterTheLastSampleOfTheCurrentPass) {
  ASSERT_TRUE(engine().handle_audio_command(audio(
      {{"command", "play"}, {"kind", "ambience"}, {"handle", "amb"}, {"asset", "loop.wav"}, {"outro", "outro.wav"}})));
  auto samples = render(7);  // 3360 frames: the second pass is under way
  measure_gain(samples[0], kLoop);
  ASSERT_TRUE(engine().handle_audio_command(
      audio({{"command", "stop"}, {"kind", "ambience"}, {"handle", "amb"}, {"outro_mode", "boundary"}})));
  EXPECT_FALSE(engine().has_managed_audio(SoundKind::ambience, "amb"));
  ASSERT_EQ(engine().source_count(), 1u);
  EXPECT_EQ(engine().handles()[0].rfind("outro:", 0), 0u);
  const auto more = render(10);
  samples.insert(samples.end(), more.begin(), more.end());
  const std::size_t boundary = 2 * kLoopFrames;
  for (std::size_t i = 0; i < boundary; ++i) ASSERT_EQ(which(samples[i]), 2) << "loop sample " << i;
  for (std::size_t i = boundary; i < boundary + kOutroFrames; ++i) ASSERT_EQ(which(samples[i]), 3) << "outro " << i;
  for (std::size_t i = boundary + kOutroFrames; i < samples.size(); ++i) ASSERT_EQ(which(samples[i]), 0) << i;
  render(10);
  EXPECT_EQ(engine().source_count(), 0u) << "released when the outro ended";
  EXPECT_EQ(engine().cache_tracked_streams(), 0u);
}

TEST_F(LayersTest, AnImmediateOutroStartsInTheSameBufferAsTheLoopStops) {
  ASSERT_TRUE(engine().handle_audio_command(audio(
      {{"command", "play"}, {"kind", "ambience"}, {"handle", "amb"}, {"asset", "loop.wav"}, {"outro", "outro.wav"}})));
  auto samples = render(7);
  measure_gain(samples[0], kLoop);
  ASSERT_TRUE(engine().handle_audio_command(audio({{"command", "stop"}, {"kind", "ambience"}, {"handle", "amb"}})));
  const auto after = render(4);
  // The outro from the first sample on; the loop fades out under its first few
  // milliseconds instead of being cut mid-cycle.
  for (std::size_t i = 0; i < STOP_FADE_FRAMES; ++i) {
    const double level = std::fabs(after[i]) / gain_;
    ASSERT_GE(level, kOutro - 0.01) << "no hole at sample " << i;
    ASSERT_LE(level, kOutro + kLoop + 0.01) << i;
  }
  for (std::size_t i = STOP_FADE_FRAMES; i < kOutroFrames; ++i) ASSERT_EQ(which(after[i]), 3) << "outro sample " << i;
  for (std::size_t i = kOutroFrames; i < after.size(); ++i) ASSERT_EQ(which(after[i]), 0) << i;
}

TEST_F(LayersTest, StopAllWithOutrosAppliesOnlyToAmbience) {
  ASSERT_TRUE(engine().handle_audio_command(audio(
      {{"command", "play"}, {"kind", "ambience"}, {"handle", "amb"}, {"asset", "loop.wav"}, {"outro", "outro.wav"}})));
  ASSERT_TRUE(engine().handle_audio_command(audio(
      {{"command", "play"}, {"kind", "music"}, {"handle", "mus"}, {"asset", "loop.wav"}, {"outro", "outro.wav"}})));
  render(2);
  ASSERT_TRUE(engine().handle_audio_command(audio({{"command", "stop_all"}, {"play_outros", true}})));
  const auto handles = engine().handles();
  ASSERT_EQ(handles.size(), 1u);
  EXPECT_EQ(handles[0].rfind("outro:", 0), 0u);
}

TEST_F(LayersTest, AnIntroShorterThanTheFadeInHandsItsEnvelopeToTheLoop) {
  folder_.wav("short_intro.wav", 4800, kIntro);  // 100 ms
  ASSERT_TRUE(engine().handle_audio_command(audio({{"command", "play"},
                                                   {"kind", "music"},
                                                   {"handle", "m"},
                                                   {"asset", "loop.wav"},
                                                   {"intro", "short_intro.wav"},
                                                   {"fade_in_ms", 400}})));
  render(60);
  const auto writes = writes_for("m");
  ASSERT_GT(writes.size(), 10u);
  for (std::size_t i = 1; i < writes.size(); ++i) {
    EXPECT_GE(writes[i].volume, writes[i - 1].volume) << "no drop at the hand-over, step " << i;
  }
  EXPECT_FLOAT_EQ(writes.back().volume, 1.0f);
  EXPECT_GE(writes.back().at_ms, 390);
  EXPECT_LE(writes.back().at_ms, 410) << "the loop finishes the fade-in in the remaining time";
  EXPECT_TRUE(engine().has_managed_audio(SoundKind::music, "m", "loop.wav"));
}

TEST_F(LayersTest, WithoutSeamlessTheLoopFadesOutAndTheOutroFollowsAsItsOwnLayer) {
  ASSERT_TRUE(engine().handle_audio_command(audio({{"command", "play"},
                                                   {"kind", "ambience"},
                                                   {"handle", "amb"},
                                                   {"asset", "loop.wav"},
                                                   {"outro", "outro.wav"},
                                                   {"seamless", false}})));
  render(2);
  ASSERT_TRUE(engine().handle_audio_command(
      audio({{"command", "stop"}, {"kind", "ambience"}, {"handle", "amb"}, {"fade_out_ms", 100}})));
  render(5);
  EXPECT_TRUE(engine().has_managed_audio(SoundKind::ambience, "amb")) << "still fading";
  render(10);
  const auto handles = engine().handles();
  ASSERT_EQ(handles.size(), 1u);
  EXPECT_EQ(handles[0].rfind("outro:", 0), 0u);
  EXPECT_TRUE(engine().has_managed_audio(SoundKind::ambience, handles[0], "outro.wav"));
}

TEST_F(LayersTest, ASecondPlayOnATargetCrossFadesWithTheFirst) {
  ASSERT_TRUE(engine().handle_audio_command(
      audio({{"command", "play"}, {"kind", "music"}, {"handle", "one"}, {"asset", "loop.wav"}})));
  ASSERT_TRUE(engine().handle_audio_command(audio({{"command", "play"},
                                                   {"kind", "music"},
                                                   {"handle", "two"},
                                                   {"asset", "loop.wav"},
                                                   {"fade_in_ms", 200},
                                                   {"fade_out_ms", 400}})));
  const auto handles = engine().handles();
  ASSERT_EQ(handles.size(), 2u);
  const std::string retired = handles[0];
  EXPECT_EQ(retired.rfind("retired:", 0), 0u);
  advance(200);
  EXPECT_FLOAT_EQ(writes_for("two").back().volume, 1.0f);
  EXPECT_NEAR(writes_for(retired).back().volume, 0.5, 1e-6);
  advance(230);
  EXPECT_EQ(engine().handles(), std::vector<std::string>{"two"});
}

TEST_F(LayersTest, APlayWhoseHandleIsHeldOnAnotherTargetRetiresThatLayerToo) {
  ASSERT_TRUE(engine().handle_audio_command(
      audio({{"command", "play"}, {"kind", "music"}, {"handle", "h"}, {"layer", "a"}, {"asset", "loop.wav"}})));
  ASSERT_TRUE(engine().handle_audio_command(
      audio({{"command", "play"}, {"kind", "music"}, {"handle", "h"}, {"layer", "b"}, {"asset", "loop.wav"}})));
  render(1);
  EXPECT_EQ(engine().handles(), std::vector<std::string>{"h"});
  // The target of layer "a" is empty now: stopping by target finds nothing.
  EXPECT_TRUE(engine().handle_audio_command(audio({{"command", "stop"}, {"kind", "ambience"}, {"layer", "a"}})));
  EXPECT_TRUE(engine().has_managed_audio(SoundKind::music, "h"));
}

TEST_F(LayersTest, TheLayerLimitRefusesOnlyNewTargetsOfLowerPriority) {
  for (int i = 0; i < 32; ++i) {
    ASSERT_TRUE(engine().handle_audio_command(audio({{"command", "play"},
                                                     {"kind", "ambience"},
                                                     {"layer", "l" + std::to_string(i)},
                                                     {"asset", "loop.wav"},
                                                     {"priority", 5}})));
  }
  EXPECT_EQ(engine().source_count(), 32u);
  EXPECT_TRUE(engine().handle_audio_command(
      audio({{"command", "play"}, {"kind", "ambience"}, {"layer", "new"}, {"asset", "loop.wav"}, {"priority", 4}})));
  EXPECT_EQ(engine().source_count(), 32u) << "refused, and the packet still answers true";
  EXPECT_TRUE(engine().handle_audio_command(
      audio({{"command", "play"}, {"kind", "ambience"}, {"layer", "l3"}, {"asset", "loop.wav"}, {"priority", -100}})));
  EXPECT_EQ(engine().source_count(), 32u) << "the filled target's holder was replaced";
  EXPECT_TRUE(engine().handle_audio_command(
      audio({{"command", "play"}, {"kind", "ambience"}, {"layer", "new"}, {"asset", "loop.wav"}, {"priority", 5}})));
  EXPECT_EQ(engine().source_count(), 32u) << "an equal priority cuts the lowest, oldest layer";
  EXPECT_TRUE(engine().handle_audio_command(audio({{"command", "stop"}, {"kind", "ambience"}, {"layer", "new"}})));
}

TEST_F(LayersTest, StopOfAllAmbienceLayersAndByTarget) {
  for (const char* layer : {"a", "b"}) {
    ASSERT_TRUE(engine().handle_audio_command(
        audio({{"command", "play"}, {"kind", "ambience"}, {"layer", layer}, {"asset", "loop.wav"}})));
  }
  ASSERT_TRUE(engine().handle_audio_command(
      audio({{"command", "play"}, {"kind", "music"}, {"handle", "m"}, {"asset", "loop.wav"}})));
  EXPECT_TRUE(engine().handle_audio_command(audio({{"command", "stop"}, {"kind", "ambience"}, {"layer", "a"}})));
  EXPECT_EQ(engine().source_count(), 2u);
  EXPECT_TRUE(engine().handle_audio_command(audio({{"command", "stop"}, {"kind", "ambience"}, {"all_layers", 1}})));
  EXPECT_EQ(engine().handles(), std::vector<std::string>{"m"});
}

TEST_F(LayersTest, PauseAndResumeByPacket) {
  ASSERT_TRUE(engine().handle_audio_command(
      audio({{"command", "play"}, {"kind", "music"}, {"handle", "m"}, {"asset", "loop.wav"}})));
  auto samples = render(1);
  measure_gain(samples[0], kLoop);
  ASSERT_TRUE(engine().handle_audio_command(audio({{"command", "pause"}, {"kind", "music"}, {"handle", "m"}})));
  samples = render(2);
  EXPECT_EQ(which(samples.back()), 0);
  EXPECT_TRUE(engine().has_managed_audio(SoundKind::music, "m"));
  ASSERT_TRUE(engine().handle_audio_command(audio({{"command", "resume"}, {"kind", "music"}, {"handle", "m"}})));
  samples = render(1);
  EXPECT_EQ(which(samples.back()), 2);
}

TEST_F(LayersTest, ASecondPauseKeepsTheSoundPausedForItsResume) {
  ASSERT_TRUE(engine().handle_audio_command(
      audio({{"command", "play"}, {"kind", "music"}, {"handle", "m"}, {"asset", "loop.wav"}})));
  auto samples = render(1);
  measure_gain(samples[0], kLoop);
  const Json pause = audio({{"command", "pause"}, {"kind", "music"}, {"handle", "m"}, {"fade_out_ms", 50}});
  ASSERT_TRUE(engine().handle_audio_command(pause));
  render(10);
  ASSERT_TRUE(engine().handle_audio_command(pause));
  samples = render(10);
  EXPECT_EQ(which(samples.back()), 0);
  ASSERT_TRUE(engine().has_managed_audio(SoundKind::music, "m")) << "still there to be resumed";
  ASSERT_TRUE(engine().handle_audio_command(audio({{"command", "resume"}, {"kind", "music"}, {"handle", "m"}})));
  samples = render(1);
  EXPECT_EQ(which(samples.back()), 2);
}

TEST_F(LayersTest, AnIntroWhoseLoopCannotPlayLeavesNoDuckingBehind) {
  folder_.wav("music.wav", 48000, kLoop);
  ASSERT_TRUE(engine().handle_audio_command(
      audio({{"command", "play"}, {"kind", "music"}, {"handle", "m"}, {"asset", "music.wav"}})));
  auto samples = render(1);
  measure_gain(samples[0], kLoop);
  ASSERT_TRUE(engine().handle_audio_command(audio({{"command", "play"},
                                                   {"kind", "ambience"},
                                                   {"handle", "amb"},
                                                   {"asset", "missing.wav"},
                                                   {"intro", "intro.wav"},
                                                   {"volume", 0},
                                                   {"ducking", {{"music", 30}}}})));
  samples = render(1);
  EXPECT_NEAR(std::fabs(samples.back()) / gain_, kLoop * 0.3, 0.01) << "ducked while the intro plays";
  render(20);  // the intro ends; its loop has nothing to play
  EXPECT_EQ(engine().handles(), std::vector<std::string>{"m"});
  samples = render(1);
  EXPECT_EQ(which(samples.back()), 2) << "the music is back to full";
}

TEST_F(LayersTest, ClientLayerOperations) {
  folder_.wav("connectloop.ogg", 4800, kLoop);
  MusicOptions connection;
  connection.handle = "client:connection";
  connection.layer = "connection";
  EXPECT_TRUE(engine().music("connectloop.ogg", true, false, connection));
  EXPECT_TRUE(engine().has_managed_audio(SoundKind::music, "client:connection", "connectloop.ogg"));
  EXPECT_FALSE(engine().has_managed_audio(SoundKind::ambience, "client:connection"));
  EXPECT_FALSE(engine().has_managed_audio(SoundKind::music, "client:connection", "other.ogg"));
  engine().stop_music(false, 800, "client:connection");
  EXPECT_EQ(engine().source_count(), 0u);

  EXPECT_TRUE(engine().ambience("intro.wav", "loop.wav", "outro.wav"));
  render(1);
  engine().stop_ambience(true);
  EXPECT_EQ(engine().source_count(), 0u) << "forced: no fade and no outro";
}

class PollingLayersTest : public LayersTest {
 protected:
  void adjust(SoundManagerOptions& options) override { options.end_notifications = false; }
};

TEST_F(PollingLayersTest, WithoutEndNotificationsTheHandOversFallBackTo5MsPolling) {
  ASSERT_TRUE(engine().handle_audio_command(audio({{"command", "play"},
                                                   {"kind", "ambience"},
                                                   {"handle", "amb"},
                                                   {"asset", "loop.wav"},
                                                   {"intro", "intro.wav"},
                                                   {"outro", "outro.wav"}})));
  auto samples = render(20);
  measure_gain(samples[0], kIntro);
  for (std::size_t i = 0; i < kIntroFrames; ++i) ASSERT_EQ(which(samples[i]), 1) << i;
  // The loop follows within one period (the polls run between periods here).
  const long long loop_start = first_of(samples, 2, kIntroFrames);
  ASSERT_GE(loop_start, static_cast<long long>(kIntroFrames));
  EXPECT_LE(loop_start - static_cast<long long>(kIntroFrames), kPeriod);
  ASSERT_TRUE(engine().handle_audio_command(
      audio({{"command", "stop"}, {"kind", "ambience"}, {"handle", "amb"}, {"outro_mode", "boundary"}})));
  samples = render(20);
  const long long outro_start = first_of(samples, 3);
  ASSERT_GE(outro_start, 0) << "the outro followed the last pass";
  EXPECT_EQ(first_of(samples, 2, static_cast<std::size_t>(outro_start)), -1) << "and the loop did not come back";
  render(10);
  EXPECT_EQ(engine().source_count(), 0u);
  EXPECT_EQ(engine().cache_tracked_streams(), 0u);
}

// ---------------------------------------------------------------- validation

TEST_F(LayersTest, PacketValidation) {
  const std::string long_id(129, 'a');
  Json ducking33 = Json::object();
  for (int i = 0; i < 33; ++i) ducking33["b" + std::to_string(i)] = 50;
  Json ducking32 = Json::object();
  for (int i = 0; i < 32; ++i) ducking32["b" + std::to_string(i)] = 50;
  const Json sfx = {{"command", "play"}, {"kind", "sfx"}, {"asset", "loop.wav"}};
  auto with = [](Json base, const Json& extra) {
    for (auto& [key, value] : extra.items()) base[key] = value;
    return base;
  };
  struct Case {
    Json packet;
    bool accepted;
    const char* why;
  };
  const std::vector<Case> cases = {
      {Json::array(), false, "not an object"},
      {{{"command", "stop_all"}}, false, "no version"},
      {{{"version", 2}, {"command", "stop_all"}}, false, "version 2"},
      {{{"version", "1"}, {"command", "stop_all"}}, true, "version as text"},
      {{{"version", 1.9}, {"command", "stop_all"}}, true, "a version number is truncated"},
      {{{"version", "1.0"}, {"command", "stop_all"}}, false, "a version text must be whole"},
      {{{"version", true}, {"command", "stop_all"}}, false, "a version boolean"},
      {audio(with(sfx, {{"handle", long_id}})), false, "a handle of 129 characters"},
      {audio(with(sfx, {{"handle", std::string(128, 'a')}})), true, "a handle of 128 characters"},
      {audio(with(sfx, {{"handle", "a b"}})), false, "a space in the handle"},
      {audio(with(sfx, {{"handle", "a/b"}})), false, "a slash in the handle"},
      {audio(with(sfx, {{"handle", ""}})), true, "an empty handle counts as absent"},
      {audio(with(sfx, {{"bus", "bad bus"}})), false, "a bad bus"},
      {audio(with(sfx, {{"context", "x?"}})), false, "a bad context"},
      {audio(with(sfx, {{"layer", "x#"}})), false, "a bad layer"},
      {audio(with(sfx, {{"scope", "world"}})), false, "an unknown scope"},
      {audio(with(sfx, {{"scope", nullptr}})), false, "a null scope"},
      {audio(with(sfx, {{"scope", "player"}})), true, "scope player"},
      {audio(with(sfx, {{"outro_mode", "later"}})), false, "an unknown outro mode"},
      {audio(with(sfx, {{"outro_mode", nullptr}})), true, "a null outro mode"},
      {audio(with(sfx, {{"ducking", ducking33}})), false, "33 ducking entries"},
      {audio(with(sfx, {{"ducking", ducking32}})), true, "32 ducking entries"},
      {audio(with(sfx, {{"ducking", {{"bad key", 50}}}})), false, "a ducking key with a space"},
      {audio(with(sfx, {{"ducking", {{"music", "loud"}}}})), true, "a ducking value that is not a number"},
      {audio(with(sfx, {{"ducking", nullptr}})), true, "null ducking"},
      {audio(with(sfx, {{"ducking", Json::array()}})), false, "ducking that is a list"},
      {audio(with(sfx, {{"all_layers", true}})), false, "all_layers on a play"},
      {audio({{"command", "stop"}, {"kind", "music"}, {"handle", "m"}, {"all_layers", true}}), false,
       "all_layers on a music stop"},
      {audio({{"command", "stop"}, {"kind", "ambience"}, {"handle", "a"}, {"all_layers", true}}), false,
       "all_layers with a handle"},
      {audio({{"command", "stop"}, {"kind", "ambience"}, {"all_layers", "yes"}}), true, "all_layers by truth"},
      {audio({{"command", "stop"}, {"kind", "ambience"}, {"play_outros", true}}), false, "play_outros on a stop"},
      {audio({{"command", "stop_all"}, {"play_outros", true}}), true, "play_outros on stop_all"},
      {audio({{"command", "pause"}, {"kind", "ambience"}, {"handle", "a"}}), false, "pause of ambience"},
      {audio({{"command", "pause"}, {"kind", "music"}}), false, "pause without a handle"},
      {audio({{"command", "resume"}, {"kind", "music"}, {"handle", "m"}}), true, "resume of nothing paused"},
      {audio({{"command", "stop"}, {"kind", "sfx"}}), false, "stop of sfx without a handle"},
      {audio({{"command", "stop"}, {"kind", "music"}}), false, "stop of music without a handle"},
      {audio({{"command", "stop"}, {"kind", "ambience"}}), true, "stop of an empty ambience target"},
      {audio({{"command", "stop"}, {"kind", "voice"}, {"handle", "x"}}), false, "an unknown kind"},
      {audio({{"command", "play"}, {"kind", "voice"}, {"asset", "loop.wav"}}), false, "play of an unknown kind"},
      {audio({{"command", "play"}, {"kind", "sfx"}}), false, "play without an asset"},
      {audio({{"command", "play"}, {"kind", "music"}, {"asset", "missing.wav"}}), true, "a missing file answers true"},
      {audio({{"command", "set_bus"}, {"volume", 50}}), false, "set_bus without a bus"},
      {audio({{"command", "set_bus"}, {"bus", "music"}, {"volume", "half"}}), true, "set_bus with a bad volume"},
      {audio({{"command", "explode"}}), false, "an unknown command"},
      {audio({}), false, "no command"},
      {audio(with(sfx, {{"volume", "x"}, {"pan", {1, 2}}, {"pitch", nullptr}, {"priority", "high"}})), true,
       "bad numbers take their defaults"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(engine().handle_audio_command(c.packet), c.accepted) << c.why;
  }
}

TEST_F(LayersTest, ARejectedPacketChangesNothing) {
  ASSERT_TRUE(engine().handle_audio_command(
      audio({{"command", "play"}, {"kind", "music"}, {"handle", "m"}, {"asset", "loop.wav"}})));
  EXPECT_FALSE(engine().handle_audio_command(audio({{"command", "stop_all"}, {"scope", "nowhere"}})));
  EXPECT_FALSE(engine().handle_audio_command(
      audio({{"command", "stop"}, {"kind", "music"}, {"handle", "m"}, {"ducking", {{"bad key", 1}}}})));
  EXPECT_TRUE(engine().has_managed_audio(SoundKind::music, "m"));
}

}  // namespace
}  // namespace corvanta::audio
