#pragma once
// Everything decided about a package before anything is written: whether it may be
// installed at all (how many entries, how far they expand, whether their sizes add up,
// whether the disk can take them, whether every entry's data reads back with its
// checksum), and which entry becomes which file below the extraction folder.
// Pure reading; one thread (the updater's worker).
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "updater/core/zip_archive.hpp"
#include "updater/core/zip_layout.hpp"

namespace corvanta::updater {

struct PackageLimits {
  // The most entries a zip holds without its 64-bit extension; a release or a sound
  // pack holds a few thousand.
  std::size_t max_entries = 65535;
  // How far an entry, and the whole package, may expand: at most this many times its
  // compressed bytes plus the allowance. Deflate reaches about 1000:1 only on runs of
  // one byte; program files and sounds stay below 10:1, text below 20:1.
  std::uint64_t max_ratio = 100;
  std::uint64_t ratio_allowance = std::uint64_t{1} << 20;
  // Free space the update leaves on the disk beyond what its files take, plus one
  // sixteenth of their size for the file system's own bookkeeping.
  std::uint64_t free_space_reserve = std::uint64_t{16} << 20;
};

enum class EntryRole {
  folder,  // a folder entry: never written as such
  skip,    // not installed (its path leaves the folder, it is a link, or a later entry replaces it)
  install,
};

struct PlannedEntry {
  EntryRole role = EntryRole::skip;
  std::vector<std::string> parts;  // below the extraction folder, for `install`
  std::uint64_t size = 0;
  std::optional<unsigned> recorded_permissions;  // those the archive records
  std::optional<unsigned> kept_permissions;      // those of the installed file it replaces
};

struct PackagePlan {
  std::vector<PlannedEntry> entries;  // one per archive entry, in archive order
  // The name, inside the extraction folder, of the folder the installation works in;
  // no entry of the package uses it.
  std::string working_name;
  std::uint64_t install_bytes = 0;  // the sum of the sizes of the files to install
};

// The number of entries, the layout (entries sharing bytes, sizes that do not add up
// between the zip library and our own reading of the directory) and the expansion of
// each entry and of the whole. Throws UpdateError.
void check_package_bounds(const ZipArchive& archive, const ZipLayout& layout, const PackageLimits& limits);

// Which entry becomes which file, checked against what is installed: names the file
// system cannot hold, a file where a folder must go or a folder where a file must go,
// a file and a folder of the same name within the package. Throws UpdateError.
PackagePlan plan_package(const ZipArchive& archive, const std::string& prefix, const std::filesystem::path& root);

// Whether the disk that holds root (or, while root does not exist, its nearest
// existing parent) can take the planned files with the reserve. Throws UpdateError.
void check_free_space(const PackagePlan& plan, const std::filesystem::path& root, const PackageLimits& limits);

// Reads every entry's data to its end, so that a damaged entry or a checksum that does
// not match fails now, before anything is written. Throws UpdateError.
void verify_package_data(const ZipArchive& archive, const PackagePlan& plan);

// A name shortened for a message: a name of thousands of characters would fill the box.
std::string shown_name(const std::string& name);

}  // namespace corvanta::updater
