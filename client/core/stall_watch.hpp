#pragma once
// The user-interface thread's watchdog: notes every handler that kept the event loop
// longer than a threshold, with what it was.
//
// Off unless the environment asks for it: CORVANTA_STALL_LOG names a file that gets
// one JSON line per stall, {"ms", "what", "inside": [{"what", "ms"}...]}, and each is
// also logged as a warning; CORVANTA_STALL_MS sets the threshold (50 ms unless set).
// The end-to-end tests always turn it on.
//
// A handler is timed from its start to its end, less the time it spent in a nested
// event loop (a modal dialog it showed: the loop went on meanwhile). Only the
// outermost handler of a loop is judged, so a stall is told once; the handlers that
// ran inside it are listed with their own times, longest first, as the "what" of
// the stall. The toolkit's event calls, posted tasks, packets and the session loop's
// steps each open a HandlerScope.
// Thread: the thread that called `install` (the user-interface thread); scopes
// opened on other threads are not timed.

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace corvanta {

class StallWatch {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::milliseconds DEFAULT_THRESHOLD{50};

  // What the watch writes; a test gives its own.
  using Sink = std::function<void(const std::string& json_line)>;

  // Turns the watch on for the calling thread, its lines appended to `file` (the
  // caller reads CORVANTA_STALL_LOG as a path of this system); the threshold from
  // CORVANTA_STALL_MS.
  static void install_to_file(const std::filesystem::path& file);
  // Turns it on for the calling thread with this sink and threshold (tests).
  static void install(Sink sink, std::chrono::milliseconds threshold, std::function<Clock::time_point()> now = {});
  // Turns it off.
  static void uninstall();
  static bool active();

  // What HandlerScope and the event-loop hooks call; nothing happens when off or on
  // another thread.
  static void handler_started(std::string_view what);
  static void handler_ended();
  // `loop` tells event loops apart: the toolkit reports a loop again when it becomes
  // the active one once more after a nested one ended.
  static void loop_entered(const void* loop);
  static void loop_exited(const void* loop);

  struct State;
};

// Times what runs between its construction and its end as one handler.
class HandlerScope {
 public:
  explicit HandlerScope(std::string_view what) : timed_(StallWatch::active()) {
    if (timed_) StallWatch::handler_started(what);
  }
  // `describe` is called only when the watch is on (for labels that cost something).
  template <class Describe, class = decltype(std::string(std::declval<Describe>()()))>
  explicit HandlerScope(Describe describe) : timed_(StallWatch::active()) {
    if (timed_) StallWatch::handler_started(describe());
  }
  ~HandlerScope() {
    if (timed_) StallWatch::handler_ended();
  }
  HandlerScope(const HandlerScope&) = delete;
  HandlerScope& operator=(const HandlerScope&) = delete;

 private:
  bool timed_;
};

// A readable name of a callable's type ("corvanta::MainWindow::after(...)::{lambda()#1}").
std::string callable_name(const std::type_info& type);

}  // namespace corvanta
