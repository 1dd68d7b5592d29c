#include "updater/core/install_transaction.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <exception>

#include "updater/core/system_files.hpp"
#include "updater/core/update_error.hpp"

namespace corvanta::updater {
namespace {

namespace fs = std::filesystem;
using system_files::EntryKind;

void tell(const std::string& text) { std::fprintf(stderr, "%s\n", text.c_str()); }

// Inside a working folder: the staged files, the replaced ones, and the mark of an
// installation that finished.
constexpr const char* STAGING_NAME = "new";
constexpr const char* REPLACED_NAME = "replaced";
constexpr const char* FINISHED_MARK = "finished";

// Removes a folder and everything in it, never following a link; true when all went.
bool remove_tree(const fs::path& folder) {
  bool all = true;
  std::error_code ec;
  std::vector<fs::path> children;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) children.push_back(it->path());
  if (ec) {
    tell("Cannot list " + system_files::to_utf8(folder) + ": " + ec.message());
    return false;
  }
  for (const auto& child : children) {
    std::string why;
    if (system_files::kind_of(child) == EntryKind::folder) {
      all = remove_tree(child) && all;
    } else if (!system_files::remove_file(child, why)) {
      tell("Cannot remove " + system_files::to_utf8(child) + ": " + why);
      all = false;
    }
  }
  std::string why;
  if (!system_files::remove_empty_folder(folder, why)) {
    tell("Cannot remove " + system_files::to_utf8(folder) + ": " + why);
    return false;
  }
  return all;
}

}  // namespace

InstallTransaction::InstallTransaction(fs::path root, const std::string& working_name) : root_(fs::absolute(root)) {
  try {
    std::vector<fs::path> missing;
    for (fs::path at = root_; at.has_relative_path() && system_files::kind_of(at) == EntryKind::missing;
         at = at.parent_path()) {
      missing.push_back(at);
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
      system_files::ensure_folder(*it);
      steps_.push_back({Step::Kind::created_folder, *it, {}});
    }
    root_steps_ = steps_.size();
    const fs::path working = root_ / system_files::from_utf8(working_name);
    if (system_files::kind_of(working) != EntryKind::missing)
      throw_system_error("Cannot create folder", working, EEXIST);
    system_files::ensure_folder(working);
    working_ = working;
    staging_ = working_ / STAGING_NAME;
    replaced_ = working_ / REPLACED_NAME;
    system_files::ensure_folder(staging_);
    system_files::ensure_folder(replaced_);
  } catch (...) {
    roll_back();
    throw;
  }
}

InstallTransaction::~InstallTransaction() {
  if (finished_) return;
  try {
    roll_back();
  } catch (...) {
    // Nothing more can be done; what remains is in the working folder.
  }
}

fs::path InstallTransaction::below(fs::path folder, const std::vector<std::string>& parts) {
  for (const auto& part : parts) folder /= system_files::from_utf8(part);
  return folder;
}

fs::path InstallTransaction::installed_path(const std::vector<std::string>& parts) const { return below(root_, parts); }

fs::path InstallTransaction::staged_path(const std::vector<std::string>& parts) {
  fs::path at = staging_;
  for (std::size_t k = 0; k + 1 < parts.size(); ++k) {
    at /= system_files::from_utf8(parts[k]);
    system_files::ensure_folder(at);
  }
  return at / system_files::from_utf8(parts.back());
}

void InstallTransaction::create_installed_folders(const std::vector<std::string>& parts) {
  fs::path at = root_;
  for (std::size_t k = 0; k + 1 < parts.size(); ++k) {
    at /= system_files::from_utf8(parts[k]);
    switch (system_files::kind_of(at)) {
      case EntryKind::folder:
        continue;
      case EntryKind::missing:
        system_files::ensure_folder(at);
        steps_.push_back({Step::Kind::created_folder, at, {}});
        continue;
      case EntryKind::link:
        throw UpdateError("Cannot install into " + system_files::to_utf8(at) + ": it is a symbolic link");
      case EntryKind::file:
      case EntryKind::other:
        throw_system_error("Cannot create folder", at, ENOTDIR);
    }
  }
}

