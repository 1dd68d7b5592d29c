#include "updater/core/install_gate.hpp"

namespace corvanta::updater {

bool InstallGate::begin_writing() {
  std::lock_guard guard(lock_);
  if (closing_) return false;
  writing_ = true;
  return true;
}

void InstallGate::finish_writing() {
  std::lock_guard guard(lock_);
  writing_ = false;
}

bool InstallGate::request_close() {
  std::lock_guard guard(lock_);
  if (writing_) return false;
  closing_ = true;
  return true;
}

bool InstallGate::shut_down() {
  std::lock_guard guard(lock_);
  closing_ = true;
  return writing_;
}

}  // namespace corvanta::updater
