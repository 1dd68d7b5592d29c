// How fast packets from the server reach the window's handlers.
//
// A loopback server sends small `speak` packets, each stamped with the moment it
// was written; a thread standing in for the user-interface thread pumps the queue
// the connection posts to, and the handler notes the delay from the stamp to its
// call. Two runs: a burst of all packets as fast as the server can write them
// (throughput), and the same number paced at 50 000 packets a second (delay at the
// rate we aim for).
//
// Usage: net_dispatch_bench [packets]   (default 100000)

#include "client/core/json_text.hpp"
#include "client/core/ui_dispatcher.hpp"
#include "client/net/network_manager.hpp"
#include "tests/net/support/test_ws_server.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using corvanta::Json;

long long now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

class TimingHandler final : public corvanta::PacketHandler {
 public:
  explicit TimingHandler(std::size_t expected) { delays_ns.reserve(expected); }
  bool accepts_packets() const override { return true; }
  void on_server_speak(const Json& packet) override {
    const auto stamp = corvanta::values::whole(corvanta::values::member(packet, "t"));
    if (!stamp) return;
    const long long now = now_ns();
    if (delays_ns.empty()) first = now;
    last = now;
    delays_ns.push_back(now - *stamp);
  }
  std::vector<long long> delays_ns;
  long long first = 0;
  long long last = 0;
};

struct Figures {
  double packets_per_second;
  double p50_us;
  double p99_us;
  double max_us;
};

double percentile_us(std::vector<long long>& sorted, double fraction) {
  const std::size_t index =
      std::min(sorted.size() - 1, static_cast<std::size_t>(fraction * static_cast<double>(sorted.size())));
  return static_cast<double>(sorted[index]) / 1000.0;
}

// Sends `count` packets; `batch` at a time, then waits for the next batch's turn.
Figures run(std::size_t count, std::size_t batch, std::chrono::microseconds batch_interval) {
  corvanta::testing::TestWsServer server({.script = [=](corvanta::testing::ServerConnection& c) {
    if (!c.accept() || !c.read()) return;
    auto next = Clock::now();
    for (std::size_t sent = 0; sent < count;) {
      for (std::size_t i = 0; i < batch && sent < count; ++i, ++sent) {
        const std::string text = "{\"type\": \"speak\", \"text\": \"move " + std::to_string(sent) +
                                 "\", \"buffer\": \"table\", \"t\": " + std::to_string(now_ns()) + "}";
        if (!c.send_text(text)) return;
      }
      if (batch_interval.count() > 0) {
        next += batch_interval;
        std::this_thread::sleep_until(next);
      }
    }
    c.wait_for_client_close(30s);
  }});

  corvanta::QueuedUiDispatcher ui;
  TimingHandler handler(count);
  corvanta::net::NetworkManager manager(handler, ui);
  if (!manager.connect(server.url("127.0.0.1", "/"), "bench", "bench", "1.0.4.14")) {
    std::fprintf(stderr, "could not start the connection\n");
    std::exit(1);
  }
  // This thread is the user-interface thread: it only pumps.
  ui.run_until([&] { return handler.delays_ns.size() >= count; }, 120s);
  manager.disconnect();
  ui.run_until([&] { return !manager.is_connecting(); }, 10s);
  if (handler.delays_ns.size() < count) {
    std::fprintf(stderr, "only %zu of %zu packets arrived\n", handler.delays_ns.size(), count);
    std::exit(1);
  }
  auto& delays = handler.delays_ns;
  std::sort(delays.begin(), delays.end());
  const double seconds = static_cast<double>(handler.last - handler.first) / 1e9;
  return {static_cast<double>(count - 1) / seconds, percentile_us(delays, 0.50), percentile_us(delays, 0.99),
          static_cast<double>(delays.back()) / 1000.0};
}

void report(const char* name, const Figures& f) {
  std::printf("%-28s %10.0f packets/s   p50 %8.1f us   p99 %8.1f us   max %9.1f us\n", name, f.packets_per_second,
              f.p50_us, f.p99_us, f.max_us);
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t count = argc > 1 ? static_cast<std::size_t>(std::strtoul(argv[1], nullptr, 10)) : 100000;
  std::printf("%zu small packets from a loopback server, stamp at write to handler call\n", count);
  report("burst (as fast as possible)", run(count, count, 0us));
  report("paced at 50000 packets/s", run(count, 50, 1000us));
  return 0;
}
