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

}  // namespace corvanta::voice::testing
