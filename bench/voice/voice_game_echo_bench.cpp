// How much of the game's music the other players hear through the microphone, with and
// without the game's final mix in the echo reference. A loopback room: the "out"
// monitor (what the speakers play) is fed back into the "mic" sink with a delay, as a
// room's air would; the mixer plays a music-like loop to the speakers; one session has
// its microphone on; the other participant is a bare LiveKit room in this process that
// only listens (it plays nothing, so no second loop forms). Each condition is given time
// for the echo canceller to settle, then what the listener receives is measured.
//   ci/with-services build/bench/voice_game_echo_bench [settle seconds] [measure seconds]
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <mutex>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "client/audio/mixer/mixer.hpp"
#include "client/voice/livekit_audio.hpp"
#include "client/voice/livekit_room.hpp"
#include "client/voice/output_player.hpp"
#include "client/voice/voice_constants.hpp"
#include "client/voice/voice_manager.hpp"
#include "tests/voice/voice_test_support.hpp"
#include "tests/support/command_output.hpp"

using namespace corvanta::voice;
using namespace std::chrono_literals;
using corvanta::testing::command_line;

namespace {

// Eight seconds of chords (three partials each, a new chord every half second) as a
// 48 kHz stereo WAV, the stand-in for the game's music.
corvanta::audio::Bytes music_wav() {
  constexpr int rate = 48000;
  constexpr int seconds = 8;
  const double roots[] = {220.0, 246.9, 196.0, 261.6, 174.6, 233.1, 207.7, 293.7};
  std::vector<std::int16_t> samples(static_cast<std::size_t>(rate * seconds * 2));
  for (int i = 0; i < rate * seconds; ++i) {
    const double t = static_cast<double>(i) / rate;
    const double root = roots[(i / (rate / 2)) % 8];
    double v = 0.0;
    for (double ratio : {1.0, 1.25, 1.5}) v += std::sin(2 * std::numbers::pi * root * ratio * t) / 3.0;
    const auto s = static_cast<std::int16_t>(std::lround(0.5 * v * 32767.0));
    samples[static_cast<std::size_t>(i) * 2] = s;
    samples[static_cast<std::size_t>(i) * 2 + 1] = s;
  }
  auto bytes = std::make_shared<std::vector<std::uint8_t>>();
  auto put32 = [&](std::uint32_t v) {
    for (int k = 0; k < 4; ++k) bytes->push_back(static_cast<std::uint8_t>(v >> (8 * k)));
  };
  auto put16 = [&](std::uint16_t v) {
    for (int k = 0; k < 2; ++k) bytes->push_back(static_cast<std::uint8_t>(v >> (8 * k)));
  };
  const auto data_bytes = static_cast<std::uint32_t>(samples.size() * 2);
  for (char c : std::string("RIFF")) bytes->push_back(static_cast<std::uint8_t>(c));
  put32(36 + data_bytes);
  for (char c : std::string("WAVEfmt ")) bytes->push_back(static_cast<std::uint8_t>(c));
  put32(16);
  put16(1);
  put16(2);
  put32(rate);
  put32(rate * 4);
  put16(4);
  put16(16);
  for (char c : std::string("data")) bytes->push_back(static_cast<std::uint8_t>(c));
  put32(data_bytes);
  const auto* raw = reinterpret_cast<const std::uint8_t*>(samples.data());
  bytes->insert(bytes->end(), raw, raw + data_bytes);
  return bytes;
}

// The listener's received energy, summed on the voice loop.
struct Listener {
  std::shared_ptr<AudioStream> stream;
  std::mutex mutex;
  double energy = 0.0;
  std::size_t count = 0;

  void listen() {
    stream->next([this](StreamItem item) {
      if (!item) return;
      {
        std::lock_guard lock(mutex);
        for (std::int16_t s : item->samples()) energy += static_cast<double>(s) * s;
        count += item->samples().size();
      }
      listen();
    });
  }
  void reset() {
    std::lock_guard lock(mutex);
    energy = 0.0;
    count = 0;
  }
  // dB relative to full scale; -inf for silence.
  double level_db() {
    std::lock_guard lock(mutex);
    if (count == 0 || energy <= 0.0) return -INFINITY;
    return 10.0 * std::log10(energy / static_cast<double>(count) / (32767.0 * 32767.0));
  }
};

struct Waiter {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> seen;
  VoiceCallbacks callbacks() {
    return {[this](const std::string& key, bool) {
              std::lock_guard lock(mutex);
              seen.push_back(key);
              changed.notify_all();
            },
            nullptr, nullptr, nullptr};
  }
  bool wait(const std::string& key) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, 30s, [&] { return std::find(seen.begin(), seen.end(), key) != seen.end(); });
  }
};

}  // namespace

