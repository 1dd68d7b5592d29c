#pragma once
// Process-wide diagnostics.
//
// Log records go to standard error as "time - logger - LEVEL - message" (loggers
// "corvanta" and "corvanta.localization"); records below INFO are dropped. The
// connection, configuration and voice code instead print single lines to standard
// output with print_line, or an error with the operation that failed with
// print_error. Passwords and tokens never go through here.
// The program also keeps everything in a log file (write_to_file), so a player who
// started it from the desktop has something to send with a problem report.
// Thread: every function may be called from any thread; lines never interleave.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace corvanta::log {

enum class Level { debug = 10, info = 20, warning = 30, error = 40 };

void write(Level level, std::string_view logger, std::string_view message);
// Records below this level are dropped (INFO unless changed, e.g. by a test that
// checks debug lines).
void set_threshold(Level level);
inline void info(std::string_view logger, std::string_view message) { write(Level::info, logger, message); }
inline void warning(std::string_view logger, std::string_view message) { write(Level::warning, logger, message); }
inline void error(std::string_view logger, std::string_view message) { write(Level::error, logger, message); }

// One line on standard output.
void print_line(std::string_view line);
// "Error in {operation}: {what}" on standard output, for failures the caller handled.
void print_error(std::string_view operation, std::string_view what);

// From now on every record and line also goes to `file`, appended (the folder is made;
// folder and file are the user's alone). A line that would take the file past
// `max_bytes` first turns it into `file`.1, replacing an older one, and starts it anew,
// so the log never takes more than twice `max_bytes`. False, with the reason in the log,
// when the file cannot be opened; the standard streams go on either way.
inline constexpr std::uintmax_t DEFAULT_FILE_BYTES = 1024 * 1024;
bool write_to_file(const std::filesystem::path& file, std::uintmax_t max_bytes = DEFAULT_FILE_BYTES);
// Stops writing to the file (for tests; the program writes until it ends).
void stop_writing_to_file();

// The record as it would be written, without the time stamp (for tests).
std::string format_record(Level level, std::string_view logger, std::string_view message);

}  // namespace corvanta::log
