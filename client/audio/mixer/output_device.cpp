#include "client/audio/mixer/output_device.hpp"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <string>

#include "client/core/log.hpp"

namespace corvanta::audio {
namespace {

// A card that stopped taking is opened again this often.
constexpr auto REOPEN_EVERY = std::chrono::seconds(1);
// Periods mixed ahead of the sound card.
constexpr std::size_t DEVICE_LEAD_PERIODS = 2;

// The mixing thread asks for a modest real-time priority where the system grants one
// (rtkit-style limits, or a privileged process), so that a busy machine does not make it
// late for the sound card; where it is refused, the thread runs as it is.
void prefer_real_time() {
  sched_param param{};
  param.sched_priority = 10;
  pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);
}

}  // namespace

void OutputDevice::card_pull(void* user, float* out, std::size_t frames) {
  auto& m = *static_cast<OutputDevice*>(user);
  std::size_t wanted = frames * 2;
  std::size_t got = m.device_ring_->pop(out, wanted);
  if (got < wanted) {
    std::fill(out + got, out + wanted, 0.0f);
    m.underrun_frames_.fetch_add((wanted - got) / 2, std::memory_order_relaxed);
  }
  m.device_takes_.fetch_add(1, std::memory_order_release);
  m.device_took_.release();
}

// The feeder thread: keeps the ring DEVICE_LEAD_PERIODS ahead of the sound card. When
// the card stops taking (unplugged, its sound server gone), time goes on all the same,
// paced by the clock as on the null device: streams end, watchers release and intros
// hand over, and the card takes up the mix again when it calls back.
// A sound server may take a second to start a stream, and pause once shortly after its
// first takes: within WARM_LIMIT of the start a pause is waited out rather than taken
// for a lost card, so the mix stands still and the first sound the player hears starts
// from its beginning. Nobody else waits for that.
void OutputDevice::feed_card() {
  constexpr auto WARM_LIMIT = std::chrono::seconds(2);
  const auto period = static_cast<std::size_t>(config_.period_frames);
  const auto period_time = std::chrono::duration<double>(static_cast<double>(period) / config_.sample_rate);
  const auto stalled_after = std::chrono::duration_cast<std::chrono::steady_clock::duration>(period_time * 10);
  const auto warm_until = std::chrono::steady_clock::now() + WARM_LIMIT;
  std::vector<float> ahead(period * 2);
  prefer_real_time();
  while (running_.load(std::memory_order_acquire)) {
    while (device_ring_->readable() + period * 2 <= DEVICE_LEAD_PERIODS * period * 2) {
      render_(render_user_, ahead.data(), period);
      device_ring_->push(ahead.data(), ahead.size());
    }
    const auto now = std::chrono::steady_clock::now();
    const auto patience = now < warm_until
                              ? std::max(stalled_after, std::chrono::steady_clock::duration(warm_until - now))
                              : stalled_after;
    if (device_took_.try_acquire_for(patience)) continue;
    // No take for ten periods: keep time, a period per period, until the card is back
    // (the housekeeper opens it again meanwhile).
    device_stalled_.store(true, std::memory_order_release);
    auto due = std::chrono::steady_clock::now();
    while (running_.load(std::memory_order_acquire)) {
      render_(render_user_, ahead.data(), period);
      due += std::chrono::duration_cast<std::chrono::steady_clock::duration>(period_time);
      if (device_took_.try_acquire_until(due)) break;
    }
    device_stalled_.store(false, std::memory_order_release);
  }
}

MixerStatus OutputDevice::open_card() {
  // The housekeeper may reach for the card as soon as it is wanted; until the card is
  // open and announced, it is this thread's alone.
  std::lock_guard lock(devices_mutex_);
  if (closing_devices_) return {MixerError::no_device, "the output is closing"};
  const auto period = static_cast<std::size_t>(config_.period_frames);
  device_ring_ = std::make_unique<SampleRing>(period * 2 * 4);
  start_feeder();
  SoundCardOpening opening = open_default_output();
  const std::string failure = opening.card ? opening.card->start() : opening.error;
  if (!failure.empty()) {
    opening.card.reset();
    stop_feeder();
    return {MixerError::no_device, failure};
  }
  card_ = std::move(opening.card);
  card_wanted_ = true;
  active_device_.store(OutputConfig::Device::automatic, std::memory_order_release);
  log::info("corvanta", "Mixer: playing on " + card_->description());
  return {};
}

// The opener, at the start: the card, or the null device when there is none (the
// housekeeper then looks for a card now and then).
void OutputDevice::open_first_card() {
  const MixerStatus status = open_card();
  if (status.ok()) return;
  std::lock_guard lock(devices_mutex_);
  if (closing_devices_) return;
  log::info("corvanta", "Mixer: no sound device (" + status.text + "); mixing on the null device");
  start_pacer();
  awaiting_card_.store(true);
}

// Housekeeper: the card stopped taking. It is opened afresh, so that a device that came
// back (or another default) is found, and the stream opened on it.
void OutputDevice::reopen_card() {
  std::lock_guard lock(devices_mutex_);
  if (closing_devices_) return;
  card_.reset();
  SoundCardOpening opening = open_default_output();
  if (!opening.card || !opening.card->start().empty()) return;
  card_ = std::move(opening.card);
  active_device_.store(OutputConfig::Device::automatic, std::memory_order_release);
  card_reopens_.fetch_add(1, std::memory_order_relaxed);
  log::info("corvanta", "Mixer: opened the sound device again: " + card_->description());
}