int main(int argc, char** argv) {
  const double settle = argc > 1 ? std::atof(argv[1]) : 10.0;
  const double measure = argc > 2 ? std::atof(argv[2]) : 8.0;
  const std::string url = corvanta::voice::testing::livekit_url();
  if (url.empty() || !VoiceManager::supported()) {
    std::fprintf(stderr, "run inside ci/with-services with the LiveKit core available\n");
    return 1;
  }
  const std::string loopback =
      command_line("pactl load-module module-loopback source=out.monitor sink=mic latency_msec=60");
  if (loopback.empty()) {
    std::fprintf(stderr, "cannot feed the speakers back into the microphone\n");
    return 1;
  }
  auto& mixer = corvanta::audio::Mixer::instance();
  corvanta::audio::OutputConfig config;
  config.device = corvanta::audio::OutputConfig::Device::automatic;
  if (!mixer.initialise(config).ok()) {
    std::fprintf(stderr, "the mixer has no output\n");
    return 1;
  }
  auto music = mixer.create_stream(music_wav());
  music->set_loop(true);
  music->set_volume(0.5f);

  const std::string room_name = "game-echo-" + std::to_string(getpid());
  corvanta::voice::testing::VoiceLoop loop;
  auto room = Room::create(loop.executor());
  Listener listener;
  std::promise<void> subscribed;
  Room::Handlers handlers;
  handlers.track_subscribed = [&](std::shared_ptr<RemoteTrack> track, auto, auto) {
    if (track->kind != TrackKind::audio || listener.stream) return;
    auto made = AudioStream::create(loop.executor(), *track,
                                    {.capacity_frames = VOICE_REMOTE_STREAM_QUEUE_FRAMES,
                                     .sample_rate = 48000,
                                     .channels = 1,
                                     .frame_ms = VOICE_REMOTE_FRAME_MS});
    if (!made) return;
    listener.stream = made.value();
    listener.listen();
    subscribed.set_value();
  };
  room->set_handlers(handlers);
  auto joined = loop.await<bool>([&](auto finish) {
    room->connect(url, corvanta::voice::testing::dev_token("listener", room_name),
                  [finish](Outcome<Done> o) { finish(o.ok()); });
  });
  Waiter reports;
  VoiceManager talker(reports.callbacks());
  talker.join(corvanta::Json{{"url", url}, {"token", corvanta::voice::testing::dev_token("player", room_name)}});
  if (!joined || !*joined || !reports.wait("voice-chat-listen-only")) {
    std::fprintf(stderr, "could not join the room\n");
    return 1;
  }
  talker.set_microphone_enabled(true);
  if (!reports.wait("voice-chat-mic-on") || subscribed.get_future().wait_for(20s) != std::future_status::ready) {
    std::fprintf(stderr, "the microphone did not reach the listener\n");
    return 1;
  }
  music->play();

  auto condition = [&](bool with_game_mix) {
    set_game_mix_in_echo_reference(with_game_mix);
    std::this_thread::sleep_for(std::chrono::duration<double>(settle));
    loop.run([&] { listener.reset(); });
    std::this_thread::sleep_for(std::chrono::duration<double>(measure));
    return listener.level_db();
  };
  const double without = condition(false);
  const double with = condition(true);
  music->stop();
  loop.run([&] { listener.reset(); });
  std::this_thread::sleep_for(std::chrono::duration<double>(measure / 2));
  const double quiet = listener.level_db();

  std::printf("game music heard by the other participant (dBFS, after %.0f s to settle, over %.0f s):\n", settle,
              measure);
  std::printf("  without the game mix in the echo reference: %.1f dB\n", without);
  std::printf("  with the game mix in the echo reference:    %.1f dB\n", with);
  std::printf("  difference: %.1f dB; with the music stopped: %.1f dB\n", without - with, quiet);
  talker.shutdown();
  loop.run([&] { listener.stream->close(); });
  loop.await<bool>([&](auto finish) { room->disconnect(5s, [finish](Outcome<Done>) { finish(true); }); });
  mixer.shutdown();
  command_line("pactl unload-module " + loopback);
  return 0;
}
