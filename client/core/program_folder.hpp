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

// Where a bundled program folder keeps its data beside the executable: `program`'s
// `_internal` subfolder.
std::filesystem::path internal_data_folder(const std::filesystem::path& program);

// The folder the program's data (locales, sounds) lies in: internal_data_folder(program)
// where that exists, else `program` itself.
std::filesystem::path data_folder_of(const std::filesystem::path& program);

// data_folder_of(program_folder()); the working folder stands in for a program folder
// the system does not say. Every reader and writer of the program's data asks here, so
// that a sound pack installs where the engine looks.
std::filesystem::path program_data_folder();

}  // namespace corvanta
