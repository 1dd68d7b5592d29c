// Cost of the audio processing module per 10 ms frame (48 kHz mono), as the microphone
// pump and the echo reference thread call it through the LiveKit core: each call on its
// own, and a whole frame's calls with echo cancellation on and off.
//   build/bench/voice_apm_bench
#include <benchmark/benchmark.h>

#include "client/voice/ffi_client.hpp"
#include "client/voice/livekit_audio.hpp"
#include "tests/voice/voice_test_support.hpp"

namespace {

using corvanta::voice::AudioFrame;
using corvanta::voice::AudioProcessingModule;

AudioFrame tone_frame(double frequency, double amplitude, std::size_t first_sample) {
  return AudioFrame::from_samples(corvanta::voice::testing::tone(frequency, 48000, 480, amplitude, first_sample), 48000,
                                  1);
}

// Runs `call` once per iteration with a module of the given features; `state.range(0)`
// is echo cancellation (1 on, 0 off).
template <typename Call>
void with_module(benchmark::State& state, Call call) {
  if (corvanta::voice::FfiClient::shared() == nullptr) {
    state.SkipWithError("LiveKit client core unavailable");
    return;
  }
  const bool echo_cancellation = state.range(0) != 0;
  auto module = AudioProcessingModule::create(echo_cancellation, true, true, true);
  if (!module) {
    state.SkipWithError(module.error().c_str());
    return;
  }
  std::size_t n = 0;
  for (auto _ : state) {
    call(module.value(), n);
    n += 480;
  }
  state.SetItemsProcessed(state.iterations());
  state.SetLabel(echo_cancellation ? "echo cancellation on" : "echo cancellation off");
}

// What one 10 ms frame costs the call today: the far end's frame (only with echo
// cancellation), the delay, the microphone's frame.
void BM_WholeFrame(benchmark::State& state) {
  const bool echo_cancellation = state.range(0) != 0;
  with_module(state, [echo_cancellation](AudioProcessingModule& module, std::size_t n) {
    if (echo_cancellation) {
      auto far = tone_frame(300.0, 0.3, n);
      benchmark::DoNotOptimize(module.process_reverse_stream(far));
      benchmark::DoNotOptimize(module.set_stream_delay_ms(40));
    }
    auto near = tone_frame(700.0, 0.1, n);
    benchmark::DoNotOptimize(module.process_stream(near));
  });
}
BENCHMARK(BM_WholeFrame)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

void BM_CaptureFrameOnly(benchmark::State& state) {
  with_module(state, [](AudioProcessingModule& module, std::size_t n) {
    auto near = tone_frame(700.0, 0.1, n);
    benchmark::DoNotOptimize(module.process_stream(near));
  });
}
BENCHMARK(BM_CaptureFrameOnly)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

void BM_ReverseFrameOnly(benchmark::State& state) {
  with_module(state, [](AudioProcessingModule& module, std::size_t n) {
    auto far = tone_frame(300.0, 0.3, n);
    benchmark::DoNotOptimize(module.process_reverse_stream(far));
  });
}
BENCHMARK(BM_ReverseFrameOnly)->Arg(1)->Unit(benchmark::kMicrosecond);

// A request that does next to nothing in the core: what crossing into it costs.
void BM_StreamDelayOnly(benchmark::State& state) {
  with_module(state, [](AudioProcessingModule& module, std::size_t) {
    benchmark::DoNotOptimize(module.set_stream_delay_ms(40));
  });
}
BENCHMARK(BM_StreamDelayOnly)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
