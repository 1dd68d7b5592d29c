// Mixing cost and start latency of the mixer backend.
//
//   audio_mixer_bench [SOUNDS_FOLDER]
//
// 1. 64 effects and 32 layers of the client's Ogg Vorbis sounds, all looping, 48 kHz
//    stereo, rendered offline for 60 s of audio: real-time factor and process CPU time,
//    side by side with SDL2_mixer mixing the same 96 sources on its disk driver (writing
//    to /dev/null without delay). Then the same with every source pitched (0.92 and 1.1),
//    so that all 96 run through the pitch interpolator; SDL2_mixer has no pitch, so there is
//    no comparison for these. (Files at other rates than 48 kHz are converted once, when
//    decoded, and cost no more to mix than the first figure.) Every source must start on
//    both sides, or the run stops: figures for fewer sources would mislead.
// 2. Delay from play() to the first sample in the device buffer on the paced null device,
//    and (when one opens) to the ring that feeds PortAudio's default output.

#include <SDL2/SDL.h>
#include <SDL2/SDL_mixer.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "client/audio/mixer/mixer.hpp"
#include "sound_bytes.hpp"

namespace {

using corvanta::audio::Bytes;
using corvanta::audio::Mixer;
using corvanta::audio::OutputConfig;
using corvanta::audio::Stream;

constexpr int EFFECTS = 64;
constexpr int LAYERS = 32;
constexpr double SECONDS = 60.0;
constexpr int RATE = 48000;

double cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

double wall_seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

Bytes read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<std::uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return std::make_shared<const std::vector<std::uint8_t>>(std::move(data));
}

struct Source {
  Bytes bytes;
  float volume;
  float pan;
};

// The 96 sources: effects cycle through the short cues, layers through the two loops.
std::vector<Source> make_sources(const std::filesystem::path& folder) {
  const char* effects[] = {"menuclick.ogg", "menuenter.ogg", "typing1.ogg",      "typing2.ogg",     "typing3.ogg",
                           "typing4.ogg",   "notify.ogg",    "chat.ogg",         "chatlocal.ogg",   "pingstart.ogg",
                           "pingstop.ogg",  "open.ogg",      "accounterror.ogg", "update_alert.ogg"};
  const char* layers[] = {"connectloop.ogg", "download_loop.ogg"};
  std::vector<Source> sources;
  std::mt19937 random(7);
  std::uniform_real_distribution<float> pan(-1.0f, 1.0f);
  for (int i = 0; i < EFFECTS; ++i) {
    sources.push_back(
        {read_file(folder / effects[static_cast<std::size_t>(i) % std::size(effects)]), 0.2f, pan(random)});
  }
  for (int i = 0; i < LAYERS; ++i) {
    sources.push_back({read_file(folder / layers[static_cast<std::size_t>(i) % std::size(layers)]), 0.1f, pan(random)});
  }
  return sources;
}

struct Figures {
  double cpu = 0;
  double wall = 0;
  double load = 0;
};

// rate 0 plays each file at its own rate; otherwise every stream plays at `rate` Hz.
Figures run_ours(const std::vector<Source>& sources, float rate) {
  Mixer& mixer = Mixer::instance();
  OutputConfig config;
  config.device = OutputConfig::Device::manual;
  mixer.initialise(config);
  Figures figures;
  double load_start = wall_seconds();
  std::vector<std::shared_ptr<Stream>> streams;
  for (const auto& source : sources) {
    corvanta::audio::MixerStatus status;
    auto stream = mixer.create_stream(source.bytes, &status);
    if (!stream) {
      std::fprintf(stderr, "ours: source %zu did not decode: %s\n", streams.size(), status.text.c_str());
      std::exit(1);  // a figure for fewer sources than the other side's would mislead
    }
    stream->set_volume(source.volume);
    stream->set_pan(source.pan);
    if (rate != 0.0f) stream->set_rate(rate);
    stream->set_loop(true);
    stream->play();
    streams.push_back(stream);
  }
  figures.load = wall_seconds() - load_start;
  std::vector<float> period(480 * 2);
  for (std::size_t i = 0; i < streams.size(); ++i) {
    if (!streams[i]->is_playing()) {
      std::fprintf(stderr, "ours: source %zu is not playing\n", i);
      std::exit(1);
    }
  }
  const auto total = static_cast<std::size_t>(SECONDS * RATE);
  double cpu_start = cpu_seconds();
  double wall_start = wall_seconds();
  for (std::size_t done = 0; done < total; done += 480) mixer.render(period.data(), 480);
  figures.wall = wall_seconds() - wall_start;
  figures.cpu = cpu_seconds() - cpu_start;
  streams.clear();
  mixer.shutdown();
  return figures;
}

