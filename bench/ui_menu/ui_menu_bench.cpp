// Menu packets of a 1000-row menu handled by the real main window, timed from the
// parsed packet (as the user-interface thread receives it) to the list updated: the
// window's menu handler (the menu's settings, the selection_id lookup, the focus search),
// the rows read from the packet, the row diff, its application to the list, the selection
// and the rows' sounds. Drawing happens later, when the toolkit is idle, and is not part of the figure.
// The window is logged in to a WebSocket server on loopback that accepts the login and
// then only listens, so no reconnect forgets the menu mid-run; its settings live in a
// scratch folder.
#include "client/l10n/localization.hpp"
#include "client/ui/main_window.hpp"
#include "client/ui/wx_ui_dispatcher.hpp"
#include "bench/support/logged_in_window.hpp"
#include "tests/net/support/test_ws_server.hpp"

#include <benchmark/benchmark.h>
#include <unistd.h>
#include <wx/app.h>
#include <wx/evtloop.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

namespace {

namespace fs = std::filesystem;
using corvanta::Json;

constexpr int kRows = 1000;
constexpr int kSelectedRow = 500;

corvanta::MainWindow* g_window = nullptr;

void pump() {
  for (int i = 0; i < 3; ++i) {
    wxEventLoopBase::GetActive()->YieldFor(wxEVT_CATEGORY_ALL);
    wxTheApp->ProcessPendingEvents();
  }
}

corvanta::ui::MenuList& list() { return g_window->menu_list(); }

// A menu packet of `kRows` rows; `changed` gets another text, `top` is an extra first row.
Json menu_packet(bool with_ids, int changed = -1, bool top = false) {
  Json items = Json::array();
  auto row = [&](const std::string& id, const std::string& text, int index) {
    if (!with_ids) {
      items.push_back(text);
      return;
    }
    Json item = {{"text", text}, {"id", id}};
    if (index % 7 == 0) item["sound"] = "notify.ogg";
    items.push_back(item);
  };
  if (top) row("new-top", "A new first row", -1);
  for (int i = 0; i < kRows; ++i) {
    std::string text = "Row number " + std::to_string(i) + " of the long menu";
    if (i == changed) text += " (changed)";
    row("row-" + std::to_string(i), text, i);
  }
  return {{"type", "menu"}, {"menu_id", "long_menu"}, {"items", items}};
}

// Shows `packet` as a new menu (the list rebuilt) with row 500 selected.
void show_fresh(const Json& packet) {
  g_window->on_server_menu({{"type", "menu"}, {"menu_id", "before_the_benchmark"}, {"items", Json::array()}});
  g_window->on_server_menu(packet);
  list().select_row(kSelectedRow);
  pump();
}

// Starts from `from` shown with row 500 selected, then times the window's handling of `to`.
void time_refresh(benchmark::State& state, const Json& from, const Json& to) {
  for (auto _ : state) {
    state.PauseTiming();
    show_fresh(from);
    state.ResumeTiming();
    g_window->on_server_menu(to);
    benchmark::DoNotOptimize(list().GetSelection());
  }
  if (list().GetCount() != to["items"].size()) state.SkipWithError("the list does not hold the new rows");
  pump();
}

void BM_RefreshOneRowTextChangedWithIds(benchmark::State& state) {
  // Alternating between the two packets: each refresh changes one row's text.
  const Json a = menu_packet(true);
  const Json b = menu_packet(true, kSelectedRow);
  show_fresh(a);
  bool to_b = true;
  for (auto _ : state) {
    g_window->on_server_menu(to_b ? b : a);
    to_b = !to_b;
    state.PauseTiming();
    pump();
    state.ResumeTiming();
  }
  if (list().GetSelection() != kSelectedRow) state.SkipWithError("the selection left row 500");
}

void BM_RefreshRowInsertedAtTopWithIds(benchmark::State& state) {
  time_refresh(state, menu_packet(true), menu_packet(true, -1, true));
}

void BM_RefreshRowInsertedAtTopWithoutIds(benchmark::State& state) {
  time_refresh(state, menu_packet(false), menu_packet(false, -1, true));
}

void BM_RebuildForAnotherMenu(benchmark::State& state) {
  Json other = menu_packet(true);
  other["menu_id"] = "other_menu";
  time_refresh(state, menu_packet(true), other);
}

BENCHMARK(BM_RefreshOneRowTextChangedWithIds)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_RefreshRowInsertedAtTopWithIds)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_RefreshRowInsertedAtTopWithoutIds)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_RebuildForAnotherMenu)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  if (!corvanta::bench::start_toolkit(argv[0], fs::path(CORVANTA_SOURCE_DIR) / "locales")) return 1;
  const fs::path folder = corvanta::bench::scratch_folder("ui-menu-bench");
  corvanta::testing::TestWsServer server({.script = corvanta::bench::serve_login});
  g_window = corvanta::bench::open_logged_in_window(corvanta::ui::application_dispatcher(), server, pump);
  int status = 0;
  if (g_window == nullptr) {
    std::fprintf(stderr, "ui_menu_bench: the window did not log in to the loopback server\n");
    status = 1;
  } else {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (server.accepted() != 1 || !g_window->manager_connected()) {
      std::fprintf(stderr, "ui_menu_bench: the window lost its connection during the run\n");
      status = 1;
    }
    g_window->Destroy();
  }
  wxTheApp->ProcessIdle();
  wxEntryCleanup();
  fs::remove_all(folder);
  return status;
}
