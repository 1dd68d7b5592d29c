// The pure pieces of voice capture and playback: PCM gain and downmix, the playback
// buffer of a remote voice, the mix of several voices, the frame buffer between the
// input callback and the voice loop, and the stable ids of input devices.
#include <gtest/gtest.h>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include <atomic>
#include <cstring>
#include <future>
#include <thread>

#include "client/audio/mixer/mix_tap.hpp"
#include "client/voice/bounded_pcm_buffer.hpp"
#include "client/voice/input_capture.hpp"
#include "client/voice/input_devices.hpp"
#include "client/voice/output_player.hpp"
#include "client/voice/pcm.hpp"
#include "client/voice/voice_constants.hpp"
#include "client/voice/voice_task.hpp"

namespace corvanta::voice {
namespace {

std::vector<std::uint8_t> bytes_of(const std::vector<std::int16_t>& samples) {
  std::vector<std::uint8_t> out(samples.size() * 2);
  for (std::size_t i = 0; i < samples.size(); ++i) store_sample(out.data() + i * 2, samples[i]);
  return out;
}

std::vector<std::int16_t> samples_of(const std::vector<std::uint8_t>& bytes) {
  std::vector<std::int16_t> out(bytes.size() / 2);
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = load_sample(bytes.data() + i * 2);
  return out;
}

// A ramp of distinct samples, so that any reordering or loss shows.
std::vector<std::uint8_t> ramp_bytes(std::size_t bytes, int first = 0) {
  std::vector<std::int16_t> samples(bytes / 2);
  for (std::size_t i = 0; i < samples.size(); ++i)
    samples[i] = static_cast<std::int16_t>((first + static_cast<int>(i)) % 30000);
  return bytes_of(samples);
}

constexpr std::size_t STEREO_FRAME = 4;
// The buffer's rules are tested on one configuration of it, whatever the player uses.
constexpr int BUFFER_MS = 250, STARTUP_MS = 40, IDLE_RESET_MS = 200, BACKLOG_MS = 100, BACKLOG_WINDOW_MS = 500;
const std::size_t STEREO_BLOCK = voice_bytes_for_ms(VOICE_IO_BLOCK_MS, 2);

BoundedPcmBuffer stereo_track_buffer(BoundedPcmBuffer::VolumeGetter volume = [] { return 1.0; }) {
  return BoundedPcmBuffer(std::move(volume), voice_bytes_for_ms(BUFFER_MS, 2), STEREO_FRAME,
                          voice_bytes_for_ms(STARTUP_MS, 2), voice_bytes_for_ms(IDLE_RESET_MS, 2));
}

TEST(PcmTest, GainScalesTruncatesTowardZeroAndLimits) {
  struct Case {
    double gain;
    std::vector<std::int16_t> in;
    std::vector<std::int16_t> out;
  };
  const std::vector<Case> cases = {
      {0.5, {-3, 3, 100, -32768, 32767}, {-1, 1, 50, -16384, 16383}},
      {2.0, {20000, -20000, 5}, {32767, -32768, 10}},
      {0.1, {9, -9, 10}, {0, 0, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.gain);
    auto pcm = bytes_of(c.in);
    apply_pcm_gain(pcm, c.gain);
    EXPECT_EQ(samples_of(pcm), c.out);
  }
  // A gain of exactly 1.0 leaves every byte as it was, even an odd trailing one.
  std::vector<std::uint8_t> odd = {1, 2, 3, 4, 5};
  apply_pcm_gain(odd, 1.0);
  EXPECT_EQ(odd, (std::vector<std::uint8_t>{1, 2, 3, 4, 5}));
}

TEST(PcmTest, DownmixAveragesChannelsTowardZero) {
  struct Case {
    int channels;
    std::vector<std::int16_t> in;
    std::vector<std::int16_t> out;
  };
  const std::vector<Case> cases = {
      {2, {3, 4}, {3}},          {2, {-3, -4}, {-3}},
      {2, {3, -4}, {0}},         {2, {32767, 32767, -32768, -32768}, {32767, -32768}},
      {2, {10, 20, 30}, {15}},  // a partial trailing frame is dropped
      {1, {1, 2, 3}, {1, 2, 3}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.in));
    EXPECT_EQ(samples_of(downmix_to_mono(bytes_of(c.in), c.channels)), c.out);
  }
}

TEST(BoundedPcmBufferTest, RefusesSizesThatHoldNoFrame) {
  EXPECT_THROW(BoundedPcmBuffer([] { return 1.0; }, 100, 1), std::invalid_argument);
  EXPECT_THROW(BoundedPcmBuffer([] { return 1.0; }, 3, 4), std::invalid_argument);
  BoundedPcmBuffer rounded([] { return 1.0; }, 4003, 4, 9000, 403);
  EXPECT_EQ(rounded.max_bytes(), 4000u);
  EXPECT_EQ(rounded.startup_bytes(), 4000u);  // at most the cap
  EXPECT_EQ(rounded.idle_reset_bytes(), 400u);
}

TEST(BoundedPcmBufferTest, StartsAfterTheStartupAmountWithAWholeBlock) {
  auto buffer = stereo_track_buffer();
  ASSERT_EQ(buffer.startup_bytes(), 7680u);
  buffer.extend(ramp_bytes(7676));
  EXPECT_TRUE(buffer.read(STEREO_BLOCK).empty()) << "39.9 ms buffered is not enough";
  buffer.extend(ramp_bytes(4, 3838));
  auto first = buffer.read(STEREO_BLOCK);
  EXPECT_EQ(first, ramp_bytes(STEREO_BLOCK));
  // Playing now: what is there is returned, even less than a block.
  auto rest = buffer.read(STEREO_BLOCK);
  EXPECT_EQ(rest.size(), 7680u - STEREO_BLOCK);
}

TEST(BoundedPcmBufferTest, StarvedForTenBlocksWaitsForTheStartupAmountAgain) {
  auto buffer = stereo_track_buffer();
  buffer.extend(ramp_bytes(7680));
  ASSERT_EQ(buffer.read(7680).size(), 7680u);
  for (int empty = 0; empty < 9; ++empty) EXPECT_TRUE(buffer.read(STEREO_BLOCK).empty());
  buffer.extend(ramp_bytes(STEREO_FRAME));
  EXPECT_EQ(buffer.read(STEREO_BLOCK).size(), STEREO_FRAME) << "nine empty blocks: still playing";
  for (int empty = 0; empty < 10; ++empty) EXPECT_TRUE(buffer.read(STEREO_BLOCK).empty());
  buffer.extend(ramp_bytes(STEREO_BLOCK));
  EXPECT_TRUE(buffer.read(STEREO_BLOCK).empty()) << "ten empty blocks: waits for 40 ms again";
  buffer.extend(ramp_bytes(STEREO_BLOCK));
  EXPECT_EQ(buffer.read(STEREO_BLOCK).size(), STEREO_BLOCK);
}

TEST(BoundedPcmBufferTest, KeepsTheNewestAudioWithinTheCapAndWholeFramesOnly) {
  struct Case {
    const char* name;
    std::vector<std::size_t> appends;
    std::size_t expected_length;
  };
  const std::vector<Case> cases = {
      {"300 ms at once keeps the newest 250 ms", {voice_bytes_for_ms(300, 2)}, 48000},
      {"3 bytes to a stereo buffer add nothing", {3}, 0},
      {"10 bytes add 8", {10}, 8},
      {"200 ms then 100 ms drops the oldest 50 ms", {voice_bytes_for_ms(200, 2), voice_bytes_for_ms(100, 2)}, 48000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto buffer = stereo_track_buffer();
    int first = 0;
    std::vector<std::uint8_t> all;
    for (auto size : c.appends) {
      auto piece = ramp_bytes(size, first);
      first += static_cast<int>(size / 2);
      buffer.extend(piece);
      all.insert(all.end(), piece.begin(), piece.begin() + static_cast<long>(size / STEREO_FRAME * STEREO_FRAME));
    }
    EXPECT_EQ(buffer.length(), c.expected_length);
    if (c.expected_length >= buffer.startup_bytes()) {
      auto read = buffer.read(c.expected_length);
      EXPECT_TRUE(std::equal(read.begin(), read.end(), all.end() - static_cast<long>(c.expected_length)))
          << "the newest audio, in order";
    }
  }
}

// A voice played block by block: each 20 ms block is read, then what arrived meanwhile
// is appended. Audio that piled up is dropped from its oldest end, so the delay stays
// near the startup amount; jitter room and bursts that drain again are left alone.
TEST(BoundedPcmBufferTest, KeepsTheDelayNearTheStartupAmount) {
  const std::size_t ms = voice_bytes_for_ms(1, 2);
  const int samples_per_ms = static_cast<int>(ms / 2);
  struct Case {
    const char* name;
    int prefill_ms;
    std::vector<std::pair<int, int>> arrivals;  // (blocks, ms arriving after each)
    int trimmed_ms;
    int first_played_ms;  // where in the audio playout starts
    int jumps;            // places where played audio skips ahead
    int final_ms;
  };
  const std::vector<Case> cases = {
      {"a device that starts late plays from the newest 40 ms", 250, {{40, 20}}, 210, 210, 0, 40},
      {"a 120 ms burst that stays is trimmed after a window", 40, {{5, 20}, {1, 140}, {54, 20}}, 100, 0, 1, 60},
      {"80 ms standing is room for jitter and is kept", 40, {{5, 20}, {1, 80}, {54, 20}}, 0, 0, 0, 100},
      {"a burst that drains again within the window is kept", 40, {{5, 20}, {1, 140}, {6, 0}, {48, 20}}, 0, 0, 0, 40},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BoundedPcmBuffer buffer([] { return 1.0; }, voice_bytes_for_ms(BUFFER_MS, 2), STEREO_FRAME,
                            voice_bytes_for_ms(STARTUP_MS, 2), voice_bytes_for_ms(IDLE_RESET_MS, 2),
                            voice_bytes_for_ms(BACKLOG_MS, 2), voice_bytes_for_ms(BACKLOG_WINDOW_MS, 2));
    int sent = 0;  // samples appended so far
    auto arrive = [&](int length_ms) {
      buffer.extend(ramp_bytes(static_cast<std::size_t>(length_ms) * ms, sent));
      sent += length_ms * samples_per_ms;
    };
    arrive(c.prefill_ms);
    std::vector<std::int16_t> played;
    for (const auto& [blocks, arriving_ms] : c.arrivals) {
      for (int i = 0; i < blocks; ++i) {
        const auto block = samples_of(buffer.read(STEREO_BLOCK));
        ASSERT_EQ(block.size() * 2, STEREO_BLOCK) << "never starved";
        played.insert(played.end(), block.begin(), block.end());
        arrive(arriving_ms);
      }
    }
    EXPECT_EQ(buffer.trimmed_bytes(), static_cast<std::size_t>(c.trimmed_ms) * ms);
    EXPECT_EQ(played.front(), c.first_played_ms * samples_per_ms % 30000);
    int jumps = 0;
    for (std::size_t i = 1; i < played.size(); ++i) {
      if (played[i] != (played[i - 1] + 1) % 30000) ++jumps;
    }
    EXPECT_EQ(jumps, c.jumps) << "played in order, skipping only where trimmed";
    EXPECT_EQ(buffer.length(), static_cast<std::size_t>(c.final_ms) * ms);
  }
  // A device block larger than the startup amount starts with that whole block.
  auto buffer = stereo_track_buffer();
  buffer.extend(ramp_bytes(100 * ms));
  EXPECT_EQ(buffer.read(60 * ms), ramp_bytes(60 * ms, 40 * samples_per_ms));
  EXPECT_EQ(buffer.length(), 0u);
}

// A voice read in 5 ms device blocks while 10 ms frames arrive after every second
// read, as the player runs it: what stands above the lowest point of a window is
// trimmed until the voice plays just in time, a little jitter room is left alone, and
// a trim that a late frame then turns into a gap makes the voice keep that much more,
// so the next late frame plays without one (instead of a gap after every trim).
TEST(BoundedPcmBufferTest, TrimsTowardTheKeptLevelAndKeepsMoreAfterAGapItCaused) {
  const std::size_t ms = voice_bytes_for_ms(1, 2);
  struct Case {
    const char* name;
    std::vector<std::pair<int, int>> extra;  // (tick, ms) arriving besides the frames
    std::vector<std::pair<int, int>> late;   // (tick, ticks) a frame due then comes late
    int ticks;
    int trimmed_ms;
    int starved_ms;
    int gaps;  // runs of short reads
    int keep_ms;
    int final_ms;  // left after the last read
  };
  const std::vector<Case> cases = {
      {"a voice just in time is left alone", {}, {}, 300, 0, 0, 0, 0, 10},
      {"10 ms standing above the low is trimmed away", {{5, 10}}, {}, 300, 10, 0, 0, 0, 10},
      {"5 ms standing is room for jitter and is kept", {{5, 5}}, {}, 300, 0, 0, 0, 0, 15},
      {"a frame 5 ms late after a trim: one gap, then the jitter room holds",
       {{5, 10}},
       {{221, 1}},
       300,
       10,
       5,
       1,
       5,
       15},
      {"a frame 10 ms late after a trim: one gap, the next late frame plays without",
       {{5, 10}},
       {{221, 2}, {471, 2}},
       600,
       10,
       10,
       1,
       10,
       20},
      {"two frames late after a trim: the voice keeps the 20 ms they missed, more than it starts with",
       {{5, 10}},
       {{221, 4}, {223, 2}, {471, 4}, {473, 2}},
       600,
       10,
       20,
       1,
       20,
       30},
      {"a gap long after a trim keeps the kept amount and is trimmed again",
       {{5, 10}},
       {{401, 2}},
       700,
       20,
       10,
       1,
       0,
       10},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BoundedPcmBuffer buffer([] { return 1.0; }, voice_bytes_for_ms(BUFFER_MS, 2), STEREO_FRAME, 10 * ms,
                            voice_bytes_for_ms(IDLE_RESET_MS, 2), 5 * ms, voice_bytes_for_ms(BACKLOG_WINDOW_MS, 2), 0);
    buffer.extend(std::vector<std::uint8_t>(10 * ms));
    std::vector<int> due(static_cast<std::size_t>(c.ticks) + 3, 0);  // ms arriving after each tick's read
    for (int tick = 1; tick < c.ticks; tick += 2) due[static_cast<std::size_t>(tick)] += 10;
    for (const auto& [tick, by] : c.late) {
      due[static_cast<std::size_t>(tick)] -= 10;
      due[static_cast<std::size_t>(tick + by)] += 10;
    }
    for (const auto& [tick, length_ms] : c.extra) due[static_cast<std::size_t>(tick)] += length_ms;
    for (int tick = 0; tick < c.ticks; ++tick) {
      (void)buffer.read(5 * ms);
      if (due[static_cast<std::size_t>(tick)] > 0) {
        buffer.extend(std::vector<std::uint8_t>(static_cast<std::size_t>(due[static_cast<std::size_t>(tick)]) * ms));
      }
    }
    EXPECT_EQ(buffer.trimmed_bytes(), static_cast<std::size_t>(c.trimmed_ms) * ms);
    EXPECT_EQ(buffer.starved_bytes(), static_cast<std::size_t>(c.starved_ms) * ms);
    EXPECT_EQ(buffer.gaps(), static_cast<std::size_t>(c.gaps));
    EXPECT_EQ(buffer.backlog_keep_bytes(), static_cast<std::size_t>(c.keep_ms) * ms);
    EXPECT_EQ(buffer.length(), static_cast<std::size_t>(c.final_ms) * ms);
  }
}

TEST(BoundedPcmBufferTest, ServesWholeFramesAndAppliesTheVolumeOnArrival) {
  double volume = 0.5;
  BoundedPcmBuffer buffer([&] { return volume; }, 48000, STEREO_FRAME);
  buffer.extend(bytes_of({1000, -1000}));
  volume = 1.0;
  buffer.extend(bytes_of({1000, -1000}));
  EXPECT_EQ(samples_of(buffer.read(3841)), (std::vector<std::int16_t>{500, -500, 1000, -1000}))
      << "a volume change affects audio received after it";
  buffer.extend(ramp_bytes(STEREO_BLOCK * 2));
  EXPECT_EQ(buffer.read(3841).size(), 3840u);
  buffer.clear();
  EXPECT_EQ(buffer.length(), 0u);
}

TEST(VoiceMixTest, OneVoiceIsCopiedAndSeveralAreSummedAndLimited) {
  std::vector<std::int32_t> scratch(VOICE_IO_BLOCK_FRAMES * 2);
  std::vector<std::uint8_t> temp(STEREO_BLOCK);
  auto make = [] { return std::make_shared<BoundedPcmBuffer>([] { return 1.0; }, 48000, STEREO_FRAME); };

  // One talking participant: the output is exactly its samples; a short read leaves silence after it.
  auto single = make();
  auto quiet = make();
  single->extend(ramp_bytes(1000));
  std::vector<std::shared_ptr<BoundedPcmBuffer>> one = {quiet, single};
  std::vector<std::uint8_t> out(STEREO_BLOCK, 0xAB);
  render_voice_mix(one, out, scratch, temp);
  EXPECT_TRUE(std::equal(out.begin(), out.begin() + 1000, ramp_bytes(1000).begin()));
  EXPECT_TRUE(std::all_of(out.begin() + 1000, out.end(), [](std::uint8_t b) { return b == 0; }));

  // Two at full scale, in phase: limited to 32767 and -32768; a shorter voice adds to the start only.
  auto loud = make();
  auto loud_too = make();
  auto short_voice = make();
  std::vector<std::int16_t> full;
  for (int i = 0; i < VOICE_IO_BLOCK_FRAMES; ++i) {
    full.push_back(i % 2 == 0 ? 32767 : -32768);
    full.push_back(i % 2 == 0 ? 32767 : -32768);
  }
  loud->extend(bytes_of(full));
  loud_too->extend(bytes_of(full));
  short_voice->extend(bytes_of({7, 7}));
  std::vector<std::shared_ptr<BoundedPcmBuffer>> three = {loud, loud_too, short_voice};
  render_voice_mix(three, out, scratch, temp);
  EXPECT_EQ(samples_of(out), full);

  auto a = make();
  auto b = make();
  a->extend(bytes_of({100, -100, 200, -200}));
  b->extend(bytes_of({1, 1}));
  std::vector<std::shared_ptr<BoundedPcmBuffer>> two = {a, b};
  std::vector<std::uint8_t> small(8);
  render_voice_mix(two, small, scratch, temp);
  EXPECT_EQ(samples_of(small), (std::vector<std::int16_t>{101, -99, 200, -200}));

  // Nothing buffered anywhere: silence.
  render_voice_mix(two, small, scratch, temp);
  EXPECT_EQ(samples_of(small), (std::vector<std::int16_t>{0, 0, 0, 0}));
}

// Frames of the game's mix, each one value on both sides unless told.
std::vector<float> game_frames(std::initializer_list<std::pair<float, float>> frames) {
  std::vector<float> out;
  for (auto [left, right] : frames) {
    out.push_back(left);
    out.push_back(right);
  }
  return out;
}

TEST(MixTapTest, KeepsNothingUnreadAndOnlyTheNewestWhenTheReaderLags) {
  auto& tap = audio::MixTap::instance();
  std::vector<float> got(8, 9.0f);
  const auto three = game_frames({{0.1f, -0.1f}, {0.2f, -0.2f}, {0.3f, -0.3f}});
  tap.push(three.data(), 3, 48000);
  tap.attach();
  EXPECT_EQ(tap.take(got.data(), 4, 100), 0u) << "pushed while nobody read";
  tap.push(three.data(), 3, 48000);
  EXPECT_EQ(tap.sample_rate(), 48000);
  EXPECT_EQ(tap.take(got.data(), 4, 1), 1u) << "only the newest frame was to be kept";
  EXPECT_FLOAT_EQ(got[0], 0.3f);
  EXPECT_FLOAT_EQ(got[1], -0.3f);
  std::vector<float> loud(audio::MixTap::CAPACITY_FRAMES * 2 + 20, 0.5f);
  tap.push(loud.data(), audio::MixTap::CAPACITY_FRAMES + 10, 48000);
  std::vector<float> all(loud.size());
  EXPECT_EQ(tap.take(all.data(), audio::MixTap::CAPACITY_FRAMES + 10, audio::MixTap::CAPACITY_FRAMES + 10),
            audio::MixTap::CAPACITY_FRAMES)
      << "what did not fit was dropped";
  tap.detach();
}

TEST(GameMixTest, TheGameMixIsAddedToTheVoicesBeforeTheDownmix) {
  struct Case {
    const char* name;
    int channels;
    std::vector<std::int16_t> voice;
    std::vector<float> game;  // stereo frames pushed by the mixer
    bool wanted;
    std::vector<std::int16_t> expected;
  };
  const std::vector<Case> cases = {
      {"stereo, side by side",
       2,
       {100, -100, 0, 0},
       game_frames({{0.5f, -0.25f}, {0.0f, 1.0f}}),
       true,
       {16484, -8292, 0, 32767}},
      {"mono takes the average", 1, {100, 7}, game_frames({{0.5f, 0.25f}, {-1.0f, -1.0f}}), true, {12388, -32760}},
      {"limited to 16 bits", 2, {30000, -30000}, game_frames({{0.5f, -0.5f}}), true, {32767, -32768}},
      {"less game audio than voice", 2, {5, 6, 7, 8}, game_frames({{0.0f, 0.001f}}), true, {5, 39, 7, 8}},
      {"no game audio", 1, {1, 2, 3}, {}, true, {1, 2, 3}},
      {"not wanted", 2, {1, 2}, game_frames({{0.5f, 0.5f}}), false, {1, 2}},
  };
  auto& tap = audio::MixTap::instance();
  tap.attach();
  std::vector<float> scratch(static_cast<std::size_t>(VOICE_IO_BLOCK_FRAMES) * 2);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    tap.take(scratch.data(), 0, 0);
    tap.push(c.game.data(), c.game.size() / 2, VOICE_SAMPLE_RATE);
    set_game_mix_in_echo_reference(c.wanted);
    EchoReferenceBlock block;
    block.bytes = c.voice.size() * 2;
    std::memcpy(block.pcm, c.voice.data(), block.bytes);
    add_game_mix(block, c.channels, scratch);
    std::vector<std::int16_t> mixed(c.voice.size());
    std::memcpy(mixed.data(), block.pcm, block.bytes);
    EXPECT_EQ(mixed, c.expected);
    EXPECT_EQ(tap.take(scratch.data(), 10, 100), 0u) << "nothing of it is left standing";
  }
  set_game_mix_in_echo_reference(true);
  tap.detach();
}

TEST(GameMixTest, ShortDeviceBlocksAreGatheredIntoWholeFrames) {
  struct Case {
    int channels;
    std::vector<std::size_t> block_frames;  // frames of each block given in turn
    std::vector<bool> ready;                // what each call answered
    std::size_t gathered_frames;            // frames held after the last call
  };
  const std::vector<Case> cases = {
      {2, {240, 240}, {false, true}, 480},
      {2, {480}, {true}, 480},
      {1, {160, 160, 160}, {false, false, true}, 480},
      {2, {240, 720}, {false, true}, 960},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.block_frames.size());
    EchoReferenceBlock gathered;
    gathered.bytes = 0;
    std::vector<bool> ready;
    int next = 0;
    for (std::size_t frames : c.block_frames) {
      EchoReferenceBlock block;
      block.bytes = frames * static_cast<std::size_t>(c.channels) * 2;
      for (std::size_t i = 0; i < block.bytes / 2; ++i) {
        const auto value = static_cast<std::int16_t>(next++);
        std::memcpy(block.pcm + i * 2, &value, 2);
      }
      ready.push_back(gather_echo_block(gathered, block, c.channels));
    }
    EXPECT_EQ(ready, c.ready);
    ASSERT_EQ(gathered.bytes, c.gathered_frames * static_cast<std::size_t>(c.channels) * 2);
    for (std::size_t i = 0; i < gathered.bytes / 2; ++i) {
      std::int16_t value = 0;
      std::memcpy(&value, gathered.pcm + i * 2, 2);
      ASSERT_EQ(value, static_cast<std::int16_t>(i)) << "in order, nothing lost, at " << i;
    }
  }
}

TEST(EchoQueueTest, AFullQueueLosesItsOldestBlock) {
  // More blocks than the queue keeps: the newest it keeps survive, whatever the lap.
  constexpr int kept = VOICE_ECHO_REFERENCE_QUEUE_FRAMES;
  for (int blocks : {kept + 1, kept + 2, kept + 3, 2 * kept + 1, 100}) {
    SCOPED_TRACE(blocks);
    LatestFramesRing<int> queue(kept);
    for (int block = 1; block <= blocks; ++block) queue.push(block);
    std::vector<int> taken;
    int item = 0;
    while (queue.pop(item)) taken.push_back(item);
    std::vector<int> newest;
    for (int block = blocks - kept + 1; block <= blocks; ++block) newest.push_back(block);
    EXPECT_EQ(taken, newest);
    EXPECT_EQ(queue.dropped(), static_cast<std::uint64_t>(blocks - kept));
    queue.push(blocks + 1);
    queue.discard();
    EXPECT_FALSE(queue.pop(item));
    queue.push(blocks + 2);
    ASSERT_TRUE(queue.pop(item));
    EXPECT_EQ(item, blocks + 2);
  }
  EXPECT_THROW(LatestFramesRing<int>(0), std::invalid_argument);
}

// The voice loop of these tests: an io_context on a thread of its own.
class LoopThread {
 public:
  LoopThread() : guard_(context_.get_executor()), thread_([this] { context_.run(); }) {}
  ~LoopThread() {
    guard_.reset();
    context_.stop();
    thread_.join();
  }
  LoopExecutor executor() { return context_.get_executor(); }
  template <typename F>
  auto run(F work) {
    std::packaged_task<decltype(work())()> task(std::move(work));
    auto result = task.get_future();
    boost::asio::post(context_, [&task] { task(); });
    return result.get();
  }

