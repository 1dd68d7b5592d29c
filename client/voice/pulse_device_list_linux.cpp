#include "client/voice/pulse_device_list_linux.hpp"

#include <pulse/pulseaudio.h>

#include <memory>

namespace corvanta::voice {
namespace {

struct SourceReading {
  std::vector<SoundServerSource> sources;
  bool complete = false;
  bool failed = false;
};

void on_source(pa_context*, const pa_source_info* info, int end_of_list, void* user) {
  auto& reading = *static_cast<SourceReading*>(user);
  if (end_of_list < 0) {
    reading.failed = true;
    return;
  }
  if (end_of_list > 0 || info == nullptr) {
    reading.complete = true;
    return;
  }
  SoundServerSource source;
  source.name = info->name != nullptr ? info->name : "";
  source.description = info->description != nullptr ? info->description : "";
  source.monitor = info->monitor_of_sink != PA_INVALID_INDEX;
  reading.sources.push_back(std::move(source));
}

struct MainLoopFree {
  void operator()(pa_mainloop* loop) const { pa_mainloop_free(loop); }
};
struct ContextEnd {
  void operator()(pa_context* context) const {
    pa_context_disconnect(context);
    pa_context_unref(context);
  }
};
struct OperationUnref {
  void operator()(pa_operation* operation) const {
    // Called off, so that its callback never runs on a reading that has gone.
    if (pa_operation_get_state(operation) == PA_OPERATION_RUNNING) pa_operation_cancel(operation);
    pa_operation_unref(operation);
  }
};

}  // namespace

std::optional<std::vector<SoundServerSource>> read_sound_server_sources(std::chrono::milliseconds limit) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + limit;
  std::unique_ptr<pa_mainloop, MainLoopFree> loop(pa_mainloop_new());
  if (!loop) return std::nullopt;
  std::unique_ptr<pa_context, ContextEnd> context(pa_context_new(pa_mainloop_get_api(loop.get()), "Corvanta"));
  if (!context) return std::nullopt;
  if (pa_context_connect(context.get(), nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) return std::nullopt;
  SourceReading reading;
  std::unique_ptr<pa_operation, OperationUnref> listing;
  while (!reading.complete) {
    const pa_context_state_t state = pa_context_get_state(context.get());
    if (!PA_CONTEXT_IS_GOOD(state) || reading.failed) return std::nullopt;
    if (state == PA_CONTEXT_READY && !listing) {
      listing.reset(pa_context_get_source_info_list(context.get(), &on_source, &reading));
      if (!listing) return std::nullopt;
    }
    const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now()).count();
    if (left <= 0) return std::nullopt;
    if (pa_mainloop_prepare(loop.get(), static_cast<int>(left)) < 0 || pa_mainloop_poll(loop.get()) < 0 ||
        pa_mainloop_dispatch(loop.get()) < 0) {
      return std::nullopt;
    }
  }
  return std::move(reading.sources);
}

}  // namespace corvanta::voice
