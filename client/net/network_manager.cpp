#include "client/net/network_manager.hpp"

#include "client/core/json_text.hpp"
#include "client/core/log.hpp"
#include "client/net/packets.hpp"
#include "client/net/server_message.hpp"
#include "client/net/tls.hpp"
#include "client/net/websocket_connection.hpp"

#include "client/net/asio.hpp"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>

namespace corvanta::net {
namespace {

namespace asio = boost::asio;
using error_code = boost::system::error_code;

class Session;

// One connection attempt: its loop and, while the connection is open, the session
// that owns the socket.
struct Attempt : std::enable_shared_from_this<Attempt> {
  asio::io_context loop;
  // Set by disconnect() on the user-interface thread: what this attempt posted before
  // and is still waiting there is dropped, so a login answer of a connection the client
  // itself let go of never reads as the login of the next one.
  std::shared_ptr<std::atomic<bool>> stopped = std::make_shared<std::atomic<bool>>(false);
  std::weak_ptr<Session> session;  // set before the thread starts, then never changed
  std::shared_ptr<Session> ws;     // written on the connection thread under Shared::mutex
};

}  // namespace

// State the manager shares with its connection threads. A thread keeps it alive;
// `alive` tells posted work whether the manager (and so the window) still exists.
namespace detail {
struct ManagerState : std::enable_shared_from_this<ManagerState> {
  ManagerState(PacketHandler& h, UiDispatcher& d, ConnectionSettings s) : handler(&h), ui(&d), settings(s) {}

  PacketHandler* handler;
  UiDispatcher* ui;
  const ConnectionSettings settings;

  std::atomic<bool> connected{false};
  std::atomic<bool> connecting{false};
  std::atomic<bool> should_stop{false};

  std::mutex mutex;
  std::condition_variable thread_ended;
  // Cleared by the manager's destructor (on the user-interface thread) under `mutex`,
  // so a post made under `mutex` never races it; read there without the lock.
  std::atomic<bool> alive{true};
  bool thread_running = false;       // the current thread has not yet finished
  std::shared_ptr<Attempt> attempt;  // the current attempt's loop
  std::thread thread;                // touched only by the user-interface thread

  // Received and not yet handled, in order; a packet, or the end of the connection.
  struct Inbound {
    std::optional<Json> packet;  // nothing: the connection was lost
    std::size_t bytes = 0;
    std::shared_ptr<std::atomic<bool>> stopped;
  };
  std::deque<Inbound> inbound;    // under `mutex`
  std::size_t inbound_bytes = 0;  // under `mutex`
  bool drain_scheduled = false;   // a drain will run; under `mutex`
  // How each reader that stopped on a full queue goes on; under `mutex`.
  std::vector<std::function<void()>> paused_readers;

  // Runs on the user-interface thread: the manager is alive exactly when it has not
  // been destroyed, since both run there.
  bool manager_alive() const { return alive; }

  // Thread: a connection thread. Queues the packet; false when the queue is full with
  // it, and then `resume` is called once the window has caught up.
  bool queue_packet(Json packet, std::size_t bytes, std::shared_ptr<std::atomic<bool>> stopped,
                    std::function<void()> resume) {
    return queue(Inbound{std::move(packet), bytes, std::move(stopped)}, std::move(resume));
  }

  // Thread: any. Never refused: nothing more is read after it.
  void queue_connection_lost(std::shared_ptr<std::atomic<bool>> stopped) {
    queue(Inbound{std::nullopt, 0, std::move(stopped)}, nullptr);
  }

  bool queue(Inbound item, std::function<void()> resume) {
    // Under the lock: the destructor, once it cleared `alive`, is never raced by a post.
    std::lock_guard lock(mutex);
    if (!alive) return true;
    inbound_bytes += item.bytes;
    inbound.push_back(std::move(item));
    if (!drain_scheduled) {
      drain_scheduled = true;
      ui->post([self = shared_from_this()] { self->drain(); });
    }
    const bool full = inbound.size() >= settings.inbound_packets || inbound_bytes >= settings.inbound_bytes;
    if (full && resume) paused_readers.push_back(std::move(resume));
    return !full;
  }

