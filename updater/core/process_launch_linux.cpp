#include "updater/core/process_launch.hpp"

#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <string>

#include "updater/core/update_error.hpp"

extern char** environ;

namespace corvanta::updater {
namespace {

class SpawnActions {
 public:
  SpawnActions() { posix_spawn_file_actions_init(&actions_); }
  ~SpawnActions() { posix_spawn_file_actions_destroy(&actions_); }
  SpawnActions(const SpawnActions&) = delete;
  SpawnActions& operator=(const SpawnActions&) = delete;
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

class SpawnAttributes {
 public:
  SpawnAttributes() { posix_spawnattr_init(&attributes_); }
  ~SpawnAttributes() { posix_spawnattr_destroy(&attributes_); }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;
  posix_spawnattr_t* get() { return &attributes_; }

 private:
  posix_spawnattr_t attributes_;
};

}  // namespace

void start_detached(const std::filesystem::path& program, const std::filesystem::path& working_folder) {
  SpawnActions actions;
  if (int err = posix_spawn_file_actions_addchdir_np(actions.get(), working_folder.c_str()); err != 0) {
    throw_system_error("Cannot start", program, err);
  }
  // Descriptors of this process (the display connection, the audio device) stay here.
  posix_spawn_file_actions_addclosefrom_np(actions.get(), 3);

  SpawnAttributes attributes;
  sigset_t none;
  sigset_t all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(attributes.get(), &none);
  posix_spawnattr_setsigdefault(attributes.get(), &all);
  // A session of its own: the client outlives the updater and its terminal.
  posix_spawnattr_setflags(attributes.get(), POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  // The program's own path must not depend on the folder it starts in.
  std::error_code ec;
  std::string path = std::filesystem::absolute(program, ec).string();
  if (ec) throw_system_error("Cannot start", program, ec.value());
  char* argv[] = {path.data(), nullptr};
  pid_t child = 0;
  if (int err = posix_spawn(&child, path.c_str(), actions.get(), attributes.get(), argv, environ); err != 0) {
    throw_system_error("Cannot start", program, err);
  }
}

}  // namespace corvanta::updater
