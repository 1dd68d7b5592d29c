// What one more history line costs the real main window as the session grows: the
// window's speak handler (the buffers, the history text control) and the toolkit's
// work that follows before the next packet (layout, drawing, the accessibility bridge),
// measured at several history lengths. A long evening must not make the window slower.
//
// The window is logged in to a WebSocket server on loopback that accepts the login and
// then only listens; its settings live in a scratch folder. Lines are `speak` packets
// marked muted, so the figures are the history's and not the speech server's.
//
// Prints, for each length: the median and 95th percentile of the handler alone and of
// the handler plus one pass of the event loop, per line, and the lines per second of
// that loop; and the processor time one line costs the whole process when lines come
// every 10 ms and the event loop runs in between (the later frames included); and the
// milliseconds a move to another buffer and back takes (the last columns). With
// --reading, the player is in the history. Needs an X server: run it inside
// ci/with-services (bench/ui_history/run.sh).
#include "client/l10n/localization.hpp"
#include "client/ui/main_window.hpp"
#include "client/ui/wx_ui_dispatcher.hpp"
#include "bench/support/logged_in_window.hpp"
#include "tests/net/support/test_ws_server.hpp"

#include <unistd.h>
#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using corvanta::Json;
using Clock = std::chrono::steady_clock;

corvanta::MainWindow* g_window = nullptr;
long g_lines = 0;

void pump() {
  wxEventLoopBase::GetActive()->YieldFor(wxEVT_CATEGORY_ALL);
  wxTheApp->ProcessPendingEvents();
}

// A line of the length and shape of a game's message, different every time.
Json next_line() {
  ++g_lines;
  return {
      {"type", "speak"},
      {"text", "Player " + std::to_string(g_lines % 7) + " rolls a " + std::to_string(g_lines % 6 + 1) +
                   " and moves to square " + std::to_string(g_lines % 100) + " (line " + std::to_string(g_lines) + ")"},
      {"muted", true}};
}

// Adds lines until the history holds `total`, the event loop run every few lines as
// packets arriving in bursts would leave it.
void fill_to(long total) {
  while (g_lines < total) {
    g_window->on_server_speak(next_line());
    if (g_lines % 20 == 0) pump();
  }
  for (int i = 0; i < 20; ++i) pump();
}

double micros(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

double percentile(std::vector<double> values, double fraction) {
  std::sort(values.begin(), values.end());
  return values[static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1))];
}

