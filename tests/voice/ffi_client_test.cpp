// The request wrapper against a stand-in core that answers and calls back exactly when a
// test wants it to: the orderings the real core produces only now and then.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <thread>

#include "client/voice/ffi_client.hpp"
#include "tests/voice/voice_test_support.hpp"

namespace corvanta::voice {
namespace {

using namespace std::chrono_literals;

// Answers each request with what `answer` makes of it; `during` runs inside the request
// call, before the answer returns (as the core's threads may call back that early).
class ScriptedCore : public FfiTransport {
 public:
  std::function<std::string(const proto::FfiRequest&)> answer;
  std::function<void(const proto::FfiRequest&)> during;

  FfiHandleId request(const std::uint8_t* data, std::size_t size, const std::uint8_t** response,
                      std::size_t* response_size) override {
    proto::FfiRequest request;
    EXPECT_TRUE(request.ParseFromArray(data, static_cast<int>(size)));
    if (during) during(request);
    std::lock_guard lock(mutex_);
    const FfiHandleId handle = next_handle_++;
    auto& stored = answers_[handle];
    stored = answer ? answer(request) : std::string();
    *response = reinterpret_cast<const std::uint8_t*>(stored.data());
    *response_size = stored.size();
    return handle;
  }
  bool drop_handle(FfiHandleId handle) override {
    std::lock_guard lock(mutex_);
    answers_.erase(handle);
    dropped_.push_back(handle);
    return true;
  }
  std::vector<FfiHandleId> dropped() {
    std::lock_guard lock(mutex_);
    return dropped_;
  }
  std::size_t answers_held() {
    std::lock_guard lock(mutex_);
    return answers_.size();
  }

 private:
  std::mutex mutex_;
  FfiHandleId next_handle_ = 1000;
  std::map<FfiHandleId, std::string> answers_;
  std::vector<FfiHandleId> dropped_;
};

// Gives every required field that is still missing its default, as the core always sends them.
void fill_required(google::protobuf::Message& message) {
  using google::protobuf::FieldDescriptor;
  const auto* descriptor = message.GetDescriptor();
  const auto* reflection = message.GetReflection();
  for (int i = 0; i < descriptor->field_count(); ++i) {
    const auto* field = descriptor->field(i);
    if (field->is_repeated()) {
      if (field->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE) {
        for (int j = 0; j < reflection->FieldSize(message, field); ++j) {
          fill_required(*reflection->MutableRepeatedMessage(&message, field, j));
        }
      }
      continue;
    }
    if (field->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE) {
      if (field->is_required() || reflection->HasField(message, field)) {
        fill_required(*reflection->MutableMessage(&message, field));
      }
      continue;
    }
    if (!field->is_required() || reflection->HasField(message, field)) continue;
    switch (field->cpp_type()) {
      case FieldDescriptor::CPPTYPE_STRING:
        reflection->SetString(&message, field, "");
        break;
      case FieldDescriptor::CPPTYPE_BOOL:
        reflection->SetBool(&message, field, false);
        break;
      case FieldDescriptor::CPPTYPE_ENUM:
        reflection->SetEnum(&message, field, field->enum_type()->value(0));
        break;
      case FieldDescriptor::CPPTYPE_INT32:
        reflection->SetInt32(&message, field, 0);
        break;
      case FieldDescriptor::CPPTYPE_INT64:
        reflection->SetInt64(&message, field, 0);
        break;
      case FieldDescriptor::CPPTYPE_UINT32:
        reflection->SetUInt32(&message, field, 0);
        break;
      case FieldDescriptor::CPPTYPE_UINT64:
        reflection->SetUInt64(&message, field, 0);
        break;
      case FieldDescriptor::CPPTYPE_DOUBLE:
        reflection->SetDouble(&message, field, 0);
        break;
      case FieldDescriptor::CPPTYPE_FLOAT:
        reflection->SetFloat(&message, field, 0);
        break;
      default:
        break;
    }
  }
}

std::string serialized(google::protobuf::Message&& message) {
  fill_required(message);
  std::string bytes;
  message.SerializeToString(&bytes);
  return bytes;
}
std::string serialized(google::protobuf::Message& message) { return serialized(std::move(message)); }

std::string disconnect_answer(std::uint64_t async_id) {
  proto::FfiResponse response;
  response.mutable_disconnect()->set_async_id(async_id);
  return serialized(response);
}

std::string disconnect_callback(std::uint64_t async_id) {
  proto::FfiEvent event;
  event.mutable_disconnect()->set_async_id(async_id);
  return serialized(event);
}

proto::FfiRequest disconnect_request() {
  proto::FfiRequest request;
  request.mutable_disconnect()->set_room_handle(7);
  return request;
}

class FfiClientTest : public ::testing::Test {
 protected:
  FfiClientTest() : core_(new ScriptedCore()), client_(std::unique_ptr<FfiTransport>(core_)) {}

