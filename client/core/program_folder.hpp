#pragma once
// The folder of the running program, where its locales, sounds, voice core and updater
// lie beside the executable wherever the program folder was put.
// Thread: callable from any thread.

#include <filesystem>

namespace corvanta {

// The running executable (links resolved, as the kernel reports it); empty when the
// system does not say.
std::filesystem::path program_executable();

// The executable's folder; empty when the system does not say.
std::filesystem::path program_folder();

// Where the program's data (locales, sounds) lies: the executable's folder, or its
// "_internal" subfolder when that exists.
std::filesystem::path program_data_folder();

}  // namespace corvanta
