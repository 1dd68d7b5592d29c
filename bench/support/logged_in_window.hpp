#pragma once
// The real main window logged in to the tests' loopback WebSocket server, for the
// benchmarks that measure the window itself. Runs on the benchmark's main thread, with
// the wx application already made.

#include "client/l10n/localization.hpp"
#include "client/ui/main_window.hpp"
#include "tests/net/support/test_ws_server.hpp"

#include <unistd.h>
#include <wx/app.h>
#include <wx/evtloop.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace corvanta::bench {

// The toolkit started for `program` (an active event loop the benchmark pumps) and the
// English texts from `locales`; false, with a message, without an X server.
inline bool start_toolkit(char* program, const std::filesystem::path& locales) {
  wxApp::SetInstance(new wxApp());
  int wx_argc = 1;
  char* wx_argv[] = {program, nullptr};
  if (!wxEntryStart(wx_argc, wx_argv)) {
    std::fprintf(stderr, "%s needs an X server (run it inside ci/with-services)\n", program);
    return false;
  }
  wxTheApp->CallOnInit();
  wxEventLoopBase::SetActive(new wxGUIEventLoop());
  Localization::init("en", locales);
  return true;
}

// A settings folder of the benchmark's own (APPDATA points there), emptied first; the
// caller removes it at the end.
inline std::filesystem::path scratch_folder(const std::string& name) {
  namespace fs = std::filesystem;
  fs::path folder = fs::temp_directory_path() / ("corvanta-" + name + "-" + std::to_string(::getpid()));
  fs::remove_all(folder);
  fs::create_directories(folder / "appdata");
  ::setenv("APPDATA", (folder / "appdata").c_str(), 1);
  return folder;
}

inline std::atomic<bool> logged_in{false};

// The server's side of the one connection: the login accepted, then every packet read
// and dropped until the window closes the connection as it goes. One long wait: a read
// that times out would end the connection.
inline void serve_login(corvanta::testing::ServerConnection& connection) {
  if (!connection.accept() || !connection.read()) return;
  connection.send_text(R"({"type": "authorize_success", "username": "bench", "version": "bench", "locale": "en"})");
  logged_in = true;
  connection.wait_for_client_close(std::chrono::hours(2));
}

// The window, logged in to `server` (serving serve_login); nothing when the login does
// not happen in 30 s. `pump` runs the window's pending events.
inline MainWindow* open_logged_in_window(std::shared_ptr<UiDispatcher> dispatcher,
                                         const corvanta::testing::TestWsServer& server,
                                         const std::function<void()>& pump) {
  Credentials credentials;
  credentials.username = "bench";
  credentials.server_url = server.url("127.0.0.1");
  auto* window = new MainWindow(credentials, std::move(dispatcher), std::make_shared<WindowOutcome>());
  window->Show();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!(logged_in && window->manager_connected())) {
    if (std::chrono::steady_clock::now() > deadline) return window->Destroy(), nullptr;
    pump();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // The login's own packets and sounds are handled before the first figure.
  for (int i = 0; i < 50; ++i) {
    pump();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return window;
}

}  // namespace corvanta::bench
