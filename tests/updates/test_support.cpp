#include "tests/updates/test_support.hpp"

#include <chrono>
#include <thread>

namespace corvanta::updates::testing {

namespace {

constexpr auto SAFETY_LIMIT = std::chrono::seconds(30);

}  // namespace

std::string server_pattern(std::size_t n) {
  std::string bytes(n, '\0');
  for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<char>((i * 7 + 3) % 256);
  return bytes;
}

bool wait_for_file(const fs::path& path) {
  const auto deadline = std::chrono::steady_clock::now() + SAFETY_LIMIT;
  while (std::chrono::steady_clock::now() < deadline) {
    std::error_code error;
    if (fs::exists(path, error) && fs::file_size(path, error) > 0 && !error) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

}  // namespace corvanta::updates::testing
