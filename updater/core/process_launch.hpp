#pragma once
// Starting the client again as a process of its own.
#include <filesystem>

namespace corvanta::updater {

// Starts program in a new session with working_folder as its current folder and
// returns without waiting for it. Throws UpdateError when it cannot be started.
void start_detached(const std::filesystem::path& program, const std::filesystem::path& working_folder);

}  // namespace corvanta::updater