void InstallTransaction::put_in_place(const std::vector<std::string>& parts) {
  create_installed_folders(parts);
  const fs::path installed = installed_path(parts);
  const fs::path staged = below(staging_, parts);
  switch (system_files::kind_of(installed)) {
    case EntryKind::folder:
      throw_system_error("Cannot replace", installed, EISDIR);
    case EntryKind::missing:
      break;
    case EntryKind::file:
    case EntryKind::link:  // the link itself goes aside, never what it points to
    case EntryKind::other: {
      fs::path aside = replaced_;
      for (std::size_t k = 0; k + 1 < parts.size(); ++k) {
        aside /= system_files::from_utf8(parts[k]);
        system_files::ensure_folder(aside);
      }
      aside /= system_files::from_utf8(parts.back());
      system_files::move_entry(installed, aside);
      steps_.push_back({Step::Kind::moved_aside, installed, aside});
      break;
    }
  }
  system_files::move_entry(staged, installed);
  steps_.push_back({Step::Kind::placed, installed, staged});
}

void InstallTransaction::commit() {
  finished_ = true;
  steps_.clear();
  if (working_.empty()) return;
  // Marked first: if a file cannot go, the folder is known as one nothing needs.
  try {
    system_files::NewFile mark(working_ / FINISHED_MARK, std::nullopt, std::nullopt);
    mark.finish();
  } catch (const std::exception& error) {
    tell(error.what());
  }
  remove_finished(working_);
}

namespace {

// A working folder that a finished installation left: the mark and nothing but its
// own two folders (folders, not links to one).
bool is_finished_leftover(const fs::path& folder) {
  if (system_files::kind_of(folder) != EntryKind::folder ||
      system_files::kind_of(folder / FINISHED_MARK) != EntryKind::file) {
    return false;
  }
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path name = it->path().filename();
    if (name == FINISHED_MARK) continue;
    if ((name != STAGING_NAME && name != REPLACED_NAME) || system_files::kind_of(it->path()) != EntryKind::folder) {
      return false;
    }
  }
  return !ec;
}

}  // namespace

void InstallTransaction::remove_finished(const fs::path& working) {
  // The mark goes last, so that what stays is still known as finished.
  bool all = true;
  for (const char* name : {STAGING_NAME, REPLACED_NAME}) {
    if (system_files::kind_of(working / name) == EntryKind::folder) all = remove_tree(working / name) && all;
  }
  if (all) remove_tree(working);
}

void InstallTransaction::remove_finished_leftovers(const fs::path& root) {
  if (system_files::kind_of(root) != EntryKind::folder) return;
  std::vector<fs::path> leftovers;
  std::error_code ec;
  for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    if (system_files::to_utf8(it->path().filename()).starts_with(WORKING_FOLDER_PREFIX) &&
        is_finished_leftover(it->path())) {
      leftovers.push_back(it->path());
    }
  }
  for (const auto& folder : leftovers) remove_finished(folder);
}

void InstallTransaction::undo(const Step& step, RollbackReport& report) {
  const auto failed = [&report](const std::string& text) {
    tell(text);
    if (report.complete) report.first_failure = text;
    report.complete = false;
  };
  std::string why;
  switch (step.kind) {
    case Step::Kind::placed:
      try {
        system_files::move_entry(step.installed, step.kept);
      } catch (const std::exception&) {
        if (!system_files::remove_file(step.installed, why)) {
          failed("Cannot remove " + system_files::to_utf8(step.installed) + ": " + why);
        }
      }
      return;
    case Step::Kind::moved_aside:
      try {
        system_files::move_entry(step.kept, step.installed);
      } catch (const std::exception& error) {
        failed(error.what());
      }
      return;
    case Step::Kind::created_folder:
      if (!system_files::remove_empty_folder(step.installed, why)) {
        failed("Cannot remove " + system_files::to_utf8(step.installed) + ": " + why);
      }
      return;
  }
}

RollbackReport InstallTransaction::roll_back() {
  finished_ = true;
  RollbackReport report;
  // The folders made for root itself hold the working folder: they go after it.
  const std::size_t root_steps = std::min(root_steps_, steps_.size());
  for (std::size_t k = steps_.size(); k-- > root_steps;) undo(steps_[k], report);
  if (report.complete) {
    if (!working_.empty()) remove_tree(working_);
    for (std::size_t k = root_steps; k-- > 0;) undo(steps_[k], report);
  } else {
    report.kept_replaced = replaced_;
  }
  steps_.clear();
  return report;
}

}  // namespace corvanta::updater