  // Thread: user-interface thread. Hands the queued packets to the window for one
  // slice of time; what is left goes on after the player's input.
  void drain() {
    {
      std::lock_guard lock(mutex);
      drain_scheduled = false;  // this is the drain that was waiting
    }
    const auto until = std::chrono::steady_clock::now() + settings.dispatch_slice;
    for (;;) {
      Inbound item;
      std::vector<std::function<void()>> readers;
      bool schedule_next = false;
      {
        std::lock_guard lock(mutex);
        if (!alive || inbound.empty()) return;
        item = std::move(inbound.front());
        inbound.pop_front();
        inbound_bytes -= item.bytes;
        if (inbound.size() <= settings.inbound_packets / 2 && inbound_bytes <= settings.inbound_bytes / 2) {
          readers.swap(paused_readers);
        }
        // The next turn is set before the packet is handled: a handler that shows a
        // modal dialog runs the event loop inside it, and the packets after it go on
        // being handled there, as the toolkit's own events do.
        if (!drain_scheduled) drain_scheduled = schedule_next = true;
      }
      if (schedule_next) ui->post_after_input([self = shared_from_this()] { self->drain(); });
      for (const auto& resume : readers) resume();
      deliver(item);
      if (std::chrono::steady_clock::now() >= until) return;
    }
  }

  void deliver(const Inbound& item) {
    if (!manager_alive() || item.stopped->load()) return;
    if (item.packet) {
      dispatch_packet(*handler, *item.packet);
      return;
    }
    try {
      if (handler->accepts_packets()) handler->on_connection_lost();
    } catch (const std::exception& e) {
      log::print_error("handling the lost connection", e.what());
    } catch (...) {
      log::print_error("handling the lost connection", "unknown error");
    }
  }
};

}  // namespace detail

namespace {

using Shared = detail::ManagerState;

// The connection procedure on the attempt's loop: open, authorize, receive until
// the connection ends or a stop is asked for, close.
class Session final : public std::enable_shared_from_this<Session> {
 public:
  // Both outlive the session's work: handlers run only inside the loop's run(),
  // while the connection thread holds the shared state, and the session lives in
  // the attempt's loop. Holding them by reference keeps the shared state free of
  // a cycle through the loop's queued handlers.
  Session(Shared& shared, Attempt& attempt, std::string url, std::string username, std::string password,
          std::string version)
      : shared_(&shared),
        attempt_(&attempt),
        tick_(attempt.loop),
        url_(std::move(url)),
        username_(std::move(username)),
        password_(std::move(password)),
        version_(std::move(version)) {}

  void start() {
    const auto address = parse_server_address(url_);
    if (!address) {
      log::print_error("opening the connection", "the server address is not a ws:// or wss:// URL");
      return;
    }
    StreamLimits limits;
    limits.close_timeout = shared_->settings.close_timeout;
    limits.keep_alive = shared_->settings.keep_alive;
    limits.max_message_bytes = shared_->settings.max_message_bytes;
    connection_ = make_websocket_connection(attempt_->loop, *address, make_ssl_context(url_), limits);
    if (!connection_) {
      log::print_error("opening the connection", "no TLS context for the server address");
      return;
    }
    arm_tick();
    auto self = shared_from_this();
    connection_->async_open(shared_->settings.open_timeout,
                            [self](const std::optional<OpenError>& error) { self->on_open(error); });
  }

  // Hands a packet text to the write queue.
  void send(std::string text) {
    if (!open_ || closing_) return;
    // The connection keeps this handler, so it holds the session only weakly.
    connection_->send(std::move(text), [weak = weak_from_this()](error_code ec) {
      auto self = weak.lock();
      if (self && !self->closing_ && !self->shared_->should_stop) log::print_error("sending a packet", ec.message());
    });
  }

  // A stop was asked for: close now instead of at the next tick.
  void stop() {
    if (!connection_ || finished_) return;
    if (open_) begin_close();
    else connection_->abort();
  }

 private:
  void on_open(const std::optional<OpenError>& error) {
    if (error) {
      report_open_failure(*error);
      finish();
      return;
    }
    if (shared_->should_stop) {
      begin_close();
      return;
    }
    open_ = true;
    {
      std::lock_guard lock(shared_->mutex);
      attempt_->ws = shared_from_this();
    }
    shared_->connected = true;
    // disconnect() may have cleared `connected` just before it was set.
    if (shared_->should_stop) {
      shared_->connected = false;
      begin_close();
      return;
    }
    send(json_text::packet(packets::authorize(username_, password_, version_)));
    password_.assign(password_.size(), '\0');
    read_next();
  }

