#pragma once
// When a download tells the player how far it has got.
//
// After each chunk the rule fires when more than 0.1 s has passed since it last
// fired (always on the first chunk). With a known total it reports the whole percent
// (truncated, at most 100) only when it has grown past the last one reported, and asks
// for speech on multiples of 10; with no total it asks for a pulse with the amount in
// MiB. The caller passes the time, so the rule is exact under any clock.
// No wxWidgets here.
// Thread: owned by the download thread.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace corvanta::updates {

struct ProgressStep {
  enum class Kind { percent, pulse };
  Kind kind = Kind::percent;
  int percent = 0;       // for `percent`
  bool speak = false;    // for `percent`: a multiple of 10
  std::string size_mib;  // for `pulse`: bytes / 1048576 with exactly two decimals
};

class ProgressRule {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::milliseconds MIN_INTERVAL{100};

  // `total` is the announced length in bytes, 0 when unknown.
  explicit ProgressRule(std::uint64_t total) : total_(total) {}

  // Called after each chunk with the bytes received so far.
  std::optional<ProgressStep> after_chunk(std::uint64_t downloaded, Clock::time_point now);

 private:
  std::uint64_t total_;
  std::optional<Clock::time_point> last_fired_;
  int last_percent_ = 0;
};

// Whole percent of `downloaded` in `total` (> 0), truncated and bounded to 100.
int whole_percent(std::uint64_t downloaded, std::uint64_t total);
// Bytes in MiB with exactly two decimals ("3.25"), independent of the C locale.
std::string mebibytes_two_decimals(std::uint64_t bytes);

}  // namespace corvanta::updates
