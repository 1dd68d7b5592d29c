#pragma once
// A LiveKit room: connection, the participants in it and their tracks, and our own
// participant, which publishes the microphone track.
// Thread: a room belongs to the voice loop given at creation. Call it there; its
// completions and event handlers run there (the core's threads only hand events over).

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "client/voice/ffi_client.hpp"
#include "client/voice/ffi_handle.hpp"
#include "client/voice/livekit_audio.hpp"
#include "client/voice/livekit_track.hpp"
#include "client/voice/voice_outcome.hpp"

namespace corvanta::voice {

// What the core's receiver of a remote audio track reports about its jitter buffer:
// totals since the track began, so two readings give the average between them.
struct InboundAudioStats {
  double jitter_buffer_delay_s = 0.0;         // summed over every sample played out
  double jitter_buffer_target_delay_s = 0.0;  // likewise
  std::uint64_t jitter_buffer_emitted = 0;    // samples played out
  std::uint64_t packets_received = 0;
  std::int64_t packets_lost = 0;
  // Stretches the core filled in for audio that did not come in time (lost or late).
  std::uint64_t concealment_events = 0;
  std::uint64_t concealed_samples = 0;
  std::uint64_t silent_concealed_samples = 0;  // of those, filled in with silence
};

// Asks the core for a subscribed remote audio track's receive figures; `done` runs on
// `executor`. A track without them (not yet receiving) fails.
void request_inbound_audio_stats(const RemoteTrack& track, const Executor& executor,
                                 std::function<void(Outcome<InboundAudioStats>)> done);

struct RemoteParticipant {
  std::string sid;
  std::string identity;
  std::string name;
  // In the order the room reported them.
  std::vector<std::shared_ptr<RemoteTrackPublication>> publications;
  FfiHandle handle;

  std::shared_ptr<RemoteTrackPublication> publication(const std::string& sid) const;
};

class LocalParticipant {
 public:
  LocalParticipant(const Executor& executor, FfiHandle handle, std::string identity);

  // Publishes the track with the given source (the microphone for voice chat).
  void publish_track(const LocalAudioTrack& track, proto::TrackSource source,
                     std::function<void(Outcome<std::shared_ptr<LocalTrackPublication>>)> done);
  void unpublish_track(const std::string& sid, std::function<void(Outcome<Done>)> done);

  const std::string& identity() const { return identity_; }
  FfiHandleId handle_id() const { return handle_.id(); }

 private:
  Executor executor_;
  FfiHandle handle_;
  std::string identity_;
};

class Room : public std::enable_shared_from_this<Room> {
 public:
  using TrackHandler = std::function<void(std::shared_ptr<RemoteTrack>, std::shared_ptr<RemoteTrackPublication>,
                                          std::shared_ptr<RemoteParticipant>)>;
  using PublicationHandler =
      std::function<void(std::shared_ptr<RemoteTrackPublication>, std::shared_ptr<RemoteParticipant>)>;
  struct Handlers {
    TrackHandler track_subscribed;
    TrackHandler track_unsubscribed;
    PublicationHandler track_muted;
    PublicationHandler track_unmuted;
    std::function<void(std::string reason)> disconnected;
  };

  static std::shared_ptr<Room> create(const Executor& executor);
  Room(const Room&) = delete;
  Room& operator=(const Room&) = delete;
  ~Room();

  // Set before connecting.
  void set_handlers(Handlers handlers) { handlers_ = std::move(handlers); }

  // Completes once the room is usable (participants and their tracks known), or fails
  // with the core's reason. One connection per room.
  void connect(const std::string& url, const std::string& token, std::function<void(Outcome<Done>)> done);
  // Leaves the room; `done` runs when the core confirms, or with an error once `limit`
  // has passed without an answer. The room's handle is released either way.
  void disconnect(std::chrono::milliseconds limit, std::function<void(Outcome<Done>)> done);

  bool connected() const { return connected_; }
  const std::vector<std::shared_ptr<RemoteParticipant>>& remote_participants() const { return participants_; }
  LocalParticipant* local_participant() { return local_.get(); }
  // Whether the core is loaded at all.
  static bool supported();

 private:
  explicit Room(const Executor& executor) : executor_(executor) {}

  void on_connected(proto::ConnectCallback result);
  void on_event(proto::RoomEvent event);
  std::shared_ptr<RemoteParticipant> participant(const std::string& identity) const;
  void add_participant(const proto::OwnedParticipant& owned);
  static std::shared_ptr<RemoteTrackPublication> make_publication(const proto::OwnedTrackPublication& owned);
  void release();
  template <typename Handler, typename... Args>
  void call(const Handler& handler, const char* what, Args&&... args);

  Executor executor_;
  Handlers handlers_;
  FfiHandle handle_;
  std::unique_ptr<LocalParticipant> local_;
  std::vector<std::shared_ptr<RemoteParticipant>> participants_;
  bool connecting_ = false;
  std::uint64_t connect_id_ = 0;
  bool connected_ = false;
};

}  // namespace corvanta::voice