  void report_open_failure(const OpenError& error) {
    if (shared_->should_stop) return;
    switch (error.kind) {
      case OpenFailure::refused:
      case OpenFailure::timed_out:
      case OpenFailure::os_error:
      case OpenFailure::tls:
        log::print_line("Connection attempt failed: " + error.text);
        break;
      case OpenFailure::upgrade_rejected:
        log::print_line("Server rejected connection: " + error.text);
        break;
      case OpenFailure::protocol:
        log::print_error("opening the connection", error.text);
        break;
      case OpenFailure::aborted:
        break;
    }
  }

  void read_next() {
    auto self = shared_from_this();
    connection_->async_read([self](error_code ec, std::string message) { self->on_message(ec, message); });
  }

  void on_message(error_code ec, const std::string& message) {
    if (ec) {
      // The receive loop ends: closed by either side, by the keep-alive, or broken.
      if (!is_peer_gone(ec) && ec != boost::asio::error::operation_aborted && !closing_ && !shared_->should_stop) {
        log::print_error("receiving", ec.message());
      }
      if (connection_->is_open() && !closing_) begin_close();
      else if (!closing_) finish();
      return;
    }
    ServerMessage read = read_server_message(message);
    bool room = true;
    if (read.reading == MessageReading::packet) {
      if (!shared_->should_stop) {
        room = shared_->queue_packet(std::move(*read.packet), message.size(), attempt_->stopped, resumer());
      }
    } else if (read.reading == MessageReading::too_deep) {
      // Bounded reaction: this message is dropped, the connection and the next ones go on.
      log::warning("corvanta",
                   "Ignored a server message nested deeper than " + std::to_string(max_message_depth) + " levels.");
    }
    if (shared_->should_stop) {
      begin_close();
      return;
    }
    // The window has not caught up: nothing more is read (so TCP holds the server
    // back) until it has.
    if (!room) {
      reading_paused_ = true;
      return;
    }
    read_next();
  }

  // How the reader goes on, from the user-interface thread: on this loop, where the
  // session lives. Neither the attempt nor the session is kept alive by it.
  std::function<void()> resumer() {
    return [attempt = attempt_->weak_from_this(), session = weak_from_this()] {
      const auto live = attempt.lock();
      if (!live) return;
      try {
        asio::post(live->loop, [session] {
          if (auto reader = session.lock()) reader->resume_reading();
        });
      } catch (...) {
        // The loop has gone: so has the reader.
      }
    };
  }

  void resume_reading() {
    if (!reading_paused_ || closing_ || finished_) return;
    reading_paused_ = false;
    read_next();
  }

  void begin_close() {
    if (closing_) return;
    closing_ = true;
    auto self = shared_from_this();
    connection_->async_close([self](error_code) { self->finish(); });
  }

  // The receive wait: a stop request is looked at at least this often, even when
  // no message comes.
  void arm_tick() {
    auto self = shared_from_this();
    tick_.expires_after(shared_->settings.receive_wait);
    tick_.async_wait([self](error_code ec) {
      if (ec || self->finished_) return;
      if (self->shared_->should_stop) {
        if (self->closing_) {
          // The closing handshake has its own limit; one receive wait past it, the
          // socket is dropped.
          if (++self->ticks_while_closing > 1 + self->close_ticks()) self->connection_->abort();
        } else {
          self->stop();
        }
      }
      self->arm_tick();
    });
  }

  int close_ticks() const {
    const auto wait = shared_->settings.receive_wait.count();
    return wait > 0 ? static_cast<int>(shared_->settings.close_timeout.count() / wait) : 1;
  }

  void finish() {
    if (finished_) return;
    finished_ = true;
    tick_.cancel();
    if (connection_) connection_->abort();
    // Nothing more happens on this loop (the stream's own keep-alive timer may still
    // be set); what is still queued is released with the loop.
    attempt_->loop.stop();
  }

