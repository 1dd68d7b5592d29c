// A same-menu refresh of a 1000-row menu on the real list box in a shown frame, timed
// from the parsed packet (as the user-interface thread receives it) to the list
// updated: the rows read from the packet, the row diff, its application to the list,
// the selection and the rows' sounds. Drawing happens later, when the toolkit is idle,
// and is not part of the figure.
#include "client/core/values.hpp"
#include "client/menu/menu_rows.hpp"
#include "client/ui/menu_list.hpp"

#include <benchmark/benchmark.h>
#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/frame.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using corvanta::Json;
using corvanta::ui::MenuList;

constexpr int kRows = 1000;

wxGUIEventLoop* g_loop = nullptr;
MenuList* g_list = nullptr;

void pump() {
  g_loop->YieldFor(wxEVT_CATEGORY_ALL);
  wxTheApp->ProcessPendingEvents();
}

// A menu packet of `rows` rows; `changed` gets another text, `top` is an extra first row.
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

// The window's state of the shown menu and the list's side of an arriving packet.
struct ShownMenu {
  Json menu_id;
  std::vector<Json> ids;

  void receive(const Json& packet) {
    corvanta::menu::MenuRows rows = corvanta::menu::read_menu_rows(corvanta::values::member(packet, "items"));
    std::vector<Json> old_ids = std::move(ids);
    ids = rows.ids;
    const Json& id = corvanta::values::member(packet, "menu_id");
    const bool same_menu = menu_id == id;
    menu_id = id;
    g_list->show_menu(rows, old_ids, same_menu, corvanta::values::member(packet, "position"), false);
  }
};

// Starts from `from` shown with row 500 selected, then times the refresh to `to`.
void time_refresh(benchmark::State& state, const Json& from, const Json& to) {
  ShownMenu shown;
  for (auto _ : state) {
    state.PauseTiming();
    shown = ShownMenu{};
    g_list->Clear();
    shown.receive(from);
    g_list->select_row(500);
    pump();
    state.ResumeTiming();
    shown.receive(to);
    benchmark::DoNotOptimize(g_list->GetSelection());
  }
  if (g_list->GetCount() != to["items"].size()) state.SkipWithError("the list does not hold the new rows");
  pump();
}

void BM_RefreshOneRowTextChangedWithIds(benchmark::State& state) {
  // Alternating between the two packets: each refresh changes one row's text.
  const Json a = menu_packet(true);
  const Json b = menu_packet(true, 500);
  ShownMenu shown;
  g_list->Clear();
  shown.receive(a);
  g_list->select_row(500);
  bool to_b = true;
  for (auto _ : state) {
    shown.receive(to_b ? b : a);
    to_b = !to_b;
    state.PauseTiming();
    pump();
    state.ResumeTiming();
  }
  if (g_list->GetSelection() != 500) state.SkipWithError("the selection left row 500");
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
  wxApp::SetInstance(new wxApp());
  int wx_argc = 1;
  char* wx_argv[] = {argv[0], nullptr};
  if (!wxEntryStart(wx_argc, wx_argv)) {
    std::fprintf(stderr, "ui_menu_bench needs an X server (run it inside ci/with-services)\n");
    return 1;
  }
  wxTheApp->CallOnInit();
  g_loop = new wxGUIEventLoop();
  wxEventLoopBase::SetActive(g_loop);
  auto* frame = new wxFrame(nullptr, wxID_ANY, "menu refresh benchmark", wxDefaultPosition, wxSize(400, 600));
  g_list = new MenuList(frame, nullptr);
  frame->Show();
  for (int i = 0; i < 20; ++i) pump();

  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  frame->Destroy();
  wxTheApp->ProcessIdle();
  wxEntryCleanup();
  return 0;
}
