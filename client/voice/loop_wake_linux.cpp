#include "client/voice/loop_wake.hpp"

#include <boost/asio/posix/stream_descriptor.hpp>

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

namespace corvanta::voice {

struct LoopWake::Waitable {
  explicit Waitable(const LoopExecutor& executor) : descriptor(executor) {}
  int fd = -1;
  boost::asio::posix::stream_descriptor descriptor;
};

LoopWake::LoopWake(const LoopExecutor& executor) : waitable_(std::make_unique<Waitable>(executor)) {
  waitable_->fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (waitable_->fd >= 0) waitable_->descriptor.assign(waitable_->fd);
}

LoopWake::~LoopWake() {
  boost::system::error_code ignored;
  waitable_->descriptor.close(ignored);  // closes the eventfd as well
}

bool LoopWake::valid() const { return waitable_->fd >= 0; }

bool LoopWake::signal() {
  const std::uint64_t one = 1;
  return waitable_->fd >= 0 && ::write(waitable_->fd, &one, sizeof(one)) >= 0;
}

void LoopWake::clear() {
  std::uint64_t count = 0;
  if (waitable_->fd >= 0 && ::read(waitable_->fd, &count, sizeof(count)) < 0) {
    // Nothing to read.
  }
}

void LoopWake::async_wait(std::function<void(const boost::system::error_code&)> handler) {
  waitable_->descriptor.async_wait(boost::asio::posix::descriptor_base::wait_read, std::move(handler));
}

void LoopWake::cancel() {
  boost::system::error_code ignored;
  waitable_->descriptor.cancel(ignored);
}

LoopExecutor LoopWake::get_executor() const { return waitable_->descriptor.get_executor(); }

}  // namespace corvanta::voice
