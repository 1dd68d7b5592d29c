#include "updater/core/package_plan.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <limits>
#include <map>
#include <set>

#include "updater/core/archive_paths.hpp"
#include "updater/core/install_transaction.hpp"
#include "updater/core/system_files.hpp"
#include "updater/core/update_error.hpp"

namespace corvanta::updater {
namespace {

namespace fs = std::filesystem;
using system_files::EntryKind;

constexpr std::uint64_t BLOCK = 4096;
constexpr std::size_t SHOWN_HEAD = 60;
constexpr std::size_t SHOWN_TAIL = 20;

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

std::uint64_t saturating_multiply(std::uint64_t a, std::uint64_t b) {
  if (a != 0 && b > std::numeric_limits<std::uint64_t>::max() / a) return std::numeric_limits<std::uint64_t>::max();
  return a * b;
}

std::uint64_t expansion_bound(std::uint64_t compressed, const PackageLimits& limits) {
  return saturating_add(saturating_multiply(compressed, limits.max_ratio), limits.ratio_allowance);
}

std::string mebibytes(std::uint64_t bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", static_cast<double>(bytes) / (1024.0 * 1024.0));
  return text;
}

void skipped(const std::string& name, const char* why) {
  std::fprintf(stderr, "Skipped entry %s: %s\n", name.c_str(), why);
}

std::string joined(const std::vector<std::string>& parts) {
  std::string key;
  for (const auto& part : parts) key += (key.empty() ? "" : "/") + part;
  return key;
}

// The folder of `path` that exists, climbing from path itself.
fs::path nearest_existing(const fs::path& path) {
  fs::path at = fs::absolute(path);
  while (at.has_relative_path() && system_files::kind_of(at) == EntryKind::missing) at = at.parent_path();
  return at;
}

class Planner {
 public:
  Planner(const ZipArchive& archive, const std::string& prefix, const fs::path& root)
      : archive_(archive),
        prefix_(prefix),
        root_(root),
        existing_(nearest_existing(root)),
        limits_(system_files::name_limits(existing_)) {}

  PackagePlan plan() {
    PackagePlan plan;
    plan.entries.resize(archive_.size());
    for (std::size_t i = 0; i < archive_.size(); ++i) plan.entries[i] = classify(i);
    drop_replaced_duplicates(plan);
    refuse_file_and_folder_of_one_name(plan);
    plan.working_name = working_name(plan);
    for (std::size_t i = 0; i < plan.entries.size(); ++i) {
      PlannedEntry& entry = plan.entries[i];
      if (entry.role != EntryRole::install) continue;
      check_name_lengths(archive_.names()[i], entry.parts, plan.working_name);
      compare_with_installed(archive_.names()[i], entry);
      if (entry.role == EntryRole::install) plan.install_bytes = saturating_add(plan.install_bytes, entry.size);
    }
    return plan;
  }

 private:
  PlannedEntry classify(std::size_t index) const {
    const std::string& name = archive_.names()[index];
    PlannedEntry entry;
    if (name.ends_with('/')) {
      entry.role = EntryRole::folder;
      return entry;
    }
    const auto parts = contained_path_parts(strip_root_prefix(name, prefix_));
    // Entries that would land outside the extraction folder are left out; the rest of
    // the package still installs.
    if (!parts) {
      skipped(name, "its path leaves the extraction folder");
      return entry;
    }
    if (!std::ranges::all_of(*parts, system_files::is_plain_name)) {
      skipped(name, "its path is not a plain file name on this system");
      return entry;
    }
    if (archive_.is_symlink(index)) {
      skipped(name, "it is a symbolic link");
      return entry;
    }
    entry.role = EntryRole::install;
    entry.parts = *parts;
    entry.size = archive_.facts(index).size;
    if (const auto recorded = archive_.unix_permissions(index)) entry.recorded_permissions = *recorded;
    return entry;
  }

  // Two entries for one file: the later one is installed, as if written over the first.
  void drop_replaced_duplicates(PackagePlan& plan) const {
    std::map<std::string, std::size_t> last;
    for (std::size_t i = 0; i < plan.entries.size(); ++i) {
      if (plan.entries[i].role != EntryRole::install) continue;
      const auto [at, fresh] = last.try_emplace(joined(plan.entries[i].parts), i);
      if (fresh) continue;
      plan.entries[at->second].role = EntryRole::skip;
      skipped(archive_.names()[at->second], "a later entry of the same name replaces it");
      at->second = i;
    }
  }

  void refuse_file_and_folder_of_one_name(const PackagePlan& plan) const {
    std::set<std::string> folders;
    for (const auto& entry : plan.entries) {
      if (entry.role != EntryRole::install) continue;
      std::vector<std::string> parents(entry.parts.begin(), entry.parts.end() - 1);
      while (!parents.empty()) {
        folders.insert(joined(parents));
        parents.pop_back();
      }
    }
    for (const auto& entry : plan.entries) {
      if (entry.role == EntryRole::install && folders.contains(joined(entry.parts))) {
        throw UpdateError("The package holds both a file and a folder named " + shown_name(joined(entry.parts)));
      }
    }
  }

  std::string working_name(const PackagePlan& plan) const {
    std::set<std::string> taken;
    for (const auto& entry : plan.entries) {
      if (entry.role == EntryRole::install) taken.insert(entry.parts.front());
    }
    const std::string base = std::string(WORKING_FOLDER_PREFIX) + std::to_string(::getpid());
    for (int n = 0;; ++n) {
      const std::string name = n == 0 ? base : base + "-" + std::to_string(n);
      if (!taken.contains(name) && system_files::kind_of(root_ / name) == EntryKind::missing) return name;
    }
  }

