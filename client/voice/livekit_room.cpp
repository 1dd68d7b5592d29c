#include "client/voice/livekit_room.hpp"

#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>

#include <algorithm>
#include <exception>
#include <utility>

#include "client/core/log.hpp"

namespace corvanta::voice {
namespace {

TrackKind kind_of(proto::TrackKind kind) {
  switch (kind) {
    case proto::KIND_AUDIO:
      return TrackKind::audio;
    case proto::KIND_VIDEO:
      return TrackKind::video;
    default:
      return TrackKind::unknown;
  }
}

std::shared_ptr<RemoteTrack> make_track(const proto::OwnedTrack& owned) {
  auto track = std::make_shared<RemoteTrack>();
  track->handle = FfiHandle(owned.handle().id());
  track->sid = owned.info().sid();
  track->name = owned.info().name();
  track->kind = kind_of(owned.info().kind());
  track->muted = owned.info().muted();
  return track;
}

template <typename T>
void post_failure(const Executor& executor, std::function<void(Outcome<T>)> done, std::string why) {
  boost::asio::post(executor, [done = std::move(done), why = std::move(why)] {
    run_guarded("completion", [&] { done(Outcome<T>::failure(why)); });
  });
}

}  // namespace

std::shared_ptr<RemoteTrackPublication> RemoteParticipant::publication(const std::string& wanted) const {
  for (const auto& publication : publications) {
    if (publication->sid == wanted) return publication;
  }
  return nullptr;
}

// --- LocalParticipant ---

LocalParticipant::LocalParticipant(const Executor& executor, FfiHandle handle, std::string identity)
    : executor_(executor), handle_(std::move(handle)), identity_(std::move(identity)) {}

void LocalParticipant::publish_track(const LocalAudioTrack& track, proto::TrackSource source,
                                     std::function<void(Outcome<std::shared_ptr<LocalTrackPublication>>)> done) {
  using Result = Outcome<std::shared_ptr<LocalTrackPublication>>;
  FfiClient* client = FfiClient::shared();
  if (client == nullptr || !handle_)
    return post_failure<std::shared_ptr<LocalTrackPublication>>(executor_, std::move(done), "not connected");
  proto::FfiRequest request;
  auto* body = request.mutable_publish_track();
  body->set_local_participant_handle(handle_.id());
  body->set_track_handle(track.handle_id());
  body->mutable_options()->set_source(source);
  client->request_async(std::move(request), executor_, [done = std::move(done)](Outcome<proto::FfiEvent> event) {
    if (!event) return done(Result::failure(event.error()));
    const auto& answer = event.value().publish_track();
    if (answer.has_error()) return done(Result::failure(redact_tokens(answer.error())));
    auto publication = std::make_shared<LocalTrackPublication>();
    publication->handle = FfiHandle(answer.publication().handle().id());
    publication->sid = answer.publication().info().sid();
    publication->name = answer.publication().info().name();
    publication->kind = kind_of(answer.publication().info().kind());
    done(std::move(publication));
  });
}

void LocalParticipant::unpublish_track(const std::string& sid, std::function<void(Outcome<Done>)> done) {
  FfiClient* client = FfiClient::shared();
  if (client == nullptr || !handle_) return post_failure<Done>(executor_, std::move(done), "not connected");
  proto::FfiRequest request;
  auto* body = request.mutable_unpublish_track();
  body->set_local_participant_handle(handle_.id());
  body->set_track_sid(sid);
  body->set_stop_on_unpublish(true);
  client->request_async(std::move(request), executor_, [done = std::move(done)](Outcome<proto::FfiEvent> event) {
    if (!event) return done(Outcome<Done>::failure(event.error()));
    if (event.value().unpublish_track().has_error()) {
      return done(Outcome<Done>::failure(redact_tokens(event.value().unpublish_track().error())));
    }
    done(Done{});
  });
}

void request_inbound_audio_stats(const RemoteTrack& track, const Executor& executor,
                                 std::function<void(Outcome<InboundAudioStats>)> done) {
  using Result = Outcome<InboundAudioStats>;
  FfiClient* client = FfiClient::shared();
  if (client == nullptr || !track.handle) return post_failure<InboundAudioStats>(executor, std::move(done), "no track");
  proto::FfiRequest request;
  request.mutable_get_stats()->set_track_handle(track.handle.id());
  client->request_async(std::move(request), executor, [done = std::move(done)](Outcome<proto::FfiEvent> event) {
    if (!event) return done(Result::failure(event.error()));
    const auto& answer = event.value().get_stats();
    if (answer.has_error()) return done(Result::failure(answer.error()));
    for (const auto& stats : answer.stats()) {
      if (!stats.has_inbound_rtp()) continue;
      const auto& inbound = stats.inbound_rtp().inbound();
      const auto& received = stats.inbound_rtp().received();
      return done(InboundAudioStats{inbound.jitter_buffer_delay(), inbound.jitter_buffer_target_delay(),
                                    inbound.jitter_buffer_emitted_count(), received.packets_received(),
                                    received.packets_lost(), inbound.concealment_events(), inbound.concealed_samples(),
                                    inbound.silent_concealed_samples()});
    }
    done(Result::failure("no receive figures yet"));
  });
}

// --- Room ---

bool Room::supported() { return FfiClient::shared() != nullptr; }

std::shared_ptr<Room> Room::create(const Executor& executor) { return std::shared_ptr<Room>(new Room(executor)); }

Room::~Room() { release(); }

void Room::connect(const std::string& url, const std::string& token, std::function<void(Outcome<Done>)> done) {
  FfiClient* client = FfiClient::shared();
  if (client == nullptr) {
    return post_failure<Done>(executor_, std::move(done),
                              "LiveKit client core is unavailable: " + FfiClient::unavailable_reason());
  }
  if (connecting_ || handle_) return post_failure<Done>(executor_, std::move(done), "room is already connected");
  connecting_ = true;
  proto::FfiRequest request;
  auto* body = request.mutable_connect();
  body->set_url(url);
  body->set_token(token);
  // The client's usual defaults: every track of the room is subscribed to.
  body->mutable_options()->set_auto_subscribe(true);
  std::weak_ptr<Room> weak = weak_from_this();
  connect_id_ = client->request_async(
      std::move(request), executor_, [weak, client, done = std::move(done)](Outcome<proto::FfiEvent> event) {
        auto self = weak.lock();
        if (!self) {
          if (event) client->drop_owned_handles(event.value());
          return;
        }
        self->connecting_ = false;
        if (!event) return done(Outcome<Done>::failure(event.error()));
        auto& answer = *event.value().mutable_connect();
        if (!answer.has_result()) {
          return done(Outcome<Done>::failure(answer.has_error() ? redact_tokens(answer.error()) : "connection failed"));
        }
        self->on_connected(std::move(answer));
        done(Done{});
      });
}

void Room::on_connected(proto::ConnectCallback answer) {
  const auto& result = answer.result();
  handle_ = FfiHandle(result.room().handle().id());
  local_ = std::make_unique<LocalParticipant>(executor_, FfiHandle(result.local_participant().handle().id()),
                                              result.local_participant().info().identity());
  for (const auto& entry : result.participants()) {
    add_participant(entry.participant());
    auto added = participant(entry.participant().info().identity());
    for (const auto& owned : entry.publications()) added->publications.push_back(make_publication(owned));
  }
  connected_ = true;
  FfiClient* client = FfiClient::shared();
  std::weak_ptr<Room> weak = weak_from_this();
  client->route_room_events(handle_.id(), executor_, [weak](proto::RoomEvent event) {
    if (auto self = weak.lock()) {
      self->on_event(std::move(event));
    } else if (FfiClient* owner = FfiClient::shared(); owner != nullptr) {
      owner->drop_owned_handles(event);
    }
  });
  // The core holds the room's events back until we are ready for them.
  proto::FfiRequest ready;
  ready.mutable_ready_for_room_event()->set_room_handle(handle_.id());
  if (auto response = client->request(ready); !response) {
    log::warning("corvanta", "LiveKit room events may not arrive: " + response.error());
  }
}

void Room::disconnect(std::chrono::milliseconds limit, std::function<void(Outcome<Done>)> done) {
  FfiClient* client = FfiClient::shared();
  if (client != nullptr && connecting_) {
    // A connection still being made is given up; should the core connect after all,
    // the room it reports is released unused.
    client->cancel_async(connect_id_, "left the room before the connection was made");
  }
  if (client == nullptr || !handle_) {
    release();
    boost::asio::post(executor_, [done = std::move(done)] { run_guarded("completion", [&] { done(Done{}); }); });
    return;
  }
  proto::FfiRequest request;
  request.mutable_disconnect()->set_room_handle(handle_.id());
  auto timer = std::make_shared<boost::asio::steady_timer>(executor_, limit);
  std::weak_ptr<Room> weak = weak_from_this();
  const auto async_id = client->request_async(std::move(request), executor_,
                                              [weak, timer, done = std::move(done)](Outcome<proto::FfiEvent> event) {
                                                timer->cancel();
                                                if (auto self = weak.lock()) self->release();
                                                if (!event) return done(Outcome<Done>::failure(event.error()));
                                                done(Done{});
                                              });
  timer->async_wait([client, async_id](const boost::system::error_code& error) {
    if (!error) client->cancel_async(async_id, "the LiveKit server did not confirm leaving in time");
  });
}

void Room::release() {
  if (FfiClient* client = FfiClient::shared(); client != nullptr && handle_) client->stop_routing(handle_.id());
  connected_ = false;
  participants_.clear();
  local_.reset();
  handle_.reset();
}

std::shared_ptr<RemoteParticipant> Room::participant(const std::string& identity) const {
  for (const auto& participant : participants_) {
    if (participant->identity == identity) return participant;
  }
  return nullptr;
}

void Room::add_participant(const proto::OwnedParticipant& owned) {
  if (auto known = participant(owned.info().identity())) {
    known->handle = FfiHandle(owned.handle().id());
    known->sid = owned.info().sid();
    known->name = owned.info().name();
    return;
  }
  auto participant = std::make_shared<RemoteParticipant>();
  participant->handle = FfiHandle(owned.handle().id());
  participant->sid = owned.info().sid();
  participant->identity = owned.info().identity();
  participant->name = owned.info().name();
  participants_.push_back(std::move(participant));
}

std::shared_ptr<RemoteTrackPublication> Room::make_publication(const proto::OwnedTrackPublication& owned) {
  auto publication = std::make_shared<RemoteTrackPublication>();
  publication->handle = FfiHandle(owned.handle().id());
  publication->sid = owned.info().sid();
  publication->name = owned.info().name();
  publication->kind = kind_of(owned.info().kind());
  publication->muted = owned.info().muted();
  return publication;
}

template <typename Handler, typename... Args>
void Room::call(const Handler& handler, const char* what, Args&&... args) {
  if (!handler) return;
  try {
    handler(std::forward<Args>(args)...);
  } catch (const std::exception& error) {
    log::error("corvanta", std::string("Voice room handler for ") + what + " failed: " + error.what());
  } catch (...) {
    log::error("corvanta", std::string("Voice room handler for ") + what + " failed");
  }
}

void Room::on_event(proto::RoomEvent event) {
  switch (event.message_case()) {
    case proto::RoomEvent::kParticipantConnected:
      add_participant(event.participant_connected().info());
      break;
    case proto::RoomEvent::kParticipantDisconnected: {
      const auto& identity = event.participant_disconnected().participant_identity();
      std::erase_if(participants_, [&](const auto& participant) { return participant->identity == identity; });
      break;
    }
    case proto::RoomEvent::kTrackPublished: {
      auto publication = make_publication(event.track_published().publication());
      if (auto owner = participant(event.track_published().participant_identity())) {
        if (auto known = owner->publication(publication->sid)) {
          known->handle = std::move(publication->handle);  // announced after its subscription
          known->name = publication->name;
        } else {
          owner->publications.push_back(std::move(publication));
        }
      }
      break;
    }
    case proto::RoomEvent::kTrackUnpublished: {
      if (auto owner = participant(event.track_unpublished().participant_identity())) {
        const auto& sid = event.track_unpublished().publication_sid();
        std::erase_if(owner->publications, [&](const auto& publication) { return publication->sid == sid; });
      }
      break;
    }
    case proto::RoomEvent::kTrackSubscribed: {
      auto track = make_track(event.track_subscribed().track());
      const auto& identity = event.track_subscribed().participant_identity();
      auto owner = participant(identity);
      if (!owner) {
        // Subscribed before the room announced the participant: known by its identity only.
        owner = std::make_shared<RemoteParticipant>();
        owner->identity = identity;
        participants_.push_back(owner);
      }
      auto publication = owner->publication(track->sid);
      if (!publication) {
        // Subscribed before the publication was announced: described by its track.
        publication = std::make_shared<RemoteTrackPublication>();
        publication->sid = track->sid;
        publication->name = track->name;
        publication->kind = track->kind;
        publication->muted = track->muted;
        owner->publications.push_back(publication);
      }
      publication->track = track;
      call(handlers_.track_subscribed, "track subscribed", track, publication, owner);
      break;
    }
    case proto::RoomEvent::kTrackUnsubscribed: {
      auto owner = participant(event.track_unsubscribed().participant_identity());
      auto publication = owner ? owner->publication(event.track_unsubscribed().track_sid()) : nullptr;
      if (!publication || !publication->track) break;
      auto track = std::exchange(publication->track, nullptr);
      call(handlers_.track_unsubscribed, "track unsubscribed", track, publication, owner);
      break;
    }
    case proto::RoomEvent::kTrackMuted:
    case proto::RoomEvent::kTrackUnmuted: {
      const bool muted = event.has_track_muted();
      const auto& identity =
          muted ? event.track_muted().participant_identity() : event.track_unmuted().participant_identity();
      const auto& sid = muted ? event.track_muted().track_sid() : event.track_unmuted().track_sid();
      auto owner = participant(identity);
      auto publication = owner ? owner->publication(sid) : nullptr;
      if (!publication) break;  // our own tracks, or one we never heard of
      publication->muted = muted;
      if (publication->track) publication->track->muted = muted;
      call(muted ? handlers_.track_muted : handlers_.track_unmuted, muted ? "track muted" : "track unmuted",
           publication, owner);
      break;
    }
    case proto::RoomEvent::kDisconnected:
      connected_ = false;
      call(handlers_.disconnected, "disconnected", proto::DisconnectReason_Name(event.disconnected().reason()));
      break;
    default:
      if (FfiClient* client = FfiClient::shared(); client != nullptr) client->drop_owned_handles(event);
      break;
  }
}

}  // namespace corvanta::voice
