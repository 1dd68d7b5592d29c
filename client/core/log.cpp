#include "client/core/log.hpp"

#include "client/core/append_file.hpp"
#include "client/core/utf8_path.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <system_error>

namespace corvanta::log {
namespace {

std::atomic<Level> threshold{Level::info};

std::mutex& output_mutex() {
  static std::mutex m;
  return m;
}

const char* level_name(Level level) {
  switch (level) {
    case Level::debug:
      return "DEBUG";
    case Level::info:
      return "INFO";
    case Level::warning:
      return "WARNING";
    case Level::error:
      return "ERROR";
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

// The log file; only touched under output_mutex().
struct LogFile {
  std::filesystem::path path;
  std::FILE* file = nullptr;
  std::uintmax_t size = 0;
  std::uintmax_t max_bytes = 0;

  bool open(bool truncate) {
    file = open_private_append(path, truncate, size);
    return file != nullptr;
  }

  void close() {
    if (file != nullptr) std::fclose(file);
    file = nullptr;
  }

  // The full file becomes the older one; a new one starts (emptied in place if the
  // rename fails, so the bound holds either way).
  void rotate() {
    close();
    std::error_code ignored;
    std::filesystem::path older = path;
    older += ".1";
    std::filesystem::rename(path, older, ignored);
    open(true);
  }

  void write(const std::string& line) {
    if (file == nullptr) return;
    const std::size_t length = std::min<std::uintmax_t>(line.size(), max_bytes - 1);
    if (size > 0 && size + length + 1 > max_bytes) rotate();
    if (file == nullptr) return;
    std::fwrite(line.data(), 1, length, file);
    std::fputc('\n', file);
    std::fflush(file);
    size += length + 1;
  }
};

LogFile& log_file() {
  static LogFile file;
  return file;
}

void emit(std::FILE* stream, const std::string& line) {
  std::lock_guard lock(output_mutex());
  std::fwrite(line.data(), 1, line.size(), stream);
  std::fputc('\n', stream);
  std::fflush(stream);
  log_file().write(line);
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

bool write_to_file(const std::filesystem::path& file, std::uintmax_t max_bytes) {
  std::error_code error;
  if (file.has_parent_path() && !std::filesystem::is_directory(file.parent_path(), error)) {
    std::filesystem::create_directories(file.parent_path(), error);
    if (!error) {
      std::filesystem::permissions(file.parent_path(), std::filesystem::perms::owner_all, error);
    }
  }
  bool opened = false;
  {
    std::lock_guard lock(output_mutex());
    LogFile& sink = log_file();
    sink.close();
    sink.path = file;
    sink.max_bytes = std::max<std::uintmax_t>(max_bytes, 2);
    opened = sink.open(false);
  }
  if (!opened) warning("corvanta", "Cannot write the log file " + path_to_utf8(file));
  return opened;
}

void stop_writing_to_file() {
  std::lock_guard lock(output_mutex());
  log_file().close();
}

void print_line(std::string_view line) { emit(stdout, std::string(line)); }

void print_error(std::string_view operation, std::string_view what) {
  std::string line = "Error in ";
  line += operation;
  line += ": ";
  line += what;
  emit(stdout, line);
}

}  // namespace corvanta::log
