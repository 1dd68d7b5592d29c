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

}  // namespace corvanta::updater