  void deliver(const std::string& bytes) {
    client_.on_event(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  }

  ScriptedCore* core_;
  FfiClient client_;
  testing::VoiceLoop loop_;
};

TEST_F(FfiClientTest, ACallbackThatComesBeforeTheAnswerStillCompletes) {
  std::atomic<int> completions{0};
  core_->answer = [](const proto::FfiRequest& r) { return disconnect_answer(r.disconnect().request_async_id()); };
  core_->during = [&](const proto::FfiRequest& r) { deliver(disconnect_callback(r.disconnect().request_async_id())); };
  auto result = loop_.await<Outcome<proto::FfiEvent>>([&](auto done) {
    client_.request_async(disconnect_request(), loop_.executor(), [&completions, done](Outcome<proto::FfiEvent> e) {
      ++completions;
      done(std::move(e));
    });
  });
  ASSERT_TRUE(result.has_value()) << "the completion was lost";
  EXPECT_TRUE(*result) << result->error();
  EXPECT_TRUE(result->value().has_disconnect());
  // A repeated callback for the same request completes nothing a second time.
  deliver(disconnect_callback(result->value().disconnect().async_id()));
  loop_.run([] {});
  EXPECT_EQ(completions, 1);
  EXPECT_EQ(core_->answers_held(), 0u) << "every answer's handle is dropped";
}

TEST_F(FfiClientTest, FailedSendsCompleteOnceWithAnError) {
  struct Case {
    const char* name;
    std::function<std::string(const proto::FfiRequest&)> answer;
    const char* error_part;
  };
  const std::vector<Case> cases = {
      {"unparseable answer", [](const proto::FfiRequest&) { return std::string("\xff\xff\xff\xff", 4); }, "unreadable"},
      {"no answer at all", [](const proto::FfiRequest&) { return std::string(); }, "unexpected LiveKit answer"},
      {"answer to another request",
       [](const proto::FfiRequest&) {
         proto::FfiResponse response;
         response.mutable_connect()->set_async_id(1);
         return serialized(response);
       },
       "unexpected LiveKit answer"},
      {"answer with another async id",
       [](const proto::FfiRequest& r) { return disconnect_answer(r.disconnect().request_async_id() + 1000); },
       "another async id"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::uint64_t sent_id = 0;
    core_->answer = [&](const proto::FfiRequest& r) {
      sent_id = r.disconnect().request_async_id();
      return c.answer(r);
    };
    std::atomic<int> completions{0};
    auto result = loop_.await<Outcome<proto::FfiEvent>>([&](auto done) {
      client_.request_async(disconnect_request(), loop_.executor(), [&completions, done](Outcome<proto::FfiEvent> e) {
        ++completions;
        done(std::move(e));
      });
    });
    ASSERT_TRUE(result.has_value());
    EXPECT_FALSE(*result);
    EXPECT_NE(result->error().find(c.error_part), std::string::npos) << result->error();
    // The core's late callback finds nobody waiting.
    deliver(disconnect_callback(sent_id));
    loop_.run([] {});
    EXPECT_EQ(completions, 1);
  }
}

TEST_F(FfiClientTest, AnIncompleteRequestIsRefusedBeforeItIsSent) {
  int sent = 0;
  core_->during = [&](const proto::FfiRequest&) { ++sent; };
  proto::FfiRequest request;
  request.mutable_connect()->set_url("ws://127.0.0.1:7880");  // no token, no options
  auto answer = client_.request(request);
  EXPECT_FALSE(answer);
  EXPECT_NE(answer.error().find("incomplete LiveKit request connect"), std::string::npos) << answer.error();
  EXPECT_FALSE(client_.request(proto::FfiRequest()));
  EXPECT_EQ(sent, 0);
}

TEST_F(FfiClientTest, CompletionsRunOnTheLoopAndOutsideTheClientsLock) {
  core_->answer = [](const proto::FfiRequest& r) {
    if (r.has_clear_audio_buffer()) {
      proto::FfiResponse response;
      response.mutable_clear_audio_buffer();
      return serialized(response);
    }
    return disconnect_answer(r.disconnect().request_async_id());
  };
  std::thread::id loop_thread;
  loop_.run([&] { loop_thread = std::this_thread::get_id(); });
  std::uint64_t async_id = 0;
  core_->during = [&](const proto::FfiRequest& r) {
    if (r.has_disconnect()) async_id = r.disconnect().request_async_id();
  };
  auto result = loop_.await<bool>([&](auto done) {
    client_.request_async(disconnect_request(), loop_.executor(), [&, done](Outcome<proto::FfiEvent> e) {
      EXPECT_EQ(std::this_thread::get_id(), loop_thread);
      // Another request from inside a completion: it would deadlock under the client's lock.
      proto::FfiRequest again;
      again.mutable_clear_audio_buffer()->set_source_handle(1);
      done(e.ok() && client_.request(again).ok());
    });
    // The callback comes from a thread of the core's own.
    std::thread([&] { deliver(disconnect_callback(async_id)); }).join();
  });
  ASSERT_TRUE(result.has_value());
  EXPECT_TRUE(*result);
}

TEST_F(FfiClientTest, CancellingCompletesOnceAndALateAnswerReleasesWhatItOwns) {
  core_->answer = [](const proto::FfiRequest& r) {
    proto::FfiResponse response;
    response.mutable_connect()->set_async_id(r.connect().request_async_id());
    return serialized(response);
  };
  std::atomic<int> completions{0};
  std::uint64_t async_id = 0;
  auto result = loop_.await<Outcome<proto::FfiEvent>>([&](auto done) {
    proto::FfiRequest request;
    request.mutable_connect()->set_url("ws://127.0.0.1:1");
    request.mutable_connect()->set_token("t");
    request.mutable_connect()->mutable_options();
    async_id = client_.request_async(std::move(request), loop_.executor(), [&completions, done](auto e) {
      ++completions;
      done(std::move(e));
    });
    client_.cancel_async(async_id, "gave up");
    client_.cancel_async(async_id, "gave up twice");
  });
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->error(), "gave up");
  // The room the core connected after all is released, not leaked.
  proto::FfiEvent late;
  auto* connected = late.mutable_connect();
  connected->set_async_id(async_id);
  connected->mutable_result()->mutable_room()->mutable_handle()->set_id(77);
  connected->mutable_result()->mutable_room()->mutable_info()->set_name("r");
  connected->mutable_result()->mutable_local_participant()->mutable_handle()->set_id(78);
  auto* info = connected->mutable_result()->mutable_local_participant()->mutable_info();
  info->set_sid("s");
  info->set_name("n");
  info->set_identity("i");
  deliver(serialized(late));
  loop_.run([] {});
  EXPECT_EQ(completions, 1);
  const auto dropped = core_->dropped();
  EXPECT_NE(std::find(dropped.begin(), dropped.end(), 77u), dropped.end());
  EXPECT_NE(std::find(dropped.begin(), dropped.end(), 78u), dropped.end());
}

TEST_F(FfiClientTest, EventsForNobodyAreReleasedAndGarbageIsIgnored) {
  deliver(std::string("\x0a\xff\xff\xff\xff\x0f", 6));
  deliver(std::string());
  proto::FfiEvent event;
  auto* room_event = event.mutable_room_event();
  room_event->set_room_handle(5);
  auto* owned = room_event->mutable_participant_connected()->mutable_info();
  owned->mutable_handle()->set_id(91);
  auto* info = owned->mutable_info();
  info->set_sid("p");
  info->set_name("n");
  info->set_identity("who");
  info->set_state(proto::PARTICIPANT_STATE_ACTIVE);
  info->set_metadata("");
  info->set_kind(proto::PARTICIPANT_KIND_STANDARD);
  info->set_disconnect_reason(proto::UNKNOWN_REASON);
  info->set_joined_at(0);
  info->set_client_protocol(0);
  deliver(serialized(event));
  const auto dropped = core_->dropped();
  EXPECT_NE(std::find(dropped.begin(), dropped.end(), 91u), dropped.end());
}

TEST_F(FfiClientTest, StreamFramesBeforeRoutingArriveFirstAndInOrder) {
  auto frame_event = [](std::int16_t value, FfiHandleId buffer_handle, std::vector<std::int16_t>& storage) {
    storage.assign(4, value);
    proto::FfiEvent event;
    auto* stream = event.mutable_audio_stream_event();
    stream->set_stream_handle(3);
    auto* frame = stream->mutable_frame_received()->mutable_frame();
    frame->mutable_handle()->set_id(buffer_handle);
    frame->mutable_info()->set_data_ptr(reinterpret_cast<std::uintptr_t>(storage.data()));
    frame->mutable_info()->set_num_channels(2);
    frame->mutable_info()->set_sample_rate(48000);
    frame->mutable_info()->set_samples_per_channel(2);
    return serialized(event);
  };
  std::vector<std::int16_t> a, b, c;
  deliver(frame_event(1, 201, a));
  deliver(frame_event(2, 202, b));
  std::mutex mutex;
  std::vector<std::int16_t> seen;
  std::promise<void> three;
  client_.route_stream_items(3, loop_.executor(), [&](StreamItem item) {
    ASSERT_TRUE(item.has_value());
    EXPECT_EQ(item->channels(), 2);
    EXPECT_EQ(item->samples_per_channel(), 2);
    bool all_three = false;
    {
      std::lock_guard lock(mutex);
      seen.push_back(item->samples().front());
      all_three = seen.size() == 3;
    }
    // Outside the lock: once told, the test ends and its mutex goes with it.
    if (all_three) three.set_value();
  });
  deliver(frame_event(3, 203, c));
  ASSERT_EQ(three.get_future().wait_for(5s), std::future_status::ready);
  EXPECT_EQ(seen, (std::vector<std::int16_t>{1, 2, 3}));
  const auto dropped = core_->dropped();
  for (FfiHandleId id : {201u, 202u, 203u}) {
    EXPECT_NE(std::find(dropped.begin(), dropped.end(), id), dropped.end()) << "frame buffer " << id << " released";
  }
  client_.stop_routing(3);
}

}  // namespace
}  // namespace corvanta::voice
