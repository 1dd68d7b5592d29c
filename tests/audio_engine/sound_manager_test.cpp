#include "audio_fixture.hpp"

#include "client/core/json_text.hpp"
#include "client/core/utf8_path.hpp"
#include "tests/support/environment.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>
#include <set>

namespace corvanta::audio {
namespace {

using testing::EngineFixture;

class SoundManagerTest : public EngineFixture {};

// ---------------------------------------------------------------- asset names

TEST_F(SoundManagerTest, AssetNamesThatCouldLeaveTheSoundsFolderPlayNothing) {
  folder_.wav("ok.wav", 4800);
  folder_.wav("sub/inner.wav", 4800);
  std::ofstream(folder_.root() / "secret.wav", std::ios::binary) << "outside";
  folder_.wav("../outside.wav", 4800);  // a real sound beside the folder, not in it
  std::filesystem::create_symlink(folder_.root() / "outside.wav", folder_.sounds() / "escape.wav");
  std::filesystem::create_symlink(folder_.root(), folder_.sounds() / "up");
  std::filesystem::create_symlink(folder_.root() / "later.wav", folder_.sounds() / "dangling.wav");
  const std::string long_name = std::string(253, 'a') + ".wav";

  const std::vector<std::pair<std::string, std::string>> refused = {
      {"", "empty"},
      {"   ", "only white space"},
      {"../outside.wav", "a .. part"},
      {"sub/../../outside.wav", "a .. part further in"},
      {"..\\outside.wav", ".. written with a backslash"},
      {"/etc/passwd", "absolute"},
      {"\\etc\\passwd", "absolute with backslashes"},
      {"C:/Windows/win.ini", "a drive letter"},
      {"ok.wav?x", "a question mark"},
      {"ok.wav#x", "a hash"},
      {"sub//inner.wav", "an empty part"},
      {"sub/", "a trailing slash"},
      {"./ok.wav", "a . part"},
      {long_name, "more than 256 characters"},
      {std::string("ok.wav\0.txt", 11), "a NUL"},
      {"escape.wav", "a link that leads outside"},
      {"up/outside.wav", "a folder link that leads outside"},
      {"dangling.wav", "a dangling link"},
  };
  for (const auto& [name, why] : refused) {
    EXPECT_EQ(engine().play(name), nullptr) << why;
    Json packet = {{"type", "audio"}, {"version", 1}, {"command", "play"}, {"kind", "sfx"}, {"asset", name}};
    EXPECT_FALSE(engine().handle_audio_command(packet)) << why;
  }
  EXPECT_EQ(engine().source_count(), 0u);
  EXPECT_EQ(engine().cache_files(), 0u) << "nothing outside the folder was read";

  EXPECT_NE(engine().play("ok.wav"), nullptr);
  std::filesystem::create_symlink(folder_.sounds() / "ok.wav", folder_.sounds() / "alias.wav");
  EXPECT_NE(engine().play("alias.wav"), nullptr) << "a link that stays inside is followed";
  EXPECT_NE(engine().play(" sub\\inner.wav "), nullptr) << "backslashes name the same file as slashes";
  EXPECT_NE(engine().play("sub/inner.wav"), nullptr);
  EXPECT_EQ(engine().cache_file_reads(), 2u) << "both spellings, and the link, share cached files";
  const std::string longest = "sub/" + std::string(248, 'a') + ".wav";
  ASSERT_EQ(longest.size(), 256u);
  folder_.wav(longest, 480);
  EXPECT_NE(engine().play(longest), nullptr) << "256 characters are allowed";
  // Characters, not bytes: 205 characters written in 405 bytes of UTF-8.
  std::string accented;
  for (int i = 0; i < 100; ++i) accented += "\xc3\xa9";
  const std::string wide = accented + "/" + accented + ".wav";
  folder_.wav(wide, 480);
  EXPECT_NE(engine().play(wide), nullptr) << "a name of 205 characters is not too long";
  const std::string too_wide = std::string(152, 'a') + "/" + accented + ".wav";
  folder_.wav(too_wide, 480);
  EXPECT_EQ(engine().play(too_wide), nullptr) << "257 characters are too many";
}

TEST_F(SoundManagerTest, UnplayableFilesPlayNothingAndTheirPacketsStillAnswerTrue) {
  std::filesystem::create_directories(folder_.sounds() / "folder.wav");
  std::ofstream(folder_.sounds() / "junk.wav") << "not a sound";
  for (const std::string name : {"missing.wav", "folder.wav", "junk.wav"}) {
    EXPECT_EQ(engine().play(name), nullptr) << name;
    for (const char* kind : {"sfx", "music", "ambience"}) {
      EXPECT_TRUE(engine().handle_audio_command({{"version", 1}, {"command", "play"}, {"kind", kind}, {"asset", name}}))
          << kind << " " << name;
    }
    EXPECT_EQ(engine().source_count(), 0u) << name;
  }
  EXPECT_EQ(engine().cache_tracked_streams(), 0u);

  // The call that plays nothing has still retired the sound that held its handle.
  folder_.wav("loop.wav", 4800);
  PlayOptions options;
  options.looping = true;
  options.handle = "h";
  ASSERT_NE(engine().play("loop.wav", 1.0, 0.0, 1.0, options), nullptr);
  options.fade_out_ms = 100;
  EXPECT_EQ(engine().play("missing.wav", 1.0, 0.0, 1.0, options), nullptr);
  EXPECT_FALSE(engine().has_managed_audio(SoundKind::sfx, "h"));
  advance(130);
  EXPECT_EQ(engine().source_count(), 0u) << "the retired sound faded out and ended";
}

TEST_F(SoundManagerTest, TheSoundsFolderIsCanonicalAndALinkToItIsFollowedOnce) {
  std::filesystem::create_symlink(folder_.sounds(), folder_.root() / "linked");
  folder_.wav("a.wav", 480);
  SoundManagerOptions options;
  options.sounds_folder = folder_.root() / "linked";
  options.output.device = OutputConfig::Device::manual;
  options.clock = clock_;
  SoundManager linked(options);
  EXPECT_EQ(linked.sounds_folder(), std::filesystem::canonical(folder_.sounds()));
  EXPECT_NE(linked.play("a.wav"), nullptr);
}

// ---------------------------------------------------------------- fades

TEST_F(SoundManagerTest, FadeStepsFollowTheStepRule) {
  struct Case {
    Json fade_ms;
    std::size_t writes;
    long long spacing_ms;
  };
  const std::vector<Case> cases = {
      {800, 33, 25},      {20, 2, 20},      {5000, 101, 50}, {70000, 101, 600}, {"1000", 41, 25},
      {"1000.9", 41, 25}, {1000.9, 41, 25}, {"abc", 0, 0},   {-5, 0, 0},
  };
  folder_.wav("loop.wav", 4800);
  for (const auto& c : cases) {
    writes_.clear();
    // As the server sends it: the packet's value, whatever its form, is read where it comes in.
    const Json packet = {{"version", 1}, {"command", "play"}, {"kind", "sfx"},          {"asset", "loop.wav"},
                         {"loop", true}, {"handle", "fx"},    {"fade_in_ms", c.fade_ms}};
    const long long start = elapsed_ms();
    ASSERT_TRUE(engine().handle_audio_command(packet));
    ASSERT_TRUE(engine().has_managed_audio(SoundKind::sfx, "fx"));
    advance(c.spacing_ms * static_cast<long long>(c.writes) + 10);
    const auto writes = writes_for("fx");
    ASSERT_EQ(writes.size(), c.writes) << c.fade_ms.dump();
    for (std::size_t i = 0; i < writes.size(); ++i) {
      EXPECT_EQ(writes[i].at_ms - start, static_cast<long long>(i) * c.spacing_ms) << c.fade_ms.dump() << " step " << i;
      EXPECT_NEAR(writes[i].volume, static_cast<double>(i) / static_cast<double>(writes.size() - 1), 1e-6);
    }
    engine().stop_sound("fx");
    advance(1);
  }
}

TEST_F(SoundManagerTest, AStopFadesOutAndStopsOneStepAfterTheLastWrite) {
  struct Case {
    long long fade_ms;
    std::size_t writes;
    long long spacing_ms;
  };
  const std::vector<Case> cases = {{800, 33, 25}, {20, 2, 20}, {70000, 101, 600}};
  folder_.wav("loop.wav", 4800);
  for (const auto& c : cases) {
    writes_.clear();
    PlayOptions options;
    options.looping = true;
    options.handle = "fx";
    auto stream = engine().play("loop.wav", 1.0, 0.0, 1.0, options);
    ASSERT_NE(stream, nullptr);
    engine().stop_sound("fx", c.fade_ms);
    const long long release_ms = static_cast<long long>(c.writes) * c.spacing_ms;
    advance(release_ms - 1);
    EXPECT_EQ(writes_for("fx").size(), c.writes) << c.fade_ms;
    EXPECT_FLOAT_EQ(writes_for("fx").back().volume, 0.0f) << c.fade_ms;
    EXPECT_TRUE(engine().has_managed_audio(SoundKind::sfx, "fx")) << c.fade_ms;
    advance(1);
    EXPECT_FALSE(engine().has_managed_audio(SoundKind::sfx, "fx"))
        << c.fade_ms << ": released one step after the last write";
    EXPECT_FALSE(stream->is_playing());
    EXPECT_EQ(engine().cache_tracked_streams(), 0u);
  }
}

TEST_F(SoundManagerTest, AFadeInStartedDuringAFadeOutRestartsFromSilenceAndCancelsIt) {
  folder_.wav("loop.wav", 4800);
  engine().music("loop.wav");
  advance(900);
  engine().pause_music(800);
  advance(400);
  EXPECT_NEAR(writes_for("music").back().volume, 0.5, 0.05);
  writes_.clear();
  engine().resume_music(800);
  advance(1);
  ASSERT_FALSE(writes_for("music").empty());
  EXPECT_FLOAT_EQ(writes_for("music").front().volume, 0.0f) << "the fade-in starts from silence";
  advance(1000);
  EXPECT_FLOAT_EQ(writes_for("music").back().volume, 1.0f) << "the pause's fade-out did not come back";
  EXPECT_EQ(writes_for("music").size(), 33u);
  render(1);
  EXPECT_TRUE(engine().has_managed_audio(SoundKind::music, "music"));
}

TEST_F(SoundManagerTest, AResumeOfAHandleThatIsNotPausedDoesNothing) {
  folder_.wav("loop.wav", 4800);
  engine().music("loop.wav", true, false);
  advance(10);
  writes_.clear();
  engine().resume_music(800);
  EXPECT_TRUE(
      engine().handle_audio_command({{"version", 1}, {"command", "resume"}, {"kind", "music"}, {"handle", "nobody"}}));
  advance(900);
  EXPECT_TRUE(writes_for("music").empty());
}

TEST_F(SoundManagerTest, APauseDuringAFadeInFadesOutFromTheEnvelopeReached) {
  folder_.wav("loop.wav", 4800);
  engine().music("loop.wav");  // fades in over 800 ms
  advance(400);
  const float reached = writes_for("music").back().volume;
  writes_.clear();
  engine().pause_music(800);
  advance(2);
  ASSERT_FALSE(writes_for("music").empty());
  EXPECT_FLOAT_EQ(writes_for("music").front().volume, reached);
  advance(900);
  EXPECT_FLOAT_EQ(writes_for("music").back().volume, 0.0f);
}

// ---------------------------------------------------------------- bus ramps and the mix

TEST_F(SoundManagerTest, BusRampsStepEvery25MsAndANewerRampTakesOver) {
  engine().handle_audio_command(
      {{"version", 1}, {"command", "set_bus"}, {"bus", "music"}, {"volume", 0}, {"fade_in_ms", 1000}});
  std::vector<double> gains;
  for (int ms = 0; ms <= 1000; ++ms) {
    engine().run_due();
    if (gains.empty() || gains.back() != engine().bus_gain("music")) gains.push_back(engine().bus_gain("music"));
    if (ms == 500) break;
    advance(1);
  }
  // 1.0 at the start, then one change per 25 ms step up to 500 ms.
  EXPECT_EQ(gains.size(), 21u);
  EXPECT_NEAR(gains.back(), 0.5, 1e-9);
  engine().handle_audio_command(
      {{"version", 1}, {"command", "set_bus"}, {"bus", "music"}, {"volume", 100}, {"fade_in_ms", 500}});
  advance(250);
  EXPECT_NEAR(engine().bus_gain("music"), 0.75, 1e-9) << "the second ramp starts from the gain reached";
  advance(1000);
  EXPECT_DOUBLE_EQ(engine().bus_gain("music"), 1.0);
}

TEST_F(SoundManagerTest, SetBusToSilenceTakes80StepsAndHoldsForNewSounds) {
  folder_.wav("loop.wav", 4800);
  engine().music("loop.wav", true, false);
  advance(1);
  writes_.clear();
  std::vector<double> gains{engine().bus_gain("music")};
  EXPECT_TRUE(engine().handle_audio_command(
      {{"version", 1}, {"command", "set_bus"}, {"bus", "music"}, {"volume", 0}, {"fade_in_ms", 2000}}));
  for (int ms = 0; ms < 2100; ++ms) {
    advance(1);
    if (gains.back() != engine().bus_gain("music")) gains.push_back(engine().bus_gain("music"));
  }
  EXPECT_EQ(gains.size(), 81u);
  EXPECT_DOUBLE_EQ(engine().bus_gain("music"), 0.0);
  MusicOptions other;
  other.handle = "other";
  other.layer = "other";
  engine().stop_sound("music");
  engine().music("loop.wav", true, false, other);
  for (float sample : render(2)) ASSERT_EQ(sample, 0.0f) << "a new sound on the silent bus is silent";
  engine().stop_all();
  EXPECT_DOUBLE_EQ(engine().bus_gain("music"), 0.0) << "stop_all keeps bus gains";
}

TEST_F(SoundManagerTest, DuckingTakesTheSmallestGainAndEndsAtTheWatchersRelease) {
  folder_.wav("loop.wav", 48000);
  folder_.wav("short.wav", 4800);   // 100 ms
  folder_.wav("longer.wav", 9600);  // 200 ms
  engine().music("loop.wav", true, false);
  ASSERT_EQ(engine().handles(), std::vector<std::string>{"music"});
  render(1);
  auto level = [this] {
    const auto samples = render(1);
    return std::fabs(samples.back());
  };
  const float full = level();
  ASSERT_GT(full, 0.1f);

  PlayOptions a;
  a.ducking = {{"music", 0.5}};
  // Silent effects so that only the music is heard; the second as the server sends it,
  // in percent and as a text.
  ASSERT_NE(engine().play("short.wav", 0.0, 0.0, 1.0, a), nullptr);
  ASSERT_TRUE(engine().handle_audio_command({{"version", 1},
                                             {"command", "play"},
                                             {"kind", "sfx"},
                                             {"asset", "longer.wav"},
                                             {"volume", 0},
                                             {"ducking", {{"music", "20"}}}}));
  EXPECT_NEAR(level() / full, 0.2, 0.01);
  render(15);  // the short one has ended and its watcher released it
  EXPECT_EQ(engine().source_count(), 2u);
  EXPECT_NEAR(level() / full, 0.2, 0.01);
  render(10);
  EXPECT_NEAR(level() / full, 1.0, 0.01) << "back to full once both are released";
}

TEST_F(SoundManagerTest, MasterVolumesAreBoundedAndANonNumberTakesTheInitialValue) {
  // A stored or sent volume that is not a number reaches the engine as its initial
  // value or as a number that is not finite (the preference tests of the session).
  struct Case {
    double value;
    double music, sound, ambience;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const std::vector<Case> cases = {
      {1.5, 1.0, 1.0, 1.0}, {-1, 0.0, 0.0, 0.0},  {0.5, 0.5, 0.5, 0.5},
      {nan, 0.2, 1.0, 0.3}, {inf, 0.2, 1.0, 0.3}, {-inf, 0.2, 1.0, 0.3},
  };
  for (const auto& c : cases) {
    engine().set_music_volume(c.value);
    engine().set_sound_volume(c.value);
    engine().set_ambience_volume(c.value);
    EXPECT_DOUBLE_EQ(engine().music_volume(), c.music) << c.value;
    EXPECT_DOUBLE_EQ(engine().sound_volume(), c.sound) << c.value;
    EXPECT_DOUBLE_EQ(engine().ambience_volume(), c.ambience) << c.value;
  }
}

// ---------------------------------------------------------------- handles and limits

TEST_F(SoundManagerTest, PlayingAHandleTwiceRetiresTheFirstWithTheSecondsFade) {
  folder_.wav("loop.wav", 4800);
  PlayOptions options;
  options.looping = true;
  options.handle = "h";
  auto first = engine().play("loop.wav", 1.0, 0.0, 1.0, options);
  options.fade_out_ms = 400;
  auto second = engine().play("loop.wav", 1.0, 0.0, 1.0, options);
  ASSERT_TRUE(first && second);
  const auto handles = engine().handles();
  ASSERT_EQ(handles.size(), 2u);
  EXPECT_EQ(handles[0].rfind("retired:", 0), 0u);
  EXPECT_EQ(handles[0].size(), 8u + 32u);
  EXPECT_EQ(handles[1], "h");
  engine().stop_sound("h");
  EXPECT_FALSE(second->is_playing());
  EXPECT_TRUE(first->is_playing()) << "stopping the handle leaves the retired sound to its fade";
  advance(430);
  EXPECT_FALSE(first->is_playing());
  EXPECT_EQ(engine().source_count(), 0u);
}

TEST_F(SoundManagerTest, TheGlobalEffectLimitCutsTheLowestOldestOrRefusesTheNewSound) {
  folder_.wav("loop.wav", 4800);
  PlayOptions options;
  options.looping = true;
  std::vector<std::shared_ptr<Stream>> streams;
  for (int i = 0; i < 64; ++i) {
    options.handle = "e" + std::to_string(i);
    options.priority = i == 10 ? -5 : (i == 20 ? -5 : 0);
    streams.push_back(engine().play("loop.wav", 1.0, 0.0, 1.0, options));
    advance(1);
  }
  options.handle = "lower";
  options.priority = -6;
  EXPECT_EQ(engine().play("loop.wav", 1.0, 0.0, 1.0, options), nullptr) << "lower than every playing effect";
  options.handle = "equal";
  options.priority = -5;
  EXPECT_NE(engine().play("loop.wav", 1.0, 0.0, 1.0, options), nullptr);
  EXPECT_FALSE(engine().has_managed_audio(SoundKind::sfx, "e10")) << "the oldest of the lowest priority goes";
  EXPECT_TRUE(engine().has_managed_audio(SoundKind::sfx, "e20"));
  EXPECT_FALSE(streams[10]->is_playing());
  EXPECT_EQ(engine().source_count(), 64u);
}

TEST_F(SoundManagerTest, PerAssetLimitsFollowMaxInstances) {
  folder_.wav("click.wav", 4800);
  folder_.wav("other.wav", 4800);
  struct Case {
    Json max_instances;
    std::size_t kept;
  };
  const std::vector<Case> cases = {{2, 2}, {"2", 2}, {"2.5", 2}, {1, 1}, {0, 70}, {-3, 70}, {100, 64}, {"many", 70}};
  for (const auto& c : cases) {
    engine().stop_all();
    for (int i = 0; i < 70; ++i) {
      engine().handle_audio_command({{"version", 1},
                                     {"command", "play"},
                                     {"kind", "sfx"},
                                     {"asset", "click.wav"},
                                     {"loop", true},
                                     {"handle", "c" + std::to_string(i)},
                                     {"max_instances", c.max_instances}});
      advance(1);
    }
    EXPECT_EQ(engine().source_count(), std::min<std::size_t>(c.kept, 64)) << c.max_instances.dump();
    if (c.kept == 2) {
      EXPECT_EQ(engine().handles(), (std::vector<std::string>{"c68", "c69"})) << "the oldest instances were cut";
    }
  }
}

TEST_F(SoundManagerTest, TheGenerationTableStaysNear512) {
  folder_.wav("tick.wav", 48);  // 1 ms
  for (int i = 0; i < 700; ++i) {
    engine().play("tick.wav");
    render(1);
  }
  render(10);
  EXPECT_EQ(engine().source_count(), 0u);
  EXPECT_LE(engine().generation_entries(), MAX_GENERATION_ENTRIES);
}

TEST_F(SoundManagerTest, AboveThe512LiveSourcesANewSoundKeepsItsGeneration) {
  // Every replay of one target retires the layer before it; with a fade-out of a
  // second, 520 of them live at once, more than the generation table's size.
  folder_.wav("loop.wav", 4800);
  MusicOptions options;
  options.fade_in_ms = 0;
  options.fade_out_ms = 1000;
  for (int i = 0; i < 520; ++i) ASSERT_TRUE(engine().music("loop.wav", true, true, options)) << i;
  EXPECT_EQ(engine().source_count(), 520u);
  EXPECT_LE(engine().generation_entries(), std::max<std::size_t>(MAX_GENERATION_ENTRIES, engine().source_count()));
  options.fade_in_ms = 200;
  ASSERT_TRUE(engine().music("loop.wav", true, true, options));
  advance(1100);
  EXPECT_EQ(engine().handles(), std::vector<std::string>{"music"}) << "every retired layer ended with its fade";
  ASSERT_FALSE(writes_for("music").empty());
  EXPECT_FLOAT_EQ(writes_for("music").back().volume, 1.0f) << "the newest layer faded in";
}

TEST_F(SoundManagerTest, AOneShotIsReleasedByItsWatcherWithin50MsOfItsEnd) {
  folder_.wav("tick.wav", 480);  // 10 ms
  ASSERT_NE(engine().play("tick.wav"), nullptr);
  EXPECT_EQ(engine().source_count(), 1u);
  render(6);
  EXPECT_EQ(engine().source_count(), 0u);
  EXPECT_EQ(engine().cache_tracked_streams(), 0u);
}

TEST_F(SoundManagerTest, ASoundPlayedTwiceReadsItsFileOnce) {
  folder_.wav("menuclick.ogg", 480);  // the engine recognises formats from the bytes
  EXPECT_NE(engine().play_menuclick(), nullptr);
  EXPECT_NE(engine().play_menuclick(), nullptr);
  EXPECT_EQ(engine().cache_file_reads(), 1u);
}

TEST_F(SoundManagerTest, InterfaceCuesPlayOnTheUiBusWithTwoInstancesAtMost) {
  folder_.wav("menuclick.ogg", 4800);
  EXPECT_EQ(engine().play_ui_cue("no_such_cue"), nullptr);
  for (int i = 0; i < 5; ++i) EXPECT_NE(engine().play_ui_cue("list_move"), nullptr);
  EXPECT_EQ(engine().source_count(), 2u);
  EXPECT_EQ(ui_cue_asset("checkbox_list_on"), "checkbox_list_on.wav");
}

// ---------------------------------------------------------------- the decision log

class DecisionLogTest : public EngineFixture {
 protected:
  void adjust(SoundManagerOptions& options) override { options.decision_log = folder_.root() / "audio.jsonl"; }
};

TEST_F(DecisionLogTest, EveryDecisionIsOneJsonLine) {
  folder_.wav("tick.wav", 480);
  engine().play("tick.wav");
  engine().play("missing.wav");
  engine().handle_audio_command({{"version", 1}, {"command", "set_bus"}, {"bus", "sfx"}, {"volume", 50}});
  render(10);
  engine().stop_all();
  render(1);
  std::ifstream in(folder_.root() / "audio.jsonl");
  std::vector<std::string> events;
  for (std::string line; std::getline(in, line);) {
    auto parsed = json_text::parse(line);
    ASSERT_TRUE(parsed) << line;
    events.push_back((*parsed)["event"].get<std::string>());
    if (events.back() == "play") {
      EXPECT_EQ((*parsed)["asset"], "tick.wav");
      EXPECT_EQ((*parsed)["kind"], "sfx");
      EXPECT_EQ((*parsed)["bus"], "sfx");
      EXPECT_TRUE((*parsed)["volume"].is_number());
      EXPECT_EQ((*parsed)["handle"].get<std::string>().rfind("oneshot:", 0), 0u);
    }
  }
  EXPECT_EQ(events, (std::vector<std::string>{"play", "refused", "bus_gain", "released", "stop_all"}));
}

TEST(DecisionLogEnvironmentTest, CorvantaAudioLogNamesTheFileWhenNoPathIsGiven) {
  testing::SoundsFolder folder;
  folder.wav("tick.wav", 480);
  const auto log_path = folder.root() / "from-env.jsonl";
  ::corvanta::testing::support::set_environment("CORVANTA_AUDIO_LOG", path_to_utf8(log_path));
  Mixer::instance().shutdown();
  {
    SoundManagerOptions options;
    options.sounds_folder = folder.sounds();
    options.output.device = OutputConfig::Device::manual;
    options.clock = std::make_shared<ManualClock>();
    SoundManager engine(options);
    ::corvanta::testing::support::unset_environment("CORVANTA_AUDIO_LOG");
    engine.play("tick.wav");
  }  // the last lines are written when the engine goes
  Mixer::instance().shutdown();
  std::ifstream in(log_path);
  std::string line;
  ASSERT_TRUE(std::getline(in, line));
  EXPECT_EQ(line.rfind("{\"event\": \"play\", \"handle\": \"oneshot:", 0), 0u) << line;
}

}  // namespace
}  // namespace corvanta::audio