// Housekeeper: the mixer runs on the null device for want of a card at the start. When
// the default output opens now, the mixing moves from the null device's thread to the
// feeder, with the same sounds playing on.
void OutputDevice::take_up_card() {
  std::lock_guard lock(devices_mutex_);
  if (closing_devices_) return;
  if (!device_ring_) {
    device_ring_ = std::make_unique<SampleRing>(static_cast<std::size_t>(config_.period_frames) * 2 * 4);
  }
  // Opened while the null device keeps time: looking for a card costs the sounds nothing.
  // A sound server's first pull may find the feeder not yet ahead: a moment of silence.
  SoundCardOpening opening = open_default_output();
  if (!opening.card) return;
  pacing_.store(false, std::memory_order_release);
  if (pacer_.joinable()) pacer_.join();
  start_feeder();
  if (!opening.card->start().empty()) {
    opening.card.reset();
    stop_feeder();
    start_pacer();
    return;
  }
  card_ = std::move(opening.card);
  card_wanted_ = true;
  awaiting_card_.store(false, std::memory_order_release);
  active_device_.store(OutputConfig::Device::automatic, std::memory_order_release);
  log::info("corvanta", "Mixer: a sound device is there now; playing on " + card_->description());
}

SoundCardOpening OutputDevice::open_default_output() {
  return open_default_sound_card(config_.sample_rate, config_.period_frames, &OutputDevice::card_pull, this);
}

// The feeder is ahead when this returns, so that the card's first pull (a sound server
// asks for its whole buffer as the stream is made) gets the first sounds rather than
// silence before them.
void OutputDevice::start_feeder() {
  running_.store(true);
  feeder_ = std::thread([this] { feed_card(); });
  const std::size_t ahead = DEVICE_LEAD_PERIODS * static_cast<std::size_t>(config_.period_frames) * 2;
  const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
  while (device_ring_->readable() < ahead && std::chrono::steady_clock::now() < limit) std::this_thread::yield();
}

void OutputDevice::stop_feeder() {
  running_.store(false);
  device_took_.release();
  if (feeder_.joinable()) feeder_.join();
  while (device_took_.try_acquire()) {
  }
}

void OutputDevice::start_pacer() {
  pacer_buffer_.assign(static_cast<std::size_t>(config_.period_frames) * 2, 0.0f);
  pacing_.store(true);
  active_device_.store(OutputConfig::Device::null_paced, std::memory_order_release);
  pacer_ = std::thread([this] {
    prefer_real_time();
    using clock = std::chrono::steady_clock;
    const auto period = std::chrono::duration_cast<clock::duration>(
        std::chrono::duration<double>(static_cast<double>(config_.period_frames) / config_.sample_rate));
    // A real device would hold the same lead as the feeder keeps for the card: a period
    // mixed later than that would have been heard as silence.
    const auto lead = period * DEVICE_LEAD_PERIODS;
    auto due = clock::now();
    while (pacing_.load(std::memory_order_acquire)) {
      render_(render_user_, pacer_buffer_.data(), static_cast<std::size_t>(config_.period_frames));
      auto now = clock::now();
      if (now > due + lead) {
        underrun_frames_.fetch_add(static_cast<std::uint64_t>(config_.period_frames), std::memory_order_relaxed);
      }
      due += period;
      // Far behind (a stalled machine): start afresh rather than race to catch up.
      if (now - due > period * 20) due = now;
      std::this_thread::sleep_until(due);
    }
  });
}

void OutputDevice::prepare(const OutputConfig& config) {
  config_ = config;
  underrun_frames_.store(0);
  closing_devices_ = false;
}

void OutputDevice::start() {
  active_device_.store(config_.device);
  switch (config_.device) {
    case OutputConfig::Device::automatic:
      if (config_.open_card_in_background) {
        active_device_.store(OutputConfig::Device::null_paced);
        opener_ = std::thread([this] { open_first_card(); });
      } else {
        open_first_card();
      }
      break;
    case OutputConfig::Device::null_paced:
      start_pacer();
      break;
    case OutputConfig::Device::manual:
      break;
  }
}

void OutputDevice::begin_closing() {
  {
    std::lock_guard lock(devices_mutex_);
    closing_devices_ = true;
  }
  if (opener_.joinable()) opener_.join();
}

void OutputDevice::close() {
  card_.reset();
  stop_feeder();
  card_wanted_ = false;
  pacing_.store(false);
  if (pacer_.joinable()) pacer_.join();
  device_stalled_.store(false);
  awaiting_card_.store(false);
}

void OutputDevice::look_after(std::chrono::steady_clock::time_point& next_reopen) {
  constexpr auto LOOK_FOR_CARD_EVERY = std::chrono::seconds(2);
  // A card that stopped taking (unplugged, its server gone) is opened again, once a
  // second, until one takes: the same sounds play on.
  if (device_stalled_.load(std::memory_order_acquire) && card_wanted_.load() &&
      std::chrono::steady_clock::now() >= next_reopen) {
    next_reopen = std::chrono::steady_clock::now() + REOPEN_EVERY;
    reopen_card();
  }
  // No card at the start: one is looked for now and then, and taken up when found.
  if (awaiting_card_.load(std::memory_order_acquire) && std::chrono::steady_clock::now() >= next_reopen) {
    next_reopen = std::chrono::steady_clock::now() + LOOK_FOR_CARD_EVERY;
    take_up_card();
  }
}

}  // namespace corvanta::audio
