#include "client/core/stall_watch.hpp"

#include "client/core/json_text.hpp"
#include "client/core/log.hpp"
#include "client/core/utf8_path.hpp"
#include "client/core/values.hpp"

#include <cxxabi.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

namespace corvanta {

namespace {

constexpr std::size_t MAX_INSIDE = 6;  // handlers listed with a stall

struct Inside {
  std::string what;
  double ms;
};

struct Frame {
  std::string what;
  StallWatch::Clock::time_point start;
  StallWatch::Clock::duration paused{};  // in nested event loops
  std::size_t loop_level;
  std::vector<Inside> inside;
};

double milliseconds(StallWatch::Clock::duration span) {
  return std::chrono::duration<double, std::milli>(span).count();
}

void keep_longest(std::vector<Inside>& list) {
  std::sort(list.begin(), list.end(), [](const Inside& a, const Inside& b) { return a.ms > b.ms; });
  if (list.size() > MAX_INSIDE) list.resize(MAX_INSIDE);
}

}  // namespace

struct StallWatch::State {
  std::atomic<bool> on{false};
  std::atomic<std::thread::id> owner{};
  // The rest belongs to the owner thread.
  Sink sink;
  std::chrono::milliseconds threshold{DEFAULT_THRESHOLD};
  std::function<Clock::time_point()> now;
  std::vector<Frame> frames;
  struct Loop {
    const void* id;
    Clock::time_point start;
  };
  std::vector<Loop> loops;  // the event loops running now, innermost last

  Clock::time_point time() const { return now ? now() : Clock::now(); }

  void report(const Frame& frame, double own_ms) {
    Json line = Json::object();
    line["ms"] = std::round(own_ms * 10.0) / 10.0;
    line["what"] = frame.what;
    line["inside"] = Json::array();
    std::string inside_text;
    for (const Inside& inner : frame.inside) {
      line["inside"].push_back(Json{{"what", inner.what}, {"ms", std::round(inner.ms * 10.0) / 10.0}});
      inside_text +=
          (inside_text.empty() ? "" : "; ") + inner.what + " " + std::to_string(std::lround(inner.ms)) + " ms";
    }
    log::warning("corvanta", "The interface was held for " + std::to_string(std::lround(own_ms)) + " ms by " +
                                 frame.what + (inside_text.empty() ? "" : " (inside: " + inside_text + ")"));
    if (sink) sink(json_text::packet(line));
  }
};

namespace {

StallWatch::State& state() {
  // Never destroyed: a scope may end during the process's own end.
  static auto* watch = new StallWatch::State;
  return *watch;
}

bool on_owner_thread() {
  StallWatch::State& watch = state();
  return watch.on.load(std::memory_order_acquire) && watch.owner.load() == std::this_thread::get_id();
}

}  // namespace

void StallWatch::install_to_file(const std::filesystem::path& file) {
  std::chrono::milliseconds threshold = DEFAULT_THRESHOLD;
  if (const char* ms = std::getenv("CORVANTA_STALL_MS"); ms != nullptr && *ms != '\0') {
    const long value = std::strtol(ms, nullptr, 10);
    if (value > 0) threshold = std::chrono::milliseconds(value);
  }
  auto out = std::make_shared<std::ofstream>(file, std::ios::app);
  if (!*out) {
    log::warning("corvanta", "Cannot write the stall log " + path_to_utf8(file));
    return;
  }
  install([out](const std::string& line) { *out << line << '\n' << std::flush; }, threshold);
  log::info("corvanta", "Watching the interface thread for handlers over " + std::to_string(threshold.count()) +
                            " ms; stalls go to " + path_to_utf8(file));
}

void StallWatch::install(Sink sink, std::chrono::milliseconds threshold, std::function<Clock::time_point()> now) {
  State& watch = state();
  watch.on.store(false);
  watch.sink = std::move(sink);
  watch.threshold = threshold;
  watch.now = std::move(now);
  watch.frames.clear();
  watch.loops.clear();
  watch.owner.store(std::this_thread::get_id());
  watch.on.store(true, std::memory_order_release);
}

void StallWatch::uninstall() { state().on.store(false); }

bool StallWatch::active() { return on_owner_thread(); }

void StallWatch::handler_started(std::string_view what) {
  if (!on_owner_thread()) return;
  State& watch = state();
  watch.frames.push_back(Frame{std::string(what), watch.time(), {}, watch.loops.size(), {}});
}

void StallWatch::handler_ended() {
  if (!on_owner_thread()) return;
  State& watch = state();
  if (watch.frames.empty()) return;
  Frame frame = std::move(watch.frames.back());
  watch.frames.pop_back();
  const double own = milliseconds(watch.time() - frame.start - frame.paused);
  keep_longest(frame.inside);
  if (!watch.frames.empty() && watch.frames.back().loop_level == frame.loop_level) {
    // Ran inside another handler: part of that one's time, and named with it.
    Frame& parent = watch.frames.back();
    parent.paused += frame.paused;
    parent.inside.push_back({frame.what, own});
    for (Inside& inner : frame.inside) parent.inside.push_back(std::move(inner));
    keep_longest(parent.inside);
    return;
  }
  if (own >= milliseconds(watch.threshold)) watch.report(frame, own);
}

void StallWatch::loop_entered(const void* loop) {
  if (!on_owner_thread() || loop == nullptr) return;
  State& watch = state();
  const bool known = std::any_of(watch.loops.begin(), watch.loops.end(),
                                 [loop](const State::Loop& running) { return running.id == loop; });
  if (!known) watch.loops.push_back({loop, watch.time()});
}

void StallWatch::loop_exited(const void* loop) {
  if (!on_owner_thread()) return;
  State& watch = state();
  if (watch.loops.empty() || watch.loops.back().id != loop) return;
  const Clock::time_point started = watch.loops.back().start;
  watch.loops.pop_back();
  // The handler that ran the loop was not holding it meanwhile.
  if (!watch.frames.empty()) watch.frames.back().paused += watch.time() - started;
}

std::string callable_name(const std::type_info& type) {
  int status = 0;
  char* readable = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
  std::string name = status == 0 && readable != nullptr ? readable : type.name();
  std::free(readable);
  return name;
}

}  // namespace corvanta
