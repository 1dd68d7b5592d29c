#pragma once
// The output's life, under the mixer: the sound card opened (at once or on a thread of its
// own), warmed up, watched for a stall, opened again when lost, and the paced null device
// that keeps time while there is none. It calls the mixer back to render each period and
// knows nothing of streams.
//
// Threads: begin_closing() and close() run on the mixer's owner; start() there too, or
// it leaves the first opening to a thread of its own. look_after() runs on the mixer's
// housekeeper. The feeder (with a card) or the pacer (the null device) is the mixing
// thread: it calls the render function, which must not block, allocate or log. The card's
// own thread only copies from the ring (card_pull). `devices_mutex_` keeps the
// housekeeper's reopening and the owner's closing apart; it is never held by the mixing
// thread or the card's thread.

#include "client/audio/mixer/mixer.hpp"
#include "client/audio/mixer/sample_ring.hpp"
#include "client/audio/mixer/sound_card.hpp"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <semaphore>
#include <thread>
#include <vector>

namespace corvanta::audio {

class OutputDevice {
 public:
  // Mixes `frames` stereo frames into `out`; the mixing thread.
  using Render = void (*)(void* user, float* out, std::size_t frames);

  OutputDevice(Render render, void* user) : render_(render), render_user_(user) {}

  // A new session of the mixer with `config` (its rate and period already checked); before
  // the housekeeper starts.
  void prepare(const OutputConfig& config);
  // Starts the device `config` names.
  void start();
  // No more openings from here on; waits for a first opening under way.
  void begin_closing();
  // After the housekeeper stopped: the card, the feeder and the pacer go.
  void close();
  // The housekeeper's turn: a card that stopped taking is opened again, and one is looked
  // for while the mix runs on the null device for want of one at the start.
  void look_after(std::chrono::steady_clock::time_point& next_reopen);

  OutputConfig::Device device() const { return active_device_.load(std::memory_order_acquire); }
  std::uint64_t underrun_frames() const { return underrun_frames_.load(std::memory_order_relaxed); }
  std::uint64_t card_reopens() const { return card_reopens_.load(std::memory_order_relaxed); }

 private:
  MixerStatus open_card();
  void open_first_card();
  void reopen_card();
  void take_up_card();
  void feed_card();
  void start_feeder();
  void stop_feeder();
  SoundCardOpening open_default_output();
  void start_pacer();
  static void card_pull(void* user, float* out, std::size_t frames);

  const Render render_;
  void* const render_user_;
  OutputConfig config_;
  // With a sound card, our own mixing thread (the feeder) renders a little ahead into a
  // ring that the card's pull only copies from: end callbacks, which may wait for the
  // engine's lock, then never run on the sound card's real-time thread.
  std::unique_ptr<SoundCard> card_;
  std::mutex devices_mutex_;  // the housekeeper's reopening against shutdown
  bool closing_devices_ = false;
  std::atomic<bool> card_wanted_{false};  // the default output opened once: reopen it when it stops
  std::unique_ptr<SampleRing> device_ring_;
  std::atomic<std::uint32_t> device_takes_{0};  // raised by the callback at every take
  std::counting_semaphore<> device_took_{0};    // released by the callback at every take
  std::atomic<std::uint64_t> underrun_frames_{0};
  std::atomic<std::uint64_t> card_reopens_{0};
  std::atomic<bool> device_stalled_{false};  // the card stopped taking: the feeder keeps time
  std::thread feeder_;
  std::thread pacer_;
  std::vector<float> pacer_buffer_;
  std::atomic<bool> running_{false};  // the feeder's
  std::atomic<bool> pacing_{false};   // the null device's thread's
  std::atomic<OutputConfig::Device> active_device_{OutputConfig::Device::automatic};
  std::atomic<bool> awaiting_card_{false};  // no card opened at the start: look for one
  // Starts PortAudio and opens the card at the start, which can take long (a sound
  // server starting): nobody waits for it; the mix stands still until it is done.
  std::thread opener_;
};

}  // namespace corvanta::audio