std::atomic<std::uint64_t> sdl_bytes{0};
void count_mixed(void*, Uint8*, int length) { sdl_bytes.fetch_add(static_cast<std::uint64_t>(length)); }

Figures run_sdl(const std::vector<Source>& sources) {
  Figures figures;
  SDL_setenv("SDL_AUDIODRIVER", "disk", 1);
  SDL_setenv("SDL_DISKAUDIOFILE", "/dev/null", 1);
  SDL_setenv("SDL_DISKAUDIODELAY", "0", 1);
  if (SDL_Init(SDL_INIT_AUDIO) != 0) {
    std::fprintf(stderr, "SDL_Init: %s\n", SDL_GetError());
    return figures;
  }
  Mix_Init(MIX_INIT_OGG);
  if (Mix_OpenAudio(RATE, AUDIO_F32SYS, 2, 1024) != 0) {
    std::fprintf(stderr, "Mix_OpenAudio: %s\n", Mix_GetError());
    return figures;
  }
  Mix_Pause(-1);
  Mix_AllocateChannels(static_cast<int>(sources.size()));
  double load_start = wall_seconds();
  std::vector<Mix_Chunk*> chunks;
  for (const auto& source : sources) {
    chunks.push_back(
        Mix_LoadWAV_RW(SDL_RWFromConstMem(source.bytes->data(), static_cast<int>(source.bytes->size())), 1));
    if (chunks.back() == nullptr) {
      std::fprintf(stderr, "SDL2_mixer: source %zu did not load: %s\n", chunks.size() - 1, Mix_GetError());
      std::exit(1);
    }
  }
  figures.load = wall_seconds() - load_start;
  Mix_SetPostMix(count_mixed, nullptr);
  SDL_PauseAudio(1);
  for (std::size_t i = 0; i < chunks.size(); ++i) {
    int channel = static_cast<int>(i);
    Mix_Volume(channel, static_cast<int>(sources[i].volume * MIX_MAX_VOLUME));
    float pan = sources[i].pan;
    Mix_SetPanning(channel, static_cast<Uint8>(255 * std::min(1.0f, 1.0f - pan)),
                   static_cast<Uint8>(255 * std::min(1.0f, 1.0f + pan)));
    if (Mix_PlayChannel(channel, chunks[i], -1) != channel) {
      std::fprintf(stderr, "SDL2_mixer: source %zu did not start: %s\n", i, Mix_GetError());
      std::exit(1);
    }
  }
  if (Mix_Playing(-1) != static_cast<int>(chunks.size())) {
    std::fprintf(stderr, "SDL2_mixer: %d of %zu sources playing\n", Mix_Playing(-1), chunks.size());
    std::exit(1);
  }
  const auto total_bytes = static_cast<std::uint64_t>(SECONDS * RATE) * 2 * sizeof(float);
  sdl_bytes = 0;
  double cpu_start = cpu_seconds();
  double wall_start = wall_seconds();
  SDL_PauseAudio(0);
  while (sdl_bytes.load() < total_bytes) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  figures.wall = wall_seconds() - wall_start;
  figures.cpu = cpu_seconds() - cpu_start;
  Mix_HaltChannel(-1);
  Mix_CloseAudio();
  for (auto* chunk : chunks) Mix_FreeChunk(chunk);
  Mix_Quit();
  SDL_Quit();
  return figures;
}

void report(const char* name, const Figures& f) {
  std::printf("%-34s %8.1fx real time (wall)  %8.1fx (CPU)  CPU %6.3f s  wall %6.3f s  load %6.3f s\n", name,
              SECONDS / f.wall, SECONDS / f.cpu, f.cpu, f.wall, f.load);
}