 private:
  boost::asio::io_context context_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> guard_;
  std::thread thread_;
};

// Takes frames from the buffer on the loop until the end marker, noting each frame's first sample.
std::vector<int> drain(LoopThread& loop, InputFrameBuffer& buffer) {
  auto result = std::make_shared<std::promise<std::vector<int>>>();
  auto future = result->get_future();
  auto seen = std::make_shared<std::vector<int>>();
  auto next = std::make_shared<std::function<void()>>();
  auto executor = loop.executor();
  *next = [&buffer, seen, result, next, executor] {
    buffer.get([seen, result, next, executor](std::optional<CapturedInputFrame> frame) {
      if (!frame) {
        result->set_value(*seen);
        boost::asio::post(executor, [next] { *next = nullptr; });  // not from inside itself
        return;
      }
      seen->push_back(frame->pcm[0]);
      (*next)();
    });
  };
  boost::asio::post(loop.executor(), [next] { (*next)(); });
  auto frames = future.get();
  loop.run([next] {
    *next = nullptr;  // the chain holds itself; undone on the loop before the loop goes
    return true;
  });
  return frames;
}

TEST(InputFrameBufferTest, CutsCallbackBlocksIntoTenMillisecondFrames) {
  struct Case {
    std::size_t block;
    std::vector<int> frames;  // first sample of each frame
  };
  const std::vector<Case> cases = {{960, {0, 480}}, {1000, {0, 480}}, {400, {}}, {1440, {0, 480, 960}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.block);
    LoopThread loop;
    InputFrameBuffer buffer(loop.executor(), VOICE_CAPTURE_RING_FRAMES);
    std::vector<std::int16_t> block(c.block);
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<std::int16_t>(i);
    buffer.put_block(block.data(), block.size(), 0.004, 1.0);
    loop.run([&] {
      buffer.close();
      return true;
    });
    EXPECT_EQ(drain(loop, buffer), c.frames);
  }
}

TEST(InputFrameBufferTest, BlocksShorterThanAFrameJoinIntoWholeFrames) {
  struct Case {
    std::vector<std::size_t> blocks;
    std::vector<int> frames;  // first sample of each frame; samples count up across blocks
  };
  const std::vector<Case> cases = {{{240, 240}, {0}},
                                   {{240, 240, 240}, {0}},
                                   {{300, 180, 1000}, {0, 480, 960}},
                                   {{100, 960}, {0, 480}},
                                   {{479, 1}, {0}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.blocks.size());
    LoopThread loop;
    InputFrameBuffer buffer(loop.executor(), VOICE_CAPTURE_RING_FRAMES);
    int next = 0;
    for (std::size_t size : c.blocks) {
      std::vector<std::int16_t> block(size);
      for (auto& sample : block) sample = static_cast<std::int16_t>(next++);
      buffer.put_block(block.data(), block.size(), 0.0, 1.0);
    }
    loop.run([&] {
      buffer.close();
      return true;
    });
    EXPECT_EQ(drain(loop, buffer), c.frames);
  }
}

TEST(InputFrameBufferTest, AStalledPumpLosesTheOldestFramesAndCloseIgnoresLaterOnes) {
  LoopThread loop;
  EXPECT_THROW(InputFrameBuffer(loop.executor(), 0), std::invalid_argument);
  InputFrameBuffer buffer(loop.executor(), VOICE_CAPTURE_RING_FRAMES);
  std::int16_t frame[VOICE_INPUT_FRAME_SAMPLES] = {};
  for (int i = 1; i <= 21; ++i) {
    frame[0] = static_cast<std::int16_t>(i);
    buffer.put(frame, 0.0, 0.0);
  }
  EXPECT_EQ(buffer.size(), 20u) << "never more than 20";
  loop.run([&] {
    buffer.close();
    return true;
  });
  frame[0] = 99;
  buffer.put(frame, 0.0, 0.0);
  std::vector<int> expected;
  for (int i = 2; i <= 21; ++i) expected.push_back(i);
  EXPECT_EQ(drain(loop, buffer), expected) << "the 21st pushed out the first; nothing after close";
}

TEST(InputFrameBufferTest, AStandingBacklogIsCutToTheNewestFrames) {
  struct Case {
    int waiting;
    std::size_t keep;
    std::size_t dropped;
    std::vector<int> left;
  };
  const std::vector<Case> cases = {
      {0, 3, 0, {}}, {3, 3, 0, {1, 2, 3}}, {10, 3, 7, {8, 9, 10}}, {25, 3, 17, {23, 24, 25}}, {4, 0, 4, {}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.waiting);
    LoopThread loop;
    InputFrameBuffer buffer(loop.executor(), VOICE_CAPTURE_RING_FRAMES);
    std::int16_t frame[VOICE_INPUT_FRAME_SAMPLES] = {};
    for (int i = 1; i <= c.waiting; ++i) {
      frame[0] = static_cast<std::int16_t>(i);
      buffer.put(frame, 0.0, 0.0);
    }
    EXPECT_EQ(loop.run([&] { return buffer.drop_oldest_beyond(c.keep); }), c.dropped);
    loop.run([&] {
      buffer.close();
      return true;
    });
    EXPECT_EQ(drain(loop, buffer), c.left);
  }
}

TEST(InputFrameBufferTest, FramesFromTheCallbackThreadReachAWaitingConsumerInOrder) {
  // The consumer waits before any frame exists; a producer thread then puts frames at
  // its own pace. No wake-up may be lost, however the two interleave.
  LoopThread loop;
  InputFrameBuffer buffer(loop.executor(), VOICE_CAPTURE_RING_FRAMES);
  constexpr int total = 2000;
  auto received = std::make_shared<std::vector<int>>();
  auto all = std::make_shared<std::promise<void>>();
  auto next = std::make_shared<std::function<void()>>();
  auto executor = loop.executor();
  *next = [&buffer, received, all, next, executor] {
    buffer.get([received, all, next, executor](std::optional<CapturedInputFrame> frame) {
      if (!frame) return;
      received->push_back(frame->pcm[0]);
      if (received->back() == total - 1) {
        all->set_value();
        boost::asio::post(executor, [next] { *next = nullptr; });  // not from inside itself
        return;
      }
      boost::asio::post(executor, [next] { (*next)(); });  // as the pump does: one frame per turn of the loop
    });
  };
  boost::asio::post(loop.executor(), [next] { (*next)(); });
  std::thread producer([&] {
    std::int16_t frame[VOICE_INPUT_FRAME_SAMPLES] = {};
    for (int i = 0; i < total; ++i) {
      frame[0] = static_cast<std::int16_t>(i);
      buffer.put(frame, 0.0, 0.0);
      if (i % 16 == 0) std::this_thread::yield();
    }
  });
  producer.join();
  const bool finished = all->get_future().wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  loop.run([next] {
    *next = nullptr;  // the chain holds itself; undone on the loop before the loop goes
    return true;
  });
  ASSERT_TRUE(finished) << "a wake-up was lost: " << received->size() << " frames taken, the last "
                        << (received->empty() ? -1 : received->back()) << ", " << buffer.size() << " waiting";
  EXPECT_TRUE(std::is_sorted(received->begin(), received->end()));
  EXPECT_EQ(received->back(), total - 1);
  EXPECT_EQ(received->size() + buffer.dropped(), static_cast<std::size_t>(total))
      << "every frame taken or counted as dropped";
}

// An operation that holds the lock across a wait of its own length.
Task<void> hold_lock(LoopLock& lock, LoopExecutor executor, std::vector<std::string>& log, std::string name,
                     std::chrono::milliseconds wait) {
  auto locking = lock.lock();
  auto guard = co_await locking;
  log.push_back(name + " begins");
  auto waiting = sleep_for(executor, wait);
  co_await waiting;
  log.push_back(name + " ends");
}

TEST(LoopLockTest, OperationsRunOneAtATimeInTheOrderQueued) {
  // The first holds the lock longest: later ones still wait their turn, in order.
  LoopThread loop;
  LoopLock lock(loop.executor());
  std::vector<std::string> log;
  auto finished = std::make_shared<std::promise<void>>();
  auto remaining = std::make_shared<int>(3);
  loop.run([&] {
    const std::vector<std::pair<std::string, int>> operations = {{"join", 30}, {"leave", 0}, {"microphone", 10}};
    for (const auto& [name, ms] : operations) {
      spawn(hold_lock(lock, loop.executor(), log, name, std::chrono::milliseconds(ms)),
            [finished, remaining](std::exception_ptr) {
              if (--*remaining == 0) finished->set_value();
            });
    }
    return true;
  });
  ASSERT_EQ(finished->get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(loop.run([&] { return log; }),
            (std::vector<std::string>{"join begins", "join ends", "leave begins", "leave ends", "microphone begins",
                                      "microphone ends"}));
}

TEST(LoopTaskTest, AFailureReachesTheCompletionAndAWorkerResultComesBackOnTheLoop) {
  LoopThread loop;
  auto outcome = std::make_shared<std::promise<std::string>>();
  auto on_loop = std::make_shared<std::promise<bool>>();
  loop.run([&] {
    const auto loop_thread = std::this_thread::get_id();
    auto work = [](LoopExecutor executor, std::thread::id expected,
                   std::shared_ptr<std::promise<bool>> seen) -> Task<void> {
      std::function<int()> compute = [] { return 42; };
      auto computing = run_on_worker<int>(executor, std::move(compute));
      const int value = worker_value(co_await computing);
      seen->set_value(value == 42 && std::this_thread::get_id() == expected);
      std::function<int()> failing = []() -> int { throw VoiceFailure("the device is gone"); };
      auto failing_work = run_on_worker<int>(executor, std::move(failing));
      (void)worker_value(co_await failing_work);
    };
    spawn(work(loop.executor(), loop_thread, on_loop), [outcome](std::exception_ptr error) {
      try {
        if (error) std::rethrow_exception(error);
        outcome->set_value("no error");
      } catch (const std::exception& e) {
        outcome->set_value(e.what());
      }
    });
    return true;
  });
  auto seen = on_loop->get_future();
  ASSERT_EQ(seen.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_TRUE(seen.get()) << "the worker's value comes back, on the loop thread";
  auto failure = outcome->get_future();
  ASSERT_EQ(failure.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(failure.get(), "the device is gone");
}

// A worker's hand-over touches the loop's context after the loop may have run its
// result; a loop that ends at that moment must wait for it (the race shows under TSan
// and ASan), and a worker still busy when the loop has gone must not touch it at all.
TEST(LoopTaskTest, ALoopEndsWithoutACrashOrASanitizerReportWhileWorkersHandOverOrAreBusy) {
  auto await_worker = [](LoopExecutor executor, std::function<int()> compute,
                         std::shared_ptr<std::promise<void>> delivered) -> Task<void> {
    auto computing = run_on_worker<int>(executor, std::move(compute));
    (void)worker_value(co_await computing);
    delivered->set_value();
  };
  for (int round = 0; round < 50; ++round) {
    auto delivered = std::make_shared<std::promise<void>>();
    LoopThread loop;
    loop.run([&] {
      spawn(await_worker(
          loop.executor(), [] { return 1; }, delivered));
      return true;
    });
    delivered->get_future().wait();
  }  // each loop ends here, perhaps while its worker is still inside the post
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  {
    LoopThread loop;
    loop.run([&] {
      // Started without a coroutine: a task left waiting for the dropped result would
      // stay suspended for good.
      auto waiting = run_on_worker<int>(loop.executor(), [released] {
        released.wait();
        return 2;
      });
      return waiting.await_suspend(std::noop_coroutine());
    });
  }
  release.set_value();
  // The worker now finishes after its loop has gone; its result is dropped. Give it the
  // time to try (a sanitizer reports the fault if it touches the old context).
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

TEST(InputDevicesTest, StableIdsAndDisplayNames) {
  const std::vector<std::string> apis = {"ALSA", "  MME  "};
  std::vector<RawAudioDevice> devices(9);
  devices[0] = {"Speakers", 0, 0};        // no input channels: not listed
  devices[1] = {"  Headset Mic ", 1, 2};  // trimmed names
  devices[2] = {"Line In", 7, 1};         // no such host API
  devices[3] = {"Webcam", -1, 1};         // none named
  devices[7] = {"   ", 1, 2};             // nameless
  devices[8] = {"default", 0, 32};
  const auto listed = input_devices_from(devices, apis);
  struct Expected {
    std::string id;
    std::string name;
    int index;
  };
  const std::vector<Expected> expected = {
      {"MME|Headset Mic|2", "Headset Mic (MME)", 1},
      {"|Line In|1", "Line In", 2},
      {"|Webcam|1", "Webcam", 3},
      {"MME|Input Device 7|2", "Input Device 7 (MME)", 7},
      {"ALSA|default|32", "default (ALSA)", 8},
  };
  ASSERT_EQ(listed.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(listed[i].id, expected[i].id);
    EXPECT_EQ(listed[i].name, expected[i].name);
    EXPECT_EQ(listed[i].index, expected[i].index);
  }

  struct Resolve {
    std::string stored;
    std::optional<int> index;
    std::string id;
    bool found;
  };
  const std::vector<Resolve> resolves = {
      {"", std::nullopt, "", true},
      {"   ", std::nullopt, "", true},
      {"MME|Headset Mic|2", 1, "MME|Headset Mic|2", true},
      {"  MME|Headset Mic|2\t", 1, "MME|Headset Mic|2", true},
      {"mme|headset mic|2", std::nullopt, "", false},
      {"MME|Headset Mic|1", std::nullopt, "", false},
      {"ALSA|Gone|2", std::nullopt, "", false},
  };
  for (const auto& r : resolves) {
    SCOPED_TRACE("'" + r.stored + "'");
    const auto resolved = resolve_audio_input_device_in(listed, r.stored);
    EXPECT_EQ(resolved.device ? std::optional<int>(resolved.device->index) : std::nullopt, r.index);
    EXPECT_EQ(resolved.id, r.id);
    EXPECT_EQ(resolved.found, r.found);
  }
  EXPECT_EQ(resolve_audio_input_device_in(listed, "MME|Headset Mic|2").name, "Headset Mic (MME)");
}

TEST(InputDevicesTest, SoundServerSourcesAreListedByDescriptionMicrophonesBeforeMonitors) {
  const std::vector<SoundServerSource> sources = {
      {"out.monitor", "Monitor of Null Output", true},
      {"alsa_input.usb-Headset-00.mono-fallback", "  USB Headset Mono ", false},
      {"   ", "a source without a name", false},  // cannot be opened: not listed
      {"bluez_source.headset", "", false},        // no description: its name shows
      {"mic.monitor", "Monitor of Microphone Sink", true},
  };
  struct Expected {
    std::string id;
    std::string name;
  };
  const std::vector<Expected> expected = {
      {"alsa_input.usb-Headset-00.mono-fallback", "USB Headset Mono"},
      {"bluez_source.headset", "bluez_source.headset"},
      {"out.monitor", "Monitor of Null Output"},
      {"mic.monitor", "Monitor of Microphone Sink"},
  };
  const auto listed = input_devices_from_sources(sources);
  ASSERT_EQ(listed.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(expected[i].id);
    EXPECT_EQ(listed[i].id, expected[i].id);
    EXPECT_EQ(listed[i].name, expected[i].name);
    EXPECT_EQ(listed[i].host, InputDeviceHost::sound_server);
    EXPECT_EQ(listed[i].source, expected[i].id);  // the source opens under the id it is stored by
  }
  const auto resolved = resolve_audio_input_device_in(listed, " mic.monitor ");
  ASSERT_TRUE(resolved.found && resolved.device);
  EXPECT_EQ(resolved.device->source, "mic.monitor");
  EXPECT_EQ(resolved.name, "Monitor of Microphone Sink");
}

TEST(AudioDelayEstimatorTest, KeepsTheLatestDelayNeverNegative) {
  AudioDelayEstimator estimator;
  EXPECT_EQ(estimator.get_output_delay(), 0.0);
  estimator.set_output_delay(0.045);
  EXPECT_EQ(estimator.get_output_delay(), 0.045);
  estimator.set_output_delay(-1.0);
  EXPECT_EQ(estimator.get_output_delay(), 0.0);
}

}  // namespace
}  // namespace corvanta::voice
