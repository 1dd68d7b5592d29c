#include "client/voice/ffi_client.hpp"

#include <boost/asio/post.hpp>

#include <cstring>
#include <exception>
#include <mutex>
#include <utility>
#include <vector>

#include "client/core/log.hpp"
#include "client/voice/ffi_handle.hpp"

namespace corvanta::voice {
namespace {

using google::protobuf::FieldDescriptor;
using google::protobuf::Message;

constexpr std::size_t max_early_streams = 8;
constexpr std::size_t max_early_items = 32;

FfiClient* shared_client = nullptr;
std::string shared_reason;
std::once_flag shared_once;

// The member of the "message" oneof that is set (requests, responses and events all have one).
const FieldDescriptor* active_member(const Message& message) {
  const auto* oneof = message.GetDescriptor()->FindOneofByName("message");
  return oneof != nullptr ? message.GetReflection()->GetOneofFieldDescriptor(message, oneof) : nullptr;
}

// The async id a callback or response carries, if it has one.
std::optional<std::uint64_t> async_id_of(const Message& message) {
  const auto* field = message.GetDescriptor()->FindFieldByName("async_id");
  if (field == nullptr || field->cpp_type() != FieldDescriptor::CPPTYPE_UINT64) return std::nullopt;
  if (!message.GetReflection()->HasField(message, field)) return std::nullopt;
  return message.GetReflection()->GetUInt64(message, field);
}

void core_callback(const std::uint8_t* data, std::size_t size) {
  try {
    if (shared_client != nullptr) shared_client->on_event(data, size);
  } catch (...) {
    // Nothing may unwind into the core's threads.
  }
}

void log_core_records(const proto::LogBatch& batch) {
  for (const auto& record : batch.records()) {
    // Warnings of the core are about hardware this client does not use (video codecs and the like).
    if (record.level() == proto::LOG_ERROR) {
      log::warning("corvanta", "LiveKit " + record.target() + ": " + redact_tokens(record.message()));
    }
  }
}

bool is_token_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.';
}

}  // namespace

std::string redact_tokens(std::string text) {
  // A JWT starts with the base64 of '{"': "eyJ". An access_token query value is blanked whatever it holds.
  for (const std::string_view marker : {std::string_view("access_token="), std::string_view("eyJ")}) {
    std::size_t from = 0;
    while ((from = text.find(marker, from)) != std::string::npos) {
      std::size_t start = marker == "eyJ" ? from : from + marker.size();
      std::size_t end = start;
      while (end < text.size() && is_token_char(text[end])) ++end;
      if (end > start) text.replace(start, end - start, "[redacted]");
      from = start + std::strlen("[redacted]");
    }
  }
  return text;
}

void run_guarded(const char* what, const std::function<void()>& handler) noexcept {
  try {
    handler();
  } catch (const std::exception& error) {
    log::error("corvanta", std::string("Voice ") + what + " failed: " + error.what());
  } catch (...) {
    log::error("corvanta", std::string("Voice ") + what + " failed");
  }
}

void drop_ffi_handle(FfiHandleId id) {
  if (id == invalid_ffi_handle) return;
  if (FfiClient* client = FfiClient::shared(); client != nullptr) client->drop_handle(id);
}

FfiClient* FfiClient::shared() {
  std::call_once(shared_once, [] {
    std::string reasons;
    for (const auto& path : livekit_core_candidates()) {
      std::string error;
      auto core = FfiCore::open(path, pinned_livekit_core_sha256(), error);
      if (!core) {
        reasons += (reasons.empty() ? "" : "; ") + error;
        continue;
      }
      // Never deleted: the core's threads may call back until the process ends.
      FfiCore* loaded = core.get();
      shared_client = new FfiClient(std::move(core));
      loaded->initialize(&core_callback, true, "cpp", CORVANTA_VERSION);
      return;
    }
    shared_reason = reasons.empty() ? "no LiveKit client core to look for" : reasons;
    log::warning("corvanta", "Voice chat is unavailable: " + shared_reason);
  });
  return shared_client;
}

std::string FfiClient::unavailable_reason() {
  shared();
  return shared_reason;
}

FfiClient::FfiClient(std::unique_ptr<FfiTransport> core) : core_(std::move(core)) {}

