// Against the session's running speech-dispatcher: what the client's lines do to each
// other and to a screen reader speaking through the same server.
#include "client/platform/speech/speech_dispatcher_output.hpp"

#include <gtest/gtest.h>
#include <libspeechd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace corvanta {
namespace {

using namespace std::chrono_literals;

// What became of each message of one connection.
class EventBook {
 public:
  void record(SpeechEvent event, std::size_t id) {
    std::lock_guard lock(mutex_);
    events_[id].push_back(event);
    changed_.notify_all();
  }
  // Waits (as a safety net only) until the message has ended or was cancelled.
  std::vector<SpeechEvent> outcome(std::size_t id) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, 30s, [&] { return finished(id); });
    return events_[id];
  }
  bool wait_begun(std::size_t id) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 30s, [&] { return !events_[id].empty(); });
  }

 private:
  bool finished(std::size_t id) {
    for (SpeechEvent event : events_[id]) {
      if (event != SpeechEvent::begin) return true;
    }
    return false;
  }
  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<std::size_t, std::vector<SpeechEvent>> events_;
};

bool ended(const std::vector<SpeechEvent>& events) { return !events.empty() && events.back() == SpeechEvent::end; }
bool cancelled(const std::vector<SpeechEvent>& events) {
  return !events.empty() && events.back() == SpeechEvent::cancel;
}

// A screen reader on the same server: its own connection. The Linux screen reader
// speaks with the priority "message"; other speaking programs use "text".
EventBook* reader_book = nullptr;
void reader_event(std::size_t msg_id, std::size_t, SPDNotificationType type) {
  if (reader_book == nullptr) return;
  reader_book->record(type == SPD_EVENT_BEGIN ? SpeechEvent::begin
                      : type == SPD_EVENT_END ? SpeechEvent::end
                                              : SpeechEvent::cancel,
                      msg_id);
}

class ScreenReader {
 public:
  ScreenReader(EventBook& book, SPDPriority priority) : priority_(priority) {
    reader_book = &book;
    char* error = nullptr;
    handle_ = spd_open2("screen-reader", "main", nullptr, SPD_MODE_THREADED, nullptr, 0, &error);
    free(error);
    if (handle_ == nullptr) return;
    handle_->callback_begin = reader_event;
    handle_->callback_end = reader_event;
    handle_->callback_cancel = reader_event;
    spd_set_notification_on(handle_, SPD_BEGIN);
    spd_set_notification_on(handle_, SPD_END);
    spd_set_notification_on(handle_, SPD_CANCEL);
  }
  ~ScreenReader() {
    if (handle_ != nullptr) spd_close(handle_);
    reader_book = nullptr;
  }
  bool open() const { return handle_ != nullptr; }
  std::size_t say(const char* text) {
    int id = spd_say(handle_, priority_, text);
    return id > 0 ? static_cast<std::size_t>(id) : 0;
  }

 private:
  SPDPriority priority_;
  SPDConnection* handle_ = nullptr;
};

// Lines that earlier programs left queued in the session's server would delay these
// tests' lines; the session's server is ours, so its queue is emptied first.
// Afterwards it is emptied again, so the speakers fall silent for the next test.
class SpeechDispatcherOutputTest : public ::testing::Test {
 protected:
  void SetUp() override { cancel_all(); }
  void TearDown() override { cancel_all(); }

  static void cancel_all() {
    SPDConnection* handle = spd_open2("speech-test-setup", "main", nullptr, SPD_MODE_SINGLE, nullptr, 0, nullptr);
    if (handle != nullptr) {
      spd_cancel_all(handle);
      spd_close(handle);
    }
  }
};

const char* const long_line =
    "This line is long enough to be still going on when the next request arrives at the server.";

TEST_F(SpeechDispatcherOutputTest, QueuedLinesSurviveOtherProgramsSpeech) {
  for (SPDPriority priority : {SPD_MESSAGE, SPD_TEXT}) {
    SCOPED_TRACE(priority == SPD_MESSAGE ? "other speech of priority message" : "other speech of priority text");
    EventBook ours;
    EventBook theirs;
    SpeechDispatcherOutput output("corvanta-test", [&](SpeechEvent e, std::size_t id) { ours.record(e, id); });
    ASSERT_TRUE(output.connected()) << "speech-dispatcher is not running in this session";
    ScreenReader reader(theirs, priority);
    ASSERT_TRUE(reader.open());

    std::vector<std::size_t> lines = {output.speak_line("alpha", false), output.speak_line("bravo", false),
                                      output.speak_line("charlie", false)};
    // The screen reader reads twice while the client's lines wait.
    std::size_t read_one = reader.say("menu item one");
    std::size_t read_two = reader.say("menu item two");
    ASSERT_NE(read_one, 0U);
    ASSERT_NE(read_two, 0U);
    for (std::size_t id : lines) {
      ASSERT_NE(id, 0U);
      EXPECT_TRUE(ended(ours.outcome(id))) << "message " << id << " was not spoken to its end";
    }
    theirs.outcome(read_two);
  }
}

