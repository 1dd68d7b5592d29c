#include "client/audio/sound_server/sound_server_connection_linux.hpp"

namespace corvanta::audio {
namespace {

struct Waiting {
  pa_threaded_mainloop* loop;
  bool timed_out = false;
};

void timed_out(pa_mainloop_api*, pa_time_event*, const timeval*, void* user) {
  auto& waiting = *static_cast<Waiting*>(user);
  waiting.timed_out = true;
  pa_threaded_mainloop_signal(waiting.loop, 0);
}

}  // namespace

template <typename Done>
bool SoundServerConnection::wait(Done done) {
  pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop_);
  Waiting waiting{loop_};
  timeval due{};
  pa_timeval_add(pa_gettimeofday(&due),
                 static_cast<pa_usec_t>(std::chrono::duration_cast<std::chrono::microseconds>(OPEN_LIMIT).count()));
  pa_time_event* timer = api->time_new(api, &due, &timed_out, &waiting);
  bool over = done();
  while (!over && !waiting.timed_out) {
    pa_threaded_mainloop_wait(loop_);
    over = done();
  }
  api->time_free(timer);
  return over;
}

std::string SoundServerConnection::open(const char* thread_name) {
  loop_ = pa_threaded_mainloop_new();
  if (loop_ == nullptr) return "no main loop";
  if (thread_name != nullptr) pa_threaded_mainloop_set_name(loop_, thread_name);
  context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "Corvanta");
  if (context_ == nullptr) return "no context";
  pa_context_set_state_callback(
      context_, [](pa_context*, void* loop) { signal(static_cast<pa_threaded_mainloop*>(loop)); }, loop_);
  if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) return error();
  Locked locked(*this);
  if (pa_threaded_mainloop_start(loop_) < 0) return "the main loop does not start";
  const bool over = wait([this] {
    return pa_context_get_state(context_) == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(pa_context_get_state(context_));
  });
  if (pa_context_get_state(context_) == PA_CONTEXT_READY) return "";
  return over ? error() : "the sound server does not answer";
}

std::string SoundServerConnection::wait_until_ready(pa_stream* stream) {
  pa_stream_set_state_callback(
      stream, [](pa_stream*, void* loop) { signal(static_cast<pa_threaded_mainloop*>(loop)); }, loop_);
  const bool over = wait([stream] {
    return pa_stream_get_state(stream) == PA_STREAM_READY || !PA_STREAM_IS_GOOD(pa_stream_get_state(stream));
  });
  if (pa_stream_get_state(stream) == PA_STREAM_READY) return "";
  return over ? error() : "the sound server does not start the stream";
}

void SoundServerConnection::close(pa_stream*& stream) {
  if (loop_ == nullptr || stream == nullptr) return close();
  {
    Locked locked(*this);
    pa_stream_set_read_callback(stream, nullptr, nullptr);
    pa_stream_set_write_callback(stream, nullptr, nullptr);
    pa_stream_set_state_callback(stream, nullptr, nullptr);
    pa_stream_disconnect(stream);
    pa_stream_unref(stream);
    stream = nullptr;
  }
  close();
}

void SoundServerConnection::close() {
  if (loop_ == nullptr) return;
  {
    Locked locked(*this);
    if (context_ != nullptr) {
      pa_context_set_state_callback(context_, nullptr, nullptr);
      pa_context_disconnect(context_);
      pa_context_unref(context_);
      context_ = nullptr;
    }
  }
  pa_threaded_mainloop_stop(loop_);
  pa_threaded_mainloop_free(loop_);
  loop_ = nullptr;
}

}  // namespace corvanta::audio
