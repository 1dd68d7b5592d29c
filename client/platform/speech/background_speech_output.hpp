#pragma once
// Speech that never makes its caller wait: every line goes into a bounded queue and
// a worker thread of its own hands it to the real output (which may block on a
// speech server that has stopped answering).
//
// - An interrupting line (and stop) empties the queue first, so it is said at once
//   after whatever call is in progress.
// - When the queue is full, the oldest waiting line is dropped (once logged).
// - When one call on the worker takes longer than `answer_bound`, the speech server
//   is given up: one warning is logged, lines are dropped while it stays stuck, and
//   a fresh connection is tried `retry_after` later (at most one stuck worker is
//   left behind at a time; it ends on its own when its call returns).
// - The inner output is made by `make_inner` on the worker thread, so a connection
//   that hangs while opening blocks only that thread.
// Thread: speak and stop from one thread (the user-interface thread); they only
// lock a mutex that the worker holds for queue operations, never for a speech call.

#include "client/platform/speech/speech_output.hpp"

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>

namespace corvanta {

struct BackgroundSpeechLimits {
  std::size_t queue_lines = 64;
  std::chrono::milliseconds answer_bound{3000};
  std::chrono::milliseconds retry_after{30000};
  // How long the destructor waits for the worker's call in progress; `answer_bound`
  // when unset. A worker whose output holds nothing of its owner's need not be waited
  // for at all (it ends on its own, holding only what it shares).
  std::optional<std::chrono::milliseconds> end_wait = std::nullopt;
};

class BackgroundSpeechOutput final : public SpeechOutput {
 public:
  using InnerFactory = std::function<std::unique_ptr<SpeechOutput>()>;

  explicit BackgroundSpeechOutput(InnerFactory make_inner, BackgroundSpeechLimits limits = {});
  // Waits for the worker no longer than `end_wait`; a stuck worker is left to end alone.
  ~BackgroundSpeechOutput() override;
  BackgroundSpeechOutput(const BackgroundSpeechOutput&) = delete;
  BackgroundSpeechOutput& operator=(const BackgroundSpeechOutput&) = delete;

  void speak(std::string_view text, bool interrupt) override;
  void stop() override;

  // Whether a worker is taking lines now (false while the server is given up).
  bool available();

 private:
  struct Worker;
  void start_worker();
  // Gives up a worker stuck in one call for longer than the bound; starts a new one
  // when the retry time has come. True when lines can be queued.
  bool check_worker();

  InnerFactory make_inner_;
  BackgroundSpeechLimits limits_;
  std::shared_ptr<Worker> worker_;
  std::shared_ptr<Worker> stuck_;  // the worker given up last, while it has not ended
  std::chrono::steady_clock::time_point retry_at_{};
  bool stuck_logged_ = false;
};

}  // namespace corvanta
