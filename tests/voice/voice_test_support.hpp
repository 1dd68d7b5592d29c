#pragma once
// What the voice tests share: a voice loop on its own thread, access tokens for the local
// LiveKit server, tones and their frequency, and the Python participant on the other end.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

namespace corvanta::voice::testing {

// HS256 JWT with a video grant to join `room`, as the game server would issue it.
std::string mint_access_token(const std::string& api_key, const std::string& secret, const std::string& identity,
                              const std::string& room, std::chrono::seconds lifetime = std::chrono::hours(1));
std::string base64url(const std::string& bytes);

// The local server's URL (set by the test session), or empty.
std::string livekit_url();
std::string dev_token(const std::string& identity, const std::string& room);

// An io_context run by one thread, like the client's voice loop.
class VoiceLoop {
 public:
  VoiceLoop();
  ~VoiceLoop();
  boost::asio::any_io_executor executor() { return context_.get_executor(); }

  // Runs `start` on the loop; it gets a callback to deliver the result with. Empty when
  // the result does not come within `limit` (a safety net, not a measurement).
  template <typename T>
  std::optional<T> await(std::function<void(std::function<void(T)>)> start,
                         std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    auto promise = std::make_shared<std::promise<T>>();
    auto future = promise->get_future();
    boost::asio::post(context_, [start = std::move(start), promise] {
      start([promise](T value) {
        try {
          promise->set_value(std::move(value));
        } catch (const std::future_error&) {
        }
      });
    });
    if (future.wait_for(limit) != std::future_status::ready) return std::nullopt;
    return future.get();
  }
  // Runs `work` on the loop and waits for it.
  void run(std::function<void()> work);

 private:
  boost::asio::io_context context_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> guard_;
  std::thread thread_;
};

// Mono 16-bit sine samples, continuing the phase from `first_sample`.
std::vector<std::int16_t> tone(double frequency, int sample_rate, std::size_t count, double amplitude = 0.3,
                               std::size_t first_sample = 0);
// The frequency of a tone from its rising zero crossings (with a little hysteresis and
// interpolation between samples), the median over 20 ms windows; 0 for silence.
double dominant_frequency(const std::vector<std::int16_t>& samples, int sample_rate);
double rms(const std::vector<std::int16_t>& samples);

// The Python participant (tests/voice/tone_peer.py) as a child process whose standard
// output gives one JSON object per line.
class TonePeer {
 public:
  TonePeer(const std::vector<std::string>& arguments);
  ~TonePeer();
  TonePeer(const TonePeer&) = delete;
  TonePeer& operator=(const TonePeer&) = delete;

  // The next line whose "event" is `event`; empty at the end of the output or after `limit`.
  std::optional<nlohmann::json> wait_for(const std::string& event, std::chrono::milliseconds limit);
  // Gives the peer one command line ("mute", "unmute"); false when it is gone.
  bool send(const std::string& command);
  // Asks the peer to leave (closes its standard input) and waits for it.
  int finish(std::chrono::milliseconds limit = std::chrono::seconds(10));

 private:
  std::optional<std::string> read_line(std::chrono::steady_clock::time_point deadline);

  int pid_ = -1;
  int stdin_fd_ = -1;
  int stdout_fd_ = -1;
  std::string pending_;
};

std::string python_for_peer();
std::string peer_script();

// A LiveKit server of the test's own on loopback, so that stopping or killing it
// disturbs no other test. Needs CORVANTA_LIVEKIT_SERVER (set by the test session).
class PrivateLiveKitServer {
 public:
  PrivateLiveKitServer(int port, int tcp_port, int udp_first);
  ~PrivateLiveKitServer() { kill_now(); }
  PrivateLiveKitServer(const PrivateLiveKitServer&) = delete;
  PrivateLiveKitServer& operator=(const PrivateLiveKitServer&) = delete;

  bool running() const { return pid_ > 0 && listening(); }
  std::string url() const { return "ws://127.0.0.1:" + std::to_string(port_); }

  // A first SIGTERM drains the rooms, a second ends the server and tells its clients to
  // leave. Two signals sent close together can arrive as one on a busy machine, so the
  // second is repeated until `heard(wait)` says the client has been told.
  void shut_down_once_heard(const std::function<bool(std::chrono::milliseconds)>& heard);
  // Killed, the server vanishes without a word.
  void kill_now();

 private:
  void wait_for_end();
  bool listening() const;

  int port_;
  int pid_ = -1;
};

}  // namespace corvanta::voice::testing
