#pragma once
// The main window's one connection to the game server.
//
// Each connection attempt runs on a thread of its own with its own io_context,
// which alone touches the WebSocket: it opens the connection, sends `authorize`
// first, receives packets and queues each for the user-interface thread, where
// dispatch_packet hands it to the window. Sends and the close are handed to that
// loop. When the connection ends without a stop request, on_connection_lost is
// queued after the last packet. The manager is reused for every reconnection.
//
// The queue is bounded (ConnectionSettings): while it is full the connection reads
// nothing more. The window takes the packets in order, in turns of a few
// milliseconds with the player's input handled between them; nothing is dropped or
// reordered.
//
// Posted work never reaches a destroyed manager or window: the destructor clears
// a shared liveness token first, and the connection thread keeps only shared state
// alive, so destruction never waits for the server.
// No wxWidgets here.
// Thread: owned by the user-interface thread; every public member is called there.

#include "client/core/ui_dispatcher.hpp"
#include "client/core/values.hpp"
#include "client/net/packet_handler.hpp"

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

namespace corvanta::net {

namespace detail {
struct ManagerState;
}

struct ConnectionSettings {
  // TCP connect, TLS handshake and WebSocket upgrade together.
  std::chrono::milliseconds open_timeout{10'000};
  // A ping goes out after this long without anything received, and the connection
  // ends when nothing comes back within as long again.
  std::chrono::milliseconds keep_alive{20'000};
  // How long the receive wait lasts before a stop request is looked at again.
  std::chrono::milliseconds receive_wait{1'000};
  // How long the closing handshake may take before the socket is dropped.
  std::chrono::milliseconds close_timeout{3'000};
  // The largest message accepted; a larger one ends the connection.
  std::size_t max_message_bytes = 16u * 1024u * 1024u;
  // Packets received and not yet handled on the user-interface thread: at most this
  // many, holding at most this much message text. When the queue is full the socket
  // is not read until the window has caught up, so a server that sends faster than
  // the window handles waits on TCP's flow control instead of filling the memory.
  std::size_t inbound_packets = 256;
  std::size_t inbound_bytes = 8u * 1024u * 1024u;
  // How long one turn of handling queued packets may keep the user-interface thread;
  // the rest waits until the events that came meanwhile (the player's keys) are handled.
  std::chrono::milliseconds dispatch_slice{8};
};

class NetworkManager {
 public:
  // `handler` and `ui` must outlive the manager.
  NetworkManager(PacketHandler& handler, UiDispatcher& ui, ConnectionSettings settings = {});
  ~NetworkManager();
  NetworkManager(const NetworkManager&) = delete;
  NetworkManager& operator=(const NetworkManager&) = delete;

  // Starts a connection attempt to a "ws://" or "wss://" URL. False when an
  // attempt's thread is still alive, or the thread could not start.
  bool connect(const std::string& url, const std::string& username, const std::string& password,
               const std::string& version);

  // Asks for the stop and the closing handshake without waiting. A connection
  // ended this way never reports on_connection_lost.
  void disconnect();

  // Queues the packet on the connection's loop. False when no connection is open
  // (and then nothing is sent).
  bool send_packet(const Json& packet);

  // True while an attempt's thread is alive.
  bool is_connecting() const;

  // True from the moment the connection is open until it ends or disconnect().
  bool connected() const;

 private:
  std::shared_ptr<detail::ManagerState> shared_;
};

}  // namespace corvanta::net