Outcome<proto::FfiResponse> FfiClient::request(const proto::FfiRequest& request) const {
  const FieldDescriptor* kind = active_member(request);
  if (kind == nullptr) return Outcome<proto::FfiResponse>::failure("empty LiveKit request");
  // Checked here: serializing an incomplete message would abort in the protobuf library.
  if (!request.IsInitialized()) {
    return Outcome<proto::FfiResponse>::failure("incomplete LiveKit request " + kind->name() + ": " +
                                                request.InitializationErrorString());
  }
  std::string bytes;
  if (!request.SerializePartialToString(&bytes)) {
    return Outcome<proto::FfiResponse>::failure("LiveKit request " + kind->name() + " too large");
  }
  const std::uint8_t* answer = nullptr;
  std::size_t answer_size = 0;
  const FfiHandleId answer_handle =
      core_->request(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), &answer, &answer_size);
  proto::FfiResponse response;
  const bool parsed = answer != nullptr && response.ParseFromArray(answer, static_cast<int>(answer_size));
  drop_handle(answer_handle);
  if (!parsed) return Outcome<proto::FfiResponse>::failure("unreadable LiveKit answer to " + kind->name());
  const FieldDescriptor* answered = active_member(response);
  if (answered == nullptr || answered->name() != kind->name()) {
    return Outcome<proto::FfiResponse>::failure("unexpected LiveKit answer to " + kind->name());
  }
  return response;
}

std::uint64_t FfiClient::request_async(proto::FfiRequest request, const Executor& executor, EventCompletion done) {
  const std::uint64_t async_id = next_async_id_++;
  auto fail = [&](const std::string& why) {
    boost::asio::post(executor, [done = std::move(done), why] {
      run_guarded("completion", [&] { done(Outcome<proto::FfiEvent>::failure(why)); });
    });
    return async_id;
  };
  const FieldDescriptor* kind = active_member(request);
  Message* body = kind != nullptr ? request.GetReflection()->MutableMessage(&request, kind) : nullptr;
  const FieldDescriptor* id_field =
      body != nullptr ? body->GetDescriptor()->FindFieldByName("request_async_id") : nullptr;
  if (id_field == nullptr) return fail("LiveKit request without an async id");
  body->GetReflection()->SetUInt64(body, id_field, async_id);

  {
    std::lock_guard lock(mutex_);
    pending_.emplace(async_id, Pending{executor, std::move(done)});
  }
  auto response = this->request(request);
  std::string error = response.error();
  if (response) {
    const Message& answer =
        response.value().GetReflection()->GetMessage(response.value(), active_member(response.value()));
    if (async_id_of(answer) != async_id) error = "LiveKit answered " + kind->name() + " with another async id";
  }
  if (!error.empty()) cancel_async(async_id, error);
  return async_id;
}

void FfiClient::cancel_async(std::uint64_t async_id, const std::string& reason) {
  complete(async_id, Outcome<proto::FfiEvent>::failure(reason));
}

void FfiClient::complete(std::uint64_t async_id, Outcome<proto::FfiEvent> outcome) {
  std::optional<Pending> pending;
  {
    std::lock_guard lock(mutex_);
    if (auto found = pending_.find(async_id); found != pending_.end()) {
      pending.emplace(std::move(found->second));
      pending_.erase(found);
    }
  }
  if (!pending) {
    // Nobody waits any more (cancelled or timed out): what the event owns is released here.
    if (outcome) drop_owned_handles(outcome.value());
    return;
  }
  boost::asio::post(pending->executor, [done = std::move(pending->done), outcome = std::move(outcome)]() mutable {
    run_guarded("completion", [&] { done(std::move(outcome)); });
  });
}

void FfiClient::route_room_events(FfiHandleId room, const Executor& executor, RoomEventSink sink) {
  std::lock_guard lock(mutex_);
  routes_[room] = Route{executor, std::move(sink), nullptr};
}

void FfiClient::route_stream_items(FfiHandleId stream, const Executor& executor, StreamItemSink sink) {
  std::deque<StreamItem> early;
  {
    std::lock_guard lock(mutex_);
    if (auto found = early_items_.find(stream); found != early_items_.end()) {
      early = std::move(found->second);
      early_items_.erase(found);
    }
    routes_[stream] = Route{executor, nullptr, sink};
    // Posted under the lock so that later items cannot overtake them.
    for (auto& item : early) {
      boost::asio::post(executor, [sink, item = std::move(item)]() mutable {
        run_guarded("audio stream", [&] { sink(std::move(item)); });
      });
    }
  }
}

