#include "client/updates/progress_rule.hpp"

#include <cstdio>

namespace corvanta::updates {

int whole_percent(std::uint64_t downloaded, std::uint64_t total) {
  if (total == 0) return 0;
  if (downloaded >= total) return 100;
  // Below the total here, and a download's size bound keeps the product far from
  // overflowing.
  const std::uint64_t percent = downloaded * 100 / total;
  return static_cast<int>(percent);
}

std::string mebibytes_two_decimals(std::uint64_t bytes) {
  constexpr std::uint64_t MIB = 1048576;
  // Rounded to the nearest hundredth, as a two-decimal rendering of the quotient is.
  auto whole = static_cast<unsigned long long>(bytes / MIB);
  auto fraction = static_cast<unsigned>((bytes % MIB * 100 + MIB / 2) / MIB);
  if (fraction == 100) {
    ++whole;
    fraction = 0;
  }
  char text[40];
  std::snprintf(text, sizeof text, "%llu.%02u", whole, fraction);
  return text;
}

std::optional<ProgressStep> ProgressRule::after_chunk(std::uint64_t downloaded, Clock::time_point now) {
  if (last_fired_ && now - *last_fired_ <= MIN_INTERVAL) return std::nullopt;
  last_fired_ = now;
  ProgressStep step;
  if (total_ == 0) {
    step.kind = ProgressStep::Kind::pulse;
    step.size_mib = mebibytes_two_decimals(downloaded);
    return step;
  }
  const int percent = whole_percent(downloaded, total_);
  if (percent <= last_percent_) return std::nullopt;
  last_percent_ = percent;
  step.percent = percent;
  step.speak = percent % 10 == 0;
  return step;
}

}  // namespace corvanta::updates
