// The voices' speakers on the test session's real sound server (PulseAudio): a playback
// stream of the server's own, heard on the default sink, asked for in device blocks each
// with the delay to the speakers; and a stream the server drops in the middle of a call
// ends, says so and still closes.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <numbers>
#include <string>
#include <thread>

#include "client/voice/speaker_stream.hpp"
#include "client/voice/voice_constants.hpp"
#include "sink_recorder.hpp"
#include "tests/support/command_output.hpp"

namespace corvanta::voice {
namespace {

using namespace std::chrono_literals;
using corvanta::testing::command_line;

// A 440 Hz tone in every channel, and what the device asked for.
struct ToneRenderer {
  int channels = 2;
  std::size_t frames = 0;  // the device's thread only, read after it stopped asking
  std::atomic<std::size_t> blocks{0};
  std::atomic<std::size_t> misshapen_blocks{0};  // larger than a device block, or cut in a frame
  // The first request comes before the server has told its timing: those go without.
  std::atomic<bool> delay_told{false};
  std::atomic<std::size_t> blocks_without_delay{0};
  std::atomic<double> largest_delay{0.0};

  static void render(void* user, std::span<std::uint8_t> out, std::optional<double> delay) {
    auto& self = *static_cast<ToneRenderer*>(user);
    const std::size_t frame_bytes = static_cast<std::size_t>(self.channels) * VOICE_SAMPLE_WIDTH_BYTES;
    if (out.size() % frame_bytes != 0 || out.size() > VOICE_DEVICE_BLOCK_FRAMES * frame_bytes) {
      self.misshapen_blocks.fetch_add(1);
    }
    if (delay) self.delay_told.store(true);
    if (!delay && self.delay_told.load()) self.blocks_without_delay.fetch_add(1);
    if (delay && *delay > self.largest_delay.load()) self.largest_delay.store(*delay);
    for (std::size_t at = 0; at + frame_bytes <= out.size(); at += frame_bytes, ++self.frames) {
      const double phase = 2 * std::numbers::pi * 440.0 * static_cast<double>(self.frames) / VOICE_SAMPLE_RATE;
      const auto value = static_cast<std::int16_t>(std::lround(0.3 * 32767.0 * std::sin(phase)));
      for (int channel = 0; channel < self.channels; ++channel) {
        std::memcpy(out.data() + at + static_cast<std::size_t>(channel) * VOICE_SAMPLE_WIDTH_BYTES, &value,
                    sizeof value);
      }
    }
    self.blocks.fetch_add(1);
  }
};

// The server's number of the playback stream called `name`, or empty.
std::string sink_input_named(const std::string& name) {
  return command_line("pactl list sink-inputs | awk '/^Sink Input #/ {id = substr($3, 2)} /media.name = \"" + name +
                      "\"/ {print id; exit}'");
}

template <typename Done>
bool within(std::chrono::milliseconds limit, Done done) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

TEST(VoiceSpeakerTest, PlaysAsTheSoundServersOwnStreamAndEndsCleanlyWhenTheServerDropsIt) {
  ASSERT_FALSE(command_line("pactl info 2>/dev/null").empty()) << "no PulseAudio in this session";
  for (const int channels : {2, 1}) {
    SCOPED_TRACE(std::to_string(channels) + " channel(s)");
    audio::testing::SinkRecorder speakers_heard;
    ASSERT_TRUE(speakers_heard.ok());
    ToneRenderer tone;
    tone.channels = channels;
    auto speakers = open_speakers(channels, &ToneRenderer::render, &tone);
    ASSERT_NE(speakers, nullptr);
    EXPECT_TRUE(speakers_heard.hears_sound_louder_than(0.1f, 3.0)) << "the tone is not heard on the speakers";
    // Once the sink has taken the stream's latency (before, it reports what it had idle).
    tone.largest_delay.store(0.0);
    std::this_thread::sleep_for(500ms);
    const std::string stream = sink_input_named("Voice chat");
    ASSERT_FALSE(stream.empty()) << "the voices do not play as a stream of the sound server's own";
    EXPECT_EQ(tone.misshapen_blocks.load(), 0u);
    EXPECT_EQ(tone.blocks_without_delay.load(), 0u);
    // What is queued and the sink's latency: 10 ms and the sink's 5 ms, with some room.
    EXPECT_TRUE(tone.delay_told.load());
    EXPECT_GT(tone.largest_delay.load(), 0.005);
    EXPECT_LT(tone.largest_delay.load(), 0.03);
    EXPECT_FALSE(speakers->ended());

    command_line("pacmd kill-sink-input " + stream);
    EXPECT_TRUE(within(3000ms, [&] { return speakers->ended(); })) << "the dropped stream is not reported as ended";
    const std::size_t blocks_when_ended = tone.blocks.load();
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(tone.blocks.load(), blocks_when_ended) << "blocks are still asked for after the stream ended";
    speakers->stop();
    speakers.reset();
    EXPECT_TRUE(sink_input_named("Voice chat").empty());
  }
}

}  // namespace
}  // namespace corvanta::voice