void FfiClient::stop_routing(FfiHandleId handle) {
  std::lock_guard lock(mutex_);
  routes_.erase(handle);
  early_items_.erase(handle);
}

bool FfiClient::drop_handle(FfiHandleId handle) const {
  return handle != invalid_ffi_handle && core_->drop_handle(handle);
}

void FfiClient::on_event(const std::uint8_t* data, std::size_t size) {
  proto::FfiEvent event;
  if (data == nullptr || !event.ParseFromArray(data, static_cast<int>(size))) {
    log::error("corvanta", "Unreadable event from the LiveKit client core");
    return;
  }
  switch (event.message_case()) {
    case proto::FfiEvent::kRoomEvent:
      on_room_event(std::move(*event.mutable_room_event()));
      return;
    case proto::FfiEvent::kAudioStreamEvent:
      on_stream_event(event.audio_stream_event());
      return;
    case proto::FfiEvent::kLogs:
      log_core_records(event.logs());
      return;
    case proto::FfiEvent::kPanic:
      log::error("corvanta", "LiveKit client core failed: " + redact_tokens(event.panic().message()));
      return;
    default:
      break;
  }
  const FieldDescriptor* kind = active_member(event);
  if (kind == nullptr) return;
  if (auto async_id = async_id_of(event.GetReflection()->GetMessage(event, kind))) {
    complete(*async_id, std::move(event));
  } else {
    drop_owned_handles(event);
  }
}

void FfiClient::on_room_event(proto::RoomEvent event) {
  std::lock_guard lock(mutex_);
  auto found = routes_.find(event.room_handle());
  if (found == routes_.end() || !found->second.room_sink) {
    drop_owned_handles(event);
    return;
  }
  boost::asio::post(found->second.executor, [sink = found->second.room_sink, event = std::move(event)]() mutable {
    run_guarded("room event", [&] { sink(std::move(event)); });
  });
}

void FfiClient::on_stream_event(const proto::AudioStreamEvent& event) {
  StreamItem item;
  if (event.has_frame_received()) {
    const auto& frame = event.frame_received().frame();
    const auto& info = frame.info();
    const std::size_t count = static_cast<std::size_t>(info.num_channels()) * info.samples_per_channel();
    std::vector<std::int16_t> samples(count);
    if (count > 0 && info.data_ptr() != 0) {
      std::memcpy(samples.data(), reinterpret_cast<const void*>(info.data_ptr()), count * sizeof(std::int16_t));
    }
    drop_handle(frame.handle().id());
    item = AudioFrame::from_samples(std::move(samples), static_cast<int>(info.sample_rate()),
                                    static_cast<int>(info.num_channels()));
  } else if (!event.has_eos()) {
    return;
  }
  std::lock_guard lock(mutex_);
  auto found = routes_.find(event.stream_handle());
  if (found != routes_.end() && found->second.stream_sink) {
    boost::asio::post(found->second.executor, [sink = found->second.stream_sink, item = std::move(item)]() mutable {
      run_guarded("audio stream", [&] { sink(std::move(item)); });
    });
    return;
  }
  auto early = early_items_.find(event.stream_handle());
  if (early == early_items_.end()) {
    if (early_items_.size() >= max_early_streams) early_items_.erase(early_items_.begin());
    early = early_items_.emplace(event.stream_handle(), std::deque<StreamItem>()).first;
  }
  if (early->second.size() >= max_early_items) early->second.pop_front();
  early->second.push_back(std::move(item));
}

void FfiClient::drop_owned_handles(const Message& message) const {
  if (message.GetDescriptor() == proto::FfiOwnedHandle::descriptor()) {
    drop_handle(static_cast<const proto::FfiOwnedHandle&>(message).id());
    return;
  }
  const auto* reflection = message.GetReflection();
  std::vector<const FieldDescriptor*> fields;
  reflection->ListFields(message, &fields);
  for (const auto* field : fields) {
    if (field->cpp_type() != FieldDescriptor::CPPTYPE_MESSAGE) continue;
    if (field->is_repeated()) {
      for (int i = 0; i < reflection->FieldSize(message, field); ++i) {
        drop_owned_handles(reflection->GetRepeatedMessage(message, field, i));
      }
    } else {
      drop_owned_handles(reflection->GetMessage(message, field));
    }
  }
}

}  // namespace corvanta::voice
