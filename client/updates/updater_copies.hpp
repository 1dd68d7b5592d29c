#pragma once
// The temporary copies of the updater that earlier updates left behind.
//
// Before starting the updater the client copies it to "corvanta_updater_{pid}.exe" in
// the temporary folder ({pid}: the client that made the copy), and nothing removes that
// copy while it runs. At its next start the client removes the old ones: only files of
// exactly that name form, regular files (never a link or a folder) of this user, and
// never a copy that may still be in use: one a running program was started from (the
// updater that started this very client may not have ended yet), or one whose client
// still runs (it may be about to start it). On Windows the temporary folder is the
// user's own, and Windows itself refuses to remove a running program's file: such a
// copy is kept for a later start (updater_copies_windows.cpp).
// No wxWidgets here.
// Thread: stateless; callable from any thread. Touches the disk.

#include <filesystem>
#include <string_view>
#include <vector>

namespace corvanta::updates {

// True for "corvanta_updater_" + decimal digits + ".exe", nothing more or less.
bool is_updater_copy_name(std::string_view name);

// Removes the old copies in temp_folder; returns the ones it removed. Failures are
// logged and leave the file.
std::vector<std::filesystem::path> remove_old_updater_copies(const std::filesystem::path& temp_folder);

}  // namespace corvanta::updates