TEST_F(SpeechDispatcherOutputTest, AnInterruptingLineCutsOffOnlyTheClientsOwnSpeech) {
  EventBook ours;
  EventBook theirs;
  SpeechDispatcherOutput output("corvanta-test", [&](SpeechEvent e, std::size_t id) { ours.record(e, id); });
  ASSERT_TRUE(output.connected());
  ScreenReader reader(theirs, SPD_MESSAGE);
  ASSERT_TRUE(reader.open());

  // The client is talking and has a line queued.
  std::size_t talking = output.speak_line(long_line, false);
  std::size_t queued = output.speak_line("queued behind it", false);
  ASSERT_TRUE(ours.wait_begun(talking));
  // Then the screen reader reads something, and then the client interrupts itself.
  std::size_t reading = reader.say(long_line);
  ASSERT_NE(reading, 0U);
  std::size_t interrupting = output.speak_line("interrupting", true);
  ASSERT_NE(interrupting, 0U);

  EXPECT_TRUE(cancelled(ours.outcome(talking)));
  EXPECT_FALSE(ended(ours.outcome(queued)));
  EXPECT_TRUE(ended(ours.outcome(interrupting)));
  EXPECT_TRUE(ended(theirs.outcome(reading))) << "the screen reader's speech was cut off";
}

TEST_F(SpeechDispatcherOutputTest, AnInterruptingLineLetsTheScreenReaderFinish) {
  EventBook ours;
  EventBook theirs;
  SpeechDispatcherOutput output("corvanta-test", [&](SpeechEvent e, std::size_t id) { ours.record(e, id); });
  ASSERT_TRUE(output.connected());
  ScreenReader reader(theirs, SPD_MESSAGE);
  ASSERT_TRUE(reader.open());
  std::size_t reading = reader.say("The screen reader reads the focused row.");
  ASSERT_TRUE(theirs.wait_begun(reading));
  std::size_t interrupting = output.speak_line("interrupting", true);
  EXPECT_TRUE(ended(theirs.outcome(reading)));
  EXPECT_TRUE(ended(ours.outcome(interrupting)));
}

TEST_F(SpeechDispatcherOutputTest, StopEndsTheClientsSpeech) {
  EventBook ours;
  SpeechDispatcherOutput output("corvanta-test", [&](SpeechEvent e, std::size_t id) { ours.record(e, id); });
  ASSERT_TRUE(output.connected());
  std::size_t talking = output.speak_line(long_line, false);
  std::size_t queued = output.speak_line("never heard", false);
  ASSERT_TRUE(ours.wait_begun(talking));
  output.stop();
  EXPECT_TRUE(cancelled(ours.outcome(talking)));
  EXPECT_TRUE(cancelled(ours.outcome(queued)));
}

TEST_F(SpeechDispatcherOutputTest, AnUnreachableServerIsLoggedOnceAndSpeechGoesOnSilently) {
  const char* saved = std::getenv("SPEECHD_ADDRESS");
  std::string previous = saved != nullptr ? saved : "";
  setenv("SPEECHD_ADDRESS", "unix_socket:/nonexistent/corvanta/speechd.sock", 1);
  ::testing::internal::CaptureStderr();
  {
    SpeechDispatcherOutput output("corvanta-test");
    EXPECT_FALSE(output.connected());
    for (int i = 0; i < 5; ++i) {
      EXPECT_EQ(output.speak_line("nobody hears this", i % 2 == 0), 0U);
      output.stop();
    }
  }
  std::string written = ::testing::internal::GetCapturedStderr();
  if (saved != nullptr) {
    setenv("SPEECHD_ADDRESS", previous.c_str(), 1);
  } else {
    unsetenv("SPEECHD_ADDRESS");
  }
  std::size_t first = written.find("Speech output unavailable");
  ASSERT_NE(first, std::string::npos) << written;
  EXPECT_EQ(written.find("Speech output unavailable", first + 1), std::string::npos) << written;
  EXPECT_NE(written.find(" - corvanta - WARNING - "), std::string::npos) << written;
}

}  // namespace
}  // namespace corvanta
