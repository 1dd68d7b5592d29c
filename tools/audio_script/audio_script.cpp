// audio-script [--sounds DIR] [--capture OUT.wav] [--realtime] SCRIPT.jsonl
//
// Each script line is {"at_ms": N, "packet": {...}} or {"at_ms": N, "end": true}.
// Offline (the default) the engine runs on the manual mixer device and a manual
// clock: one 10 ms period is mixed, the clock moves on, due fades and watchers run;
// the result is the same every run. --realtime plays to the sound device in real time.
// Without an end line the render goes on until every sound has ended (at most 10 min).
// Prints one line per packet with its result, then the frames rendered and the peak.

#include "client/audio/engine/sound_manager.hpp"
#include "client/core/json_text.hpp"
#include "client/core/log.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

namespace {

using corvanta::Json;
namespace audio = corvanta::audio;
namespace values = corvanta::values;

struct Event {
  long long at_ms = 0;
  bool end = false;
  Json packet;
};

struct Arguments {
  std::optional<std::filesystem::path> sounds;
  std::string capture;
  bool realtime = false;
  std::string script;
};

constexpr long long kPeriodMs = 10;
constexpr long long kLongestRenderMs = 600000;

int usage() {
  std::cerr << "usage: audio-script [--sounds DIR] [--capture OUT.wav] [--realtime] SCRIPT.jsonl\n";
  return 2;
}

std::optional<Arguments> parse_arguments(int argc, char** argv) {
  Arguments args;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--sounds" && i + 1 < argc) {
      args.sounds = argv[++i];
    } else if (arg == "--capture" && i + 1 < argc) {
      args.capture = argv[++i];
    } else if (arg == "--realtime") {
      args.realtime = true;
    } else if (!arg.empty() && arg[0] != '-' && args.script.empty()) {
      args.script = arg;
    } else {
      return std::nullopt;
    }
  }
  if (args.script.empty()) return std::nullopt;
  return args;
}

std::optional<std::vector<Event>> read_script(const std::string& path) {
  std::ifstream in(path);
  if (!in) {
    std::cerr << "audio-script: cannot read " << path << "\n";
    return std::nullopt;
  }
  std::vector<Event> events;
  int number = 0;
  for (std::string line; std::getline(in, line);) {
    ++number;
    if (values::trim(line).empty()) continue;
    const auto parsed = corvanta::json_text::parse(line);
    const auto at = parsed ? values::whole(values::member(*parsed, "at_ms")) : std::nullopt;
    if (!parsed || !parsed->is_object() || !at || *at < 0) {
      std::cerr << "audio-script: line " << number << ": expected {\"at_ms\": N, \"packet\": {...}}\n";
      return std::nullopt;
    }
    Event event;
    event.at_ms = *at;
    event.end = values::flag(*parsed, "end", false);
    event.packet = values::member(*parsed, "packet");
    events.push_back(std::move(event));
  }
  std::stable_sort(events.begin(), events.end(), [](const Event& a, const Event& b) { return a.at_ms < b.at_ms; });
  return events;
}

// 16-bit stereo PCM, written whole at the end.
bool write_wav(const std::string& path, const std::vector<float>& interleaved, int rate) {
  std::ofstream out(path, std::ios::binary);
  if (!out) return false;
  auto put32 = [&out](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.put(static_cast<char>((v >> (8 * i)) & 0xFF));
  };
  auto put16 = [&out](std::uint16_t v) {
    out.put(static_cast<char>(v & 0xFF));
    out.put(static_cast<char>(v >> 8));
  };
  const auto data = static_cast<std::uint32_t>(interleaved.size() * 2);
  out.write("RIFF", 4);
  put32(36 + data);
  out.write("WAVEfmt ", 8);
  put32(16);
  put16(1);
  put16(2);
  put32(static_cast<std::uint32_t>(rate));
  put32(static_cast<std::uint32_t>(rate) * 4);
  put16(4);
  put16(16);
  out.write("data", 4);
  put32(data);
  for (float sample : interleaved) {
    const double clamped = std::clamp(static_cast<double>(sample), -1.0, 1.0);
    put16(static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(clamped * 32767.0))));
  }
  return static_cast<bool>(out);
}

void feed(audio::SoundManager& engine, const Event& event) {
  const bool accepted = engine.handle_audio_command(event.packet);
  std::cout << event.at_ms << " ms: " << values::text(values::member(event.packet, "command")) << " "
            << (accepted ? "accepted" : "rejected") << "\n";
}

int render_offline(const Arguments& args, const std::vector<Event>& events) {
  auto clock = std::make_shared<audio::ManualClock>();
  audio::SoundManagerOptions options;
  options.sounds_folder = args.sounds;
  options.output.device = audio::OutputConfig::Device::manual;
  options.output.capture_path.clear();
  options.clock = clock;
  audio::SoundManager engine(options);
  const int rate = audio::Mixer::instance().sample_rate();
  const auto frames = static_cast<std::size_t>(rate * kPeriodMs / 1000);
  std::vector<float> period(frames * 2);
  std::vector<float> heard;
  std::size_t next = 0;
  float peak = 0.0f;
  const long long last_event = events.empty() ? 0 : events.back().at_ms;
  for (long long now = 0; now <= kLongestRenderMs; now += kPeriodMs) {
    bool ended = false;
    for (; next < events.size() && events[next].at_ms <= now; ++next) {
      if (events[next].end) {
        ended = true;
        break;
      }
      feed(engine, events[next]);
    }
    if (ended || (next == events.size() && now > last_event && engine.source_count() == 0)) break;
    engine.run_due();
    audio::Mixer::instance().render(period.data(), frames);
    for (float s : period) peak = std::max(peak, std::fabs(s));
    if (!args.capture.empty()) heard.insert(heard.end(), period.begin(), period.end());
    clock->advance(std::chrono::milliseconds(kPeriodMs));
    engine.run_due();
  }
  std::cout << "rendered " << audio::Mixer::instance().frames_mixed() << " frames, peak " << peak << "\n";
  if (!args.capture.empty() && !write_wav(args.capture, heard, rate)) {
    std::cerr << "audio-script: cannot write " << args.capture << "\n";
    return 1;
  }
  return 0;
}

int render_realtime(const Arguments& args, const std::vector<Event>& events) {
  audio::SoundManagerOptions options;
  options.sounds_folder = args.sounds;
  options.output = audio::OutputConfig::from_environment();
  if (!args.capture.empty()) options.output.capture_path = args.capture;
  audio::SoundManager engine(options);
  const auto start = std::chrono::steady_clock::now();
  for (const Event& event : events) {
    std::this_thread::sleep_until(start + std::chrono::milliseconds(event.at_ms));
    if (event.end) break;
    feed(engine, event);
  }
  if (events.empty() || !events.back().end) {
    const auto limit = start + std::chrono::milliseconds(kLongestRenderMs);
    while (engine.source_count() != 0 && std::chrono::steady_clock::now() < limit) {
      std::this_thread::sleep_for(std::chrono::milliseconds(kPeriodMs));
    }
  }
  std::cout << "rendered " << audio::Mixer::instance().frames_mixed() << " frames\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const auto args = parse_arguments(argc, argv);
  if (!args) return usage();
  const auto events = read_script(args->script);
  if (!events) return 2;
  try {
    return args->realtime ? render_realtime(*args, *events) : render_offline(*args, *events);
  } catch (const std::exception& e) {
    std::cerr << "audio-script: " << e.what() << "\n";
    return 1;
  }
}
