#include "client/core/log.hpp"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <mutex>

namespace corvanta::log {
namespace {

std::atomic<Level> threshold{Level::info};

std::mutex& output_mutex() {
  static std::mutex m;
  return m;
}

const char* level_name(Level level) {
  switch (level) {
    case Level::debug: return "DEBUG";
    case Level::info: return "INFO";
    case Level::warning: return "WARNING";
    case Level::error: return "ERROR";
  }
  return "INFO";
}

std::string timestamp() {
  using namespace std::chrono;
  const auto now = system_clock::now();
  const std::time_t t = system_clock::to_time_t(now);
  const auto ms = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm local{};
  localtime_r(&t, &local);
  char buffer[40];
  std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S", &local);
  char with_ms[48];
  std::snprintf(with_ms, sizeof with_ms, "%s,%03d", buffer, static_cast<int>(ms));
  return with_ms;
}

void emit(std::FILE* stream, const std::string& line) {
  std::lock_guard lock(output_mutex());
  std::fwrite(line.data(), 1, line.size(), stream);
  std::fputc('\n', stream);
  std::fflush(stream);
}

}  // namespace

std::string format_record(Level level, std::string_view logger, std::string_view message) {
  std::string line(logger);
  line += " - ";
  line += level_name(level);
  line += " - ";
  line += message;
  return line;
}

void write(Level level, std::string_view logger, std::string_view message) {
  if (level < threshold.load(std::memory_order_relaxed)) return;
  emit(stderr, timestamp() + " - " + format_record(level, logger, message));
}

void set_threshold(Level level) { threshold.store(level, std::memory_order_relaxed); }

void print_line(std::string_view line) { emit(stdout, std::string(line)); }

void print_error(std::string_view operation, std::string_view what) {
  std::string line = "Error in ";
  line += operation;
  line += ": ";
  line += what;
  emit(stdout, line);
}

}  // namespace corvanta::log
