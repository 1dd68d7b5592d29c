#pragma once
// The one way requests reach the LiveKit core and its events come back.
//
// A request is a serialized FfiRequest answered at once by an FfiResponse. Requests with
// a later outcome carry an async id that this client chooses: the completion is
// registered under that id before the request is sent, removed again if sending fails,
// and called (posted to the caller's executor, never under a lock) when the core's
// callback event for that id arrives or the request is cancelled. Room and audio stream
// events are routed by their handle to the executor that owns the room or stream.
// Anything the core sends that does not parse is an error, never a crash.
//
// Thread: the core calls on_event on threads of its own; it only parses, copies and
// posts. Every other function may be called from any thread.

#include <boost/asio/any_io_executor.hpp>

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "client/voice/audio_frame.hpp"
#include "client/voice/ffi_core.hpp"
#include "client/voice/voice_outcome.hpp"
// Windows' headers, which Asio brings in there, make DELETE and GetMessage macros; the
// protocol has an enum value of the one name and protobuf's reflection a function of
// the other.
#ifdef DELETE
#undef DELETE
#endif
#ifdef GetMessage
#undef GetMessage
#endif
#include "ffi.pb.h"

namespace corvanta::voice {

namespace proto = livekit::proto;
using Executor = boost::asio::any_io_executor;

// One item of an audio stream: a decoded frame, or nothing at the end of the stream.
using StreamItem = std::optional<AudioFrame>;

class FfiClient {
 public:
  using EventCompletion = std::function<void(Outcome<proto::FfiEvent>)>;
  using RoomEventSink = std::function<void(proto::RoomEvent)>;
  using StreamItemSink = std::function<void(StreamItem)>;

  // The process's client: the first call looks for the core, checks and loads it, and
  // initialises it. nullptr when the core is missing, damaged or does not load.
  static FfiClient* shared();
  // Why shared() is nullptr (empty when it is not).
  static std::string unavailable_reason();

  explicit FfiClient(std::unique_ptr<FfiTransport> core);
  FfiClient(const FfiClient&) = delete;
  FfiClient& operator=(const FfiClient&) = delete;

  // A request answered at once. Fails when the core's answer does not parse or is not
  // the answer to this kind of request.
  Outcome<proto::FfiResponse> request(const proto::FfiRequest& request) const;

  // A request whose outcome is a callback event; `done` runs on `executor` with that
  // event or with an error. Returns the async id, for cancel_async.
  std::uint64_t request_async(proto::FfiRequest request, const Executor& executor, EventCompletion done);
  // Completes a still pending request with an error; a later answer is dropped.
  void cancel_async(std::uint64_t async_id, const std::string& reason);

  void route_room_events(FfiHandleId room, const Executor& executor, RoomEventSink sink);
  // Items that came before the stream was routed are delivered first.
  void route_stream_items(FfiHandleId stream, const Executor& executor, StreamItemSink sink);
  void stop_routing(FfiHandleId handle);

  bool drop_handle(FfiHandleId handle) const;
  // Drops every handle a message owns (for answers nobody takes any more).
  void drop_owned_handles(const google::protobuf::Message& message) const;

  // One event from the core, as serialized bytes (the core's callback ends up here).
  void on_event(const std::uint8_t* data, std::size_t size);

 private:
  struct Pending {
    Executor executor;
    EventCompletion done;
  };
  struct Route {
    Executor executor;
    RoomEventSink room_sink;
    StreamItemSink stream_sink;
  };

  void complete(std::uint64_t async_id, Outcome<proto::FfiEvent> outcome);
  void on_room_event(proto::RoomEvent event);
  void on_stream_event(const proto::AudioStreamEvent& event);

  std::unique_ptr<FfiTransport> core_;
  std::atomic<std::uint64_t> next_async_id_{1};
  std::mutex mutex_;
  std::map<std::uint64_t, Pending> pending_;
  std::map<FfiHandleId, Route> routes_;
  // Stream items that arrived before their stream was routed, a few streams at most.
  std::map<FfiHandleId, std::deque<StreamItem>> early_items_;
};

// Runs a handler of the voice loop; an exception it throws is logged, never passed on.
void run_guarded(const char* what, const std::function<void()>& handler) noexcept;

// Log text from the core with access tokens blanked out.
std::string redact_tokens(std::string text);

}  // namespace corvanta::voice
