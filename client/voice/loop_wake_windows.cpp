#include "client/voice/loop_wake.hpp"

#include <boost/asio/windows/object_handle.hpp>

#include <windows.h>

namespace corvanta::voice {

// A manual-reset event: it stays set until the loop clears it, as an eventfd stays
// readable until it is read.
struct LoopWake::Waitable {
  explicit Waitable(const LoopExecutor& executor) : object(executor) {}
  HANDLE event = nullptr;
  boost::asio::windows::object_handle object;
};

LoopWake::LoopWake(const LoopExecutor& executor) : waitable_(std::make_unique<Waitable>(executor)) {
  waitable_->event = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (waitable_->event != nullptr) waitable_->object.assign(waitable_->event);
}

LoopWake::~LoopWake() {
  boost::system::error_code ignored;
  waitable_->object.close(ignored);  // closes the event as well
}

bool LoopWake::valid() const { return waitable_->event != nullptr; }

bool LoopWake::signal() { return waitable_->event != nullptr && ::SetEvent(waitable_->event) != 0; }

void LoopWake::clear() {
  if (waitable_->event != nullptr) ::ResetEvent(waitable_->event);
}

void LoopWake::async_wait(std::function<void(const boost::system::error_code&)> handler) {
  waitable_->object.async_wait(std::move(handler));
}

void LoopWake::cancel() {
  boost::system::error_code ignored;
  waitable_->object.cancel(ignored);
}

LoopExecutor LoopWake::get_executor() const { return waitable_->object.get_executor(); }

}  // namespace corvanta::voice
