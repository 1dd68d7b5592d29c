// Cost of the audio processing module per 10 ms frame, as the microphone pump and the
// echo reference thread call it (all four features on, 48 kHz mono).
#include <benchmark/benchmark.h>

#include "client/voice/ffi_client.hpp"
#include "client/voice/livekit_audio.hpp"
#include "tests/voice/voice_test_support.hpp"

namespace {

using corvanta::voice::AudioFrame;
using corvanta::voice::AudioProcessingModule;

void BM_CaptureAndReverseFrame(benchmark::State& state) {
  if (corvanta::voice::FfiClient::shared() == nullptr) {
    state.SkipWithError("LiveKit client core unavailable");
    return;
  }
  auto module = AudioProcessingModule::create(true, true, true, true);
  if (!module) {
    state.SkipWithError(module.error().c_str());
    return;
  }
  std::size_t n = 0;
  for (auto _ : state) {
    auto far = AudioFrame::from_samples(corvanta::voice::testing::tone(300.0, 48000, 480, 0.3, n), 48000, 1);
    auto near = AudioFrame::from_samples(corvanta::voice::testing::tone(700.0, 48000, 480, 0.1, n), 48000, 1);
    n += 480;
    benchmark::DoNotOptimize(module.value().process_reverse_stream(far));
    benchmark::DoNotOptimize(module.value().set_stream_delay_ms(40));
    benchmark::DoNotOptimize(module.value().process_stream(near));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CaptureAndReverseFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