  Shared* shared_;
  Attempt* attempt_;
  asio::steady_timer tick_;
  std::shared_ptr<WebSocketConnection> connection_;
  std::string url_;
  std::string username_;
  std::string password_;
  std::string version_;
  bool open_ = false;
  bool closing_ = false;
  bool finished_ = false;
  bool reading_paused_ = false;
  int ticks_while_closing = 0;
};

void run_connection_thread(const std::shared_ptr<Shared>& shared, const std::shared_ptr<Attempt>& attempt,
                           const std::shared_ptr<Session>& session) {
  try {
    session->start();
    attempt->loop.run();
  } catch (const std::exception& e) {
    log::print_error("the connection thread", e.what());
  } catch (...) {
    log::print_error("the connection thread", "unknown error");
  }
  // The very end of the procedure: the connection is gone.
  shared->connected = false;
  {
    std::lock_guard lock(shared->mutex);
    attempt->ws.reset();
  }
  if (!shared->should_stop) shared->queue_connection_lost(attempt->stopped);
  shared->connecting = false;
  {
    std::lock_guard lock(shared->mutex);
    shared->thread_running = false;
  }
  shared->thread_ended.notify_all();
}

}  // namespace

NetworkManager::NetworkManager(PacketHandler& handler, UiDispatcher& ui, ConnectionSettings settings)
    : shared_(std::make_shared<detail::ManagerState>(handler, ui, settings)) {}

NetworkManager::~NetworkManager() {
  {
    std::lock_guard lock(shared_->mutex);
    shared_->alive = false;
  }
  disconnect();
  // The closing handshake goes on without the window: the thread holds only the shared
  // state, never this object, and posts nothing more. Nobody waits for it.
  std::thread thread;
  bool finished = false;
  {
    std::lock_guard lock(shared_->mutex);
    thread = std::move(shared_->thread);
    finished = !shared_->thread_running;
  }
  if (!thread.joinable()) return;
  if (finished) thread.join();
  else thread.detach();
}

bool NetworkManager::connect(const std::string& url, const std::string& username, const std::string& password,
                             const std::string& version) {
  if (is_connecting()) return false;
  if (shared_->thread.joinable()) shared_->thread.join();  // it has finished
  shared_->should_stop = false;
  shared_->connecting = true;
  auto attempt = std::make_shared<Attempt>();
  try {
    auto session = std::make_shared<Session>(*shared_, *attempt, url, username, password, version);
    attempt->session = session;
    {
      std::lock_guard lock(shared_->mutex);
      shared_->attempt = attempt;
      shared_->thread_running = true;
    }
    // The session goes before its attempt: its stream belongs to the attempt's loop. No
    // one else may hold either by then (the manager may be gone), so the order is set
    // here rather than left to how the thread's arguments are destroyed.
    shared_->thread = std::thread([shared = shared_, attempt, session]() mutable {
      run_connection_thread(shared, attempt, session);
      session.reset();
      attempt.reset();
    });
  } catch (const std::exception& e) {
    log::print_error("starting the connection thread", e.what());
    std::lock_guard lock(shared_->mutex);
    shared_->thread_running = false;
    shared_->connecting = false;
    return false;
  }
  return true;
}

void NetworkManager::disconnect() {
  shared_->should_stop = true;
  shared_->connected = false;
  std::shared_ptr<Attempt> attempt;
  {
    std::lock_guard lock(shared_->mutex);
    attempt = shared_->attempt;
  }
  if (!attempt) return;
  attempt->stopped->store(true);
  try {
    // The session is reached through the loop, where it lives; before the
    // connection is open the next receive wait notices the stop instead.
    asio::post(attempt->loop, [session = attempt->session] {
      if (auto live = session.lock()) live->stop();
    });
  } catch (...) {
    // Nothing to do: the receive wait notices the stop by itself.
  }
}

bool NetworkManager::send_packet(const Json& packet) {
  if (!shared_->connected) return false;
  std::shared_ptr<Attempt> attempt;
  std::shared_ptr<Session> session;
  {
    std::lock_guard lock(shared_->mutex);
    attempt = shared_->attempt;
    if (attempt) session = attempt->ws;
  }
  if (!attempt || !session) return false;
  try {
    asio::post(attempt->loop,
               [session, text = json_text::packet(packet)]() mutable { session->send(std::move(text)); });
    return true;
  } catch (const std::exception& e) {
    log::print_error("sending a packet", e.what());
    shared_->connected = false;
    if (!shared_->should_stop) shared_->queue_connection_lost(attempt->stopped);
    return false;
  }
}

bool NetworkManager::is_connecting() const {
  if (shared_->connecting) return true;
  std::lock_guard lock(shared_->mutex);
  return shared_->thread_running;
}

bool NetworkManager::connected() const { return shared_->connected; }

}  // namespace corvanta::net
