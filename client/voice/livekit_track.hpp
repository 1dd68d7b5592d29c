#pragma once
// Tracks and track publications of a LiveKit room, as the room reports them.
// Thread: the voice loop of the room that made them; they are plain records whose
// fields the room updates on that loop.

#include <memory>
#include <string>

#include "client/voice/ffi_handle.hpp"

namespace corvanta::voice {

enum class TrackKind { unknown, audio, video };

// A track of another participant that this room is subscribed to.
struct RemoteTrack {
  std::string sid;
  std::string name;
  TrackKind kind = TrackKind::unknown;
  bool muted = false;
  FfiHandle handle;
};

// A track another participant publishes; `track` is set while we are subscribed to it.
struct RemoteTrackPublication {
  std::string sid;
  std::string name;
  TrackKind kind = TrackKind::unknown;
  bool muted = false;
  std::shared_ptr<RemoteTrack> track;
  FfiHandle handle;
};

// A track this participant publishes.
struct LocalTrackPublication {
  std::string sid;
  std::string name;
  TrackKind kind = TrackKind::unknown;
  FfiHandle handle;
};

}  // namespace corvanta::voice
