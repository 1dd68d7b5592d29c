#include "client/platform/speech/speech_dispatcher_output.hpp"

#include "client/core/log.hpp"

#include <libspeechd.h>

#include <atomic>
#include <map>
#include <utility>

namespace corvanta {
namespace {

// libspeechd's event callbacks carry no user data, only the connection's client id,
// so listeners are found through this table. Guarded by registry_mutex(). Both are
// never destroyed: a speech worker left stuck in a call may still come back to them
// while the program ends.
std::mutex& registry_mutex() {
  static auto* mutex = new std::mutex;
  return *mutex;
}
std::map<std::size_t, SpeechDispatcherOutput::EventListener>& registry() {
  static auto* listeners = new std::map<std::size_t, SpeechDispatcherOutput::EventListener>;
  return *listeners;
}

void report(std::size_t message_id, std::size_t client_id, SpeechEvent event) {
  SpeechDispatcherOutput::EventListener listener;
  {
    std::lock_guard lock(registry_mutex());
    auto found = registry().find(client_id);
    if (found == registry().end()) return;
    listener = found->second;
  }
  try {
    listener(event, message_id);
  } catch (...) {
    // A listener's failure must not reach libspeechd's thread.
  }
}

void on_begin(std::size_t msg_id, std::size_t client_id, SPDNotificationType) {
  report(msg_id, client_id, SpeechEvent::begin);
}
void on_end(std::size_t msg_id, std::size_t client_id, SPDNotificationType) {
  report(msg_id, client_id, SpeechEvent::end);
}
void on_cancel(std::size_t msg_id, std::size_t client_id, SPDNotificationType) {
  report(msg_id, client_id, SpeechEvent::cancel);
}

}  // namespace

// The open connection; closing it also ends libspeechd's event thread.
struct SpeechDispatcherOutput::Connection {
  SPDConnection* handle = nullptr;
  std::size_t client_id = 0;
  bool listening = false;

  ~Connection() {
    if (listening) {
      std::lock_guard lock(registry_mutex());
      registry().erase(client_id);
    }
    if (handle != nullptr) spd_close(handle);
  }
};

SpeechDispatcherOutput::SpeechDispatcherOutput(std::string client_name, EventListener listener)
    : client_name_(std::move(client_name)), listener_(std::move(listener)) {
  ensure_connected();
}

SpeechDispatcherOutput::~SpeechDispatcherOutput() = default;

bool SpeechDispatcherOutput::ensure_connected() {
  if (connection_) return true;
  char* error = nullptr;
  SPDConnection* handle = spd_open2(client_name_.c_str(), "main", nullptr,
                                    listener_ ? SPD_MODE_THREADED : SPD_MODE_SINGLE, nullptr, 1, &error);
  if (handle == nullptr) {
    std::string why = error != nullptr ? error : "unknown error";
    free(error);  // NOLINT: allocated by libspeechd with malloc
    drop_connection(why);
    return false;
  }
  free(error);  // NOLINT
  auto connection = std::make_unique<Connection>();
  connection->handle = handle;
  if (listener_) {
    int id = spd_get_client_id(handle);
    if (id > 0) {
      connection->client_id = static_cast<std::size_t>(id);
      {
        std::lock_guard lock(registry_mutex());
        registry()[connection->client_id] = listener_;
      }
      connection->listening = true;
      handle->callback_begin = on_begin;
      handle->callback_end = on_end;
      handle->callback_cancel = on_cancel;
      spd_set_notification_on(handle, SPD_BEGIN);
      spd_set_notification_on(handle, SPD_END);
      spd_set_notification_on(handle, SPD_CANCEL);
    }
  }
  connection_ = std::move(connection);
  return true;
}

void SpeechDispatcherOutput::drop_connection(const std::string& why) {
  connection_.reset();
  // Once for the whole program: the speech worker opens a new output on each retry.
  static std::atomic<bool> failure_logged{false};
  if (!failure_logged.exchange(true)) {
    log::warning("corvanta", "Speech output unavailable (speech-dispatcher: " + why + "); going on without speech.");
  }
}

std::size_t SpeechDispatcherOutput::speak_line(std::string_view text, bool interrupt) {
  if (!connection_) return 0;
  if (interrupt) spd_cancel(connection_->handle);
  if (text.empty()) return 0;
  std::string line(text);
  int id = spd_say(connection_->handle, SPD_MESSAGE, line.c_str());
  if (id > 0) return static_cast<std::size_t>(id);
  // The server went away (restarted, for one). One fresh connection is tried; when that
  // fails too, the output stays silent from here on.
  drop_connection("the connection was lost");
  if (!ensure_connected()) return 0;
  id = spd_say(connection_->handle, SPD_MESSAGE, line.c_str());
  if (id > 0) return static_cast<std::size_t>(id);
  connection_.reset();
  return 0;
}

void SpeechDispatcherOutput::speak(std::string_view text, bool interrupt) { speak_line(text, interrupt); }

void SpeechDispatcherOutput::stop() {
  if (connection_) spd_cancel(connection_->handle);
}

}  // namespace corvanta