// The pitch interpolator's error: a sine played 1.1 times faster against the sine it
// should become, as signal-to-error ratio in dB.
void pitch_quality() {
  Mixer& mixer = Mixer::instance();
  OutputConfig config;
  config.device = OutputConfig::Device::manual;
  mixer.initialise(config);
  std::printf("pitch interpolation (x1.1), signal to error:");
  for (double hertz : {440.0, 1000.0, 4000.0, 8000.0}) {
    // Two seconds of the tone as a float WAV: exact samples.
    const Bytes tone = corvanta::audio::testing::wav_bytes(corvanta::audio::testing::sine(hertz, 2.0, RATE, 1, 0.5f));
    auto stream = mixer.create_stream(tone);
    if (!stream) {
      std::fprintf(stderr, "pitch quality: the tone did not decode\n");
      std::exit(1);
    }
    stream->set_rate(RATE * 1.1f);
    stream->play();
    std::vector<float> out(48000 * 2);
    mixer.render(out.data(), 48000);
    double signal = 0;
    double error = 0;
    for (std::size_t k = 1000; k < 40000; ++k) {
      const double ideal = 0.5 * std::sin(2 * M_PI * hertz * 1.1 * static_cast<double>(k) / RATE);
      signal += ideal * ideal;
      error += (out[k * 2] - ideal) * (out[k * 2] - ideal);
    }
    std::printf("  %.0f Hz %.1f dB", hertz, 10 * std::log10(signal / error));
    stream->stop();
  }
  std::printf("\n");
  mixer.shutdown();
}

void start_latency(OutputConfig::Device device) {
  Mixer& mixer = Mixer::instance();
  OutputConfig config;
  config.device = device;
  const double opening = wall_seconds();
  mixer.initialise(config);
  const double opened_ms = (wall_seconds() - opening) * 1000;
  if (mixer.device() != device) {
    std::printf("start latency on PortAudio's default output: no device opened\n");
    mixer.shutdown();
    return;
  }
  // One frame: its end is mixed in the same block as its first sample.
  std::vector<std::uint8_t> wav = {'R', 'I', 'F', 'F', 40,  0,   0,   0,   'W',  'A',  'V', 'E', 'f', 'm',  't', ' ',
                                   16,  0,   0,   0,   1,   0,   2,   0,   0x80, 0xbb, 0,   0,   0,   0xee, 2,   0,
                                   4,   0,   16,  0,   'd', 'a', 't', 'a', 4,    0,    0,   0,   0,   0x40, 0,   0x40};
  auto bytes = std::make_shared<const std::vector<std::uint8_t>>(wav);
  std::vector<double> delays;
  std::mt19937 random(3);
  for (int trial = 0; trial < 300; ++trial) {
    auto stream = mixer.create_stream(bytes);
    std::atomic<double> mixed_at{0};
    stream->on_end([&] { mixed_at = wall_seconds(); });
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 10000));
    double asked = wall_seconds();
    stream->play();
    while (mixed_at.load() == 0) std::this_thread::sleep_for(std::chrono::microseconds(100));
    delays.push_back((mixed_at.load() - asked) * 1000);
  }
  mixer.shutdown();
  const double first = delays.front();
  std::sort(delays.begin(), delays.end());
  double mean = 0;
  for (double d : delays) mean += d;
  mean /= static_cast<double>(delays.size());
  std::printf("start latency on %s (period %d frames = %.1f ms), %zu plays:\n",
              device == OutputConfig::Device::null_paced ? "the paced null device" : "PortAudio's default output",
              config.period_frames, 1000.0 * config.period_frames / RATE, delays.size());
  std::printf("  mean %.2f ms  median %.2f ms  p95 %.2f ms  max %.2f ms  (first play %.2f ms; opening took %.0f ms)\n",
              mean, delays[delays.size() / 2], delays[delays.size() * 95 / 100], delays.back(), first, opened_ms);
}

}  // namespace

int main(int argc, char** argv) {
  std::filesystem::path folder = argc > 1 ? argv[1] : CORVANTA_SOUNDS_DIR;
  if (!std::filesystem::exists(folder / "connectloop.ogg")) {
    std::fprintf(stderr, "no sounds in %s (build the corvanta_sounds target)\n", folder.c_str());
    return 1;
  }
  auto sources = make_sources(folder);
  std::printf("%d effects + %d layers, Ogg Vorbis, %.0f s of 48 kHz stereo\n", EFFECTS, LAYERS, SECONDS);
  report("corvanta mixer", run_ours(sources, 0.0f));
  report("SDL2_mixer (disk driver)", run_sdl(sources));
  report("corvanta, all pitched 0.92 (44.1k)", run_ours(sources, 44100.0f));
  report("corvanta, all pitched 1.1 (52.8 kHz)", run_ours(sources, 52800.0f));
  pitch_quality();
  start_latency(OutputConfig::Device::null_paced);
  start_latency(OutputConfig::Device::automatic);
  return 0;
}