  // The longest path a file takes is its place in the working folder.
  void check_name_lengths(const std::string& name, const std::vector<std::string>& parts,
                          const std::string& working) const {
    fs::path longest = fs::absolute(root_) / working / "replaced";
    for (const auto& part : parts) {
      const fs::path piece = system_files::from_utf8(part);
      if (system_files::native_length(piece) > limits_.name) too_long(name);
      longest /= piece;
    }
    if (system_files::native_length(longest) >= limits_.path) too_long(name);
  }

  [[noreturn]] static void too_long(const std::string& name) {
    throw UpdateError("Cannot install " + shown_name(name) + ": File name too long");
  }

  // A folder of the package where the installation has a file, or the other way
  // round, cannot be installed; a link on the way is never followed.
  void compare_with_installed(const std::string& name, PlannedEntry& entry) const {
    fs::path at = root_;
    for (std::size_t k = 0; k + 1 < entry.parts.size(); ++k) {
      at /= system_files::from_utf8(entry.parts[k]);
      switch (system_files::kind_of(at)) {
        case EntryKind::missing:
          return;
        case EntryKind::folder:
          continue;
        case EntryKind::link:
          entry.role = EntryRole::skip;
          skipped(name, "a symbolic link lies on its path");
          return;
        case EntryKind::file:
        case EntryKind::other:
          throw_system_error("Cannot create folder", at, ENOTDIR);
      }
    }
    at /= system_files::from_utf8(entry.parts.back());
    switch (system_files::kind_of(at)) {
      case EntryKind::folder:
        throw_system_error("Cannot replace", at, EISDIR);
      case EntryKind::file:
        entry.kept_permissions = system_files::permissions_of(at);
        return;
      case EntryKind::missing:
      case EntryKind::link:  // the link itself is replaced, never what it points to
      case EntryKind::other:
        return;
    }
  }

  const ZipArchive& archive_;
  const std::string& prefix_;
  const fs::path root_;
  const fs::path existing_;
  const system_files::NameLimits limits_;
};

}  // namespace

void check_package_bounds(const ZipArchive& archive, const ZipLayout& layout, const PackageLimits& limits) {
  if (archive.size() > limits.max_entries) {
    throw UpdateError("The package holds " + std::to_string(archive.size()) + " entries; a package holds at most " +
                      std::to_string(limits.max_entries));
  }
  if (layout.entries.size() != archive.size()) {
    throw UpdateError("The package is damaged: its directory lists " + std::to_string(layout.entries.size()) +
                      " entries, but " + std::to_string(archive.size()) + " can be read");
  }
  std::uint64_t total = 0;
  for (std::size_t i = 0; i < archive.size(); ++i) {
    const auto facts = archive.facts(i);
    const ZipEntrySpan& span = layout.entries[i];
    if (facts.compressed_size != span.compressed_size || facts.size != span.size) {
      throw UpdateError("The package is damaged: the sizes of " + shown_name(archive.names()[i]) + " do not add up");
    }
    if (facts.size > expansion_bound(facts.compressed_size, limits)) {
      throw UpdateError("The package is not a real one: " + shown_name(archive.names()[i]) + " would expand from " +
                        std::to_string(facts.compressed_size) + " to " + std::to_string(facts.size) + " bytes");
    }
    total = saturating_add(total, facts.size);
  }
  if (total > expansion_bound(layout.file_size, limits)) {
    throw UpdateError("The package is not a real one: its " + std::to_string(layout.file_size) +
                      " bytes would expand to " + std::to_string(total) + " bytes");
  }
}

PackagePlan plan_package(const ZipArchive& archive, const std::string& prefix, const fs::path& root) {
  return Planner(archive, prefix, root).plan();
}

void check_free_space(const PackagePlan& plan, const fs::path& root, const PackageLimits& limits) {
  std::uint64_t needed = 0;
  for (const auto& entry : plan.entries) {
    if (entry.role != EntryRole::install) continue;
    // Whole blocks, and one more for the file's own bookkeeping.
    needed =
        saturating_add(needed, saturating_add(entry.size / BLOCK * BLOCK + (entry.size % BLOCK ? BLOCK : 0), BLOCK));
  }
  needed = saturating_add(needed, saturating_add(limits.free_space_reserve, plan.install_bytes / 16));
  const fs::path disk = nearest_existing(root);
  const std::uint64_t available = system_files::available_bytes(disk);
  if (available < needed) {
    throw UpdateError("Not enough free space: the update needs " + mebibytes(needed) + " MiB on the disk that holds " +
                      system_files::to_utf8(disk) + ", and " + mebibytes(available) + " MiB are free");
  }
}

void verify_package_data(const ZipArchive& archive, const PackagePlan& plan) {
  for (std::size_t i = 0; i < archive.size(); ++i) {
    if (plan.entries[i].role == EntryRole::folder) continue;
    archive.read(i, [](const char*, std::size_t) {});
  }
}

std::string shown_name(const std::string& name) {
  if (name.size() <= SHOWN_HEAD + SHOWN_TAIL + 3) return name;
  // Cut at character boundaries: a UTF-8 sequence's later bytes are 10xxxxxx.
  std::size_t head = SHOWN_HEAD;
  while (head > 0 && (static_cast<unsigned char>(name[head]) & 0xC0) == 0x80) --head;
  std::size_t tail = name.size() - SHOWN_TAIL;
  while (tail < name.size() && (static_cast<unsigned char>(name[tail]) & 0xC0) == 0x80) ++tail;
  return name.substr(0, head) + "..." + name.substr(tail);
}

}  // namespace corvanta::updater