// Processor time of the whole process (every thread), in microseconds.
double cpu_micros() {
  timespec now{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e6 + static_cast<double>(now.tv_nsec) / 1e3;
}

// Runs the event loop for `period`, as a window waiting for the next packet does: the
// toolkit lays out, draws and tells the accessibility bus in its own time.
void run_loop_for(std::chrono::milliseconds period) {
  const auto until = Clock::now() + period;
  while (Clock::now() < until) {
    pump();
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
}

// Processor time per `pace` period with one line added in each (or none), so that
// the work the toolkit does later (at its next frame) counts too.
double paced_cpu_per_period(int periods, std::chrono::milliseconds pace, bool with_lines) {
  const double start = cpu_micros();
  for (int i = 0; i < periods; ++i) {
    if (with_lines) g_window->on_server_speak(next_line());
    run_loop_for(pace);
  }
  return (cpu_micros() - start) / periods;
}

// A move to the next buffer and back (the history shows the viewed buffer's whole text
// anew each time), in milliseconds: the window's handler, the longest single step of
// the event loop after it (how long a key could wait), and the whole until the loop
// has nothing left to do. The mean of the two moves.
struct BufferSwitch {
  double handler = 0;
  double longest_step = 0;
  double settled = 0;
};

BufferSwitch buffer_switch_millis() {
  auto millis = [](Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); };
  auto timed = [&](void (corvanta::MainWindow::*move)()) {
    BufferSwitch figures;
    const auto start = Clock::now();
    (g_window->*move)();
    figures.handler = millis(Clock::now() - start);
    // Settled when the loop has found nothing to do at three looks 20 ms apart.
    wxEventLoopBase* loop = wxEventLoopBase::GetActive();
    auto last_work = Clock::now();
    for (int quiet = 0; quiet < 3; ++quiet) {
      while (loop->Pending()) {
        const auto step = Clock::now();
        loop->Dispatch();
        last_work = Clock::now();
        figures.longest_step = std::max(figures.longest_step, millis(last_work - step));
        quiet = 0;
      }
      wxTheApp->ProcessPendingEvents();
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    figures.settled = millis(last_work - start);
    return figures;
  };
  const BufferSwitch there = timed(&corvanta::MainWindow::on_next_buffer);
  const BufferSwitch back = timed(&corvanta::MainWindow::on_prev_buffer);
  return {(there.handler + back.handler) / 2, (there.longest_step + back.longest_step) / 2,
          (there.settled + back.settled) / 2};
}

// Times `samples` more lines at the current length and prints one row of figures.
void measure(int samples) {
  const long before = g_lines;
  std::vector<double> handler;
  std::vector<double> with_loop;
  handler.reserve(samples);
  with_loop.reserve(samples);
  const auto start = Clock::now();
  for (int i = 0; i < samples; ++i) {
    const Json packet = next_line();
    const auto t0 = Clock::now();
    g_window->on_server_speak(packet);
    const auto t1 = Clock::now();
    pump();
    const auto t2 = Clock::now();
    handler.push_back(micros(t1 - t0));
    with_loop.push_back(micros(t2 - t0));
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  // One line every 10 ms, as in a busy game, against the same time without lines.
  constexpr auto pace = std::chrono::milliseconds(10);
  const double idle = paced_cpu_per_period(100, pace, false);
  const double paced = paced_cpu_per_period(100, pace, true) - idle;
  const BufferSwitch move = buffer_switch_millis();
  std::printf("%9ld %10.1f %10.1f %10.1f %10.1f %9.0f %10.1f | %9.1f %9.1f %9.1f\n", before, percentile(handler, 0.5),
              percentile(handler, 0.95), percentile(with_loop, 0.5), percentile(with_loop, 0.95), samples / seconds,
              paced, move.handler, move.longest_step, move.settled);
  std::fflush(stdout);
}

// The history as the window's own child, as the player's keys reach it.
wxTextCtrl* history_control() {
  return dynamic_cast<wxTextCtrl*>(g_window->FindWindow(g_window->history_text().GetId()));
}

// The player reading the history: focus in it and the caret on its last line, where
// the new lines come in below it (and the accessibility bus hears of every caret move).
bool start_reading() {
  wxTextCtrl* history = history_control();
  if (history == nullptr) return false;
  history->SetFocus();
  history->SetInsertionPointEnd();
  for (int i = 0; i < 20; ++i) pump();
  return history->HasFocus();
}

// Lengths to measure at: the arguments, or 0 10000 50000 100000 200000.
std::vector<long> lengths(int argc, char** argv) {
  std::vector<long> result;
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) != "--reading") result.push_back(std::atol(argv[i]));
  }
  if (result.empty()) result = {0, 10000, 50000, 100000, 200000};
  std::sort(result.begin(), result.end());
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  if (!corvanta::bench::start_toolkit(argv[0], fs::path(CORVANTA_SOURCE_DIR) / "locales")) return 1;
  const fs::path folder = corvanta::bench::scratch_folder("ui-history-bench");
  corvanta::testing::TestWsServer server({.script = corvanta::bench::serve_login});
  g_window = corvanta::bench::open_logged_in_window(corvanta::ui::application_dispatcher(), server, pump);
  int status = 0;
  if (g_window == nullptr) {
    std::fprintf(stderr, "ui_history_bench: the window did not log in to the loopback server\n");
    status = 1;
  } else {
    const bool reading = std::find_if(argv + 1, argv + argc,
                                      [](const char* arg) { return std::string(arg) == "--reading"; }) != argv + argc;
    if (reading && !start_reading()) {
      std::fprintf(stderr, "ui_history_bench: the history did not take the focus\n");
      status = 1;
    }
    // The login's own lines are in the history already; the lengths count ours.
    const long own = g_window->history_text().GetNumberOfLines();
    std::printf(
        "# per line in microseconds; buffer switch (after |) in milliseconds; %ld lines of the login before ours; %s\n",
        own, reading ? "the player reading the history (focus in it, caret at its end)" : "focus in the menu");
    std::printf("%9s %10s %10s %10s %10s %9s %10s | %9s %9s %9s\n", "lines", "line p50", "line p95", "+loop p50",
                "+loop p95", "lines/s", "cpu @10ms", "switch", "step max", "settled");
    for (long length : lengths(argc, argv)) {
      fill_to(length);
      measure(2000);
    }
    const long shown = g_window->history_text().GetNumberOfLines() - own;
    if (shown != g_lines) {
      std::fprintf(stderr, "ui_history_bench: the history shows %ld of our %ld lines\n", shown, g_lines);
      status = 1;
    }
    if (server.accepted() != 1 || !g_window->manager_connected()) {
      std::fprintf(stderr, "ui_history_bench: the window lost its connection during the run\n");
      status = 1;
    }
    g_window->Destroy();
  }
  wxTheApp->ProcessIdle();
  wxEntryCleanup();
  fs::remove_all(folder);
  return status;
}
