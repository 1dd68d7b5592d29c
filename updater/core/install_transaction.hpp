#pragma once
// Installs a set of files into a folder so that the folder ends either wholly updated
// or exactly as it was. The new files are first written into a working folder inside
// the target (so on the same file system); each is then put in place by renames, the
// file it replaces moved aside into the working folder, and every step is noted. A
// failure puts every replaced file back, removes every added file and folder, and
// removes the working folder; a finished installation removes what was kept aside.
// What cannot go yet (on Windows a running program's file, the updater's own when it
// runs from the folder it updates: renamed aside, it cannot be removed) keeps the
// working folder, marked finished, and a later installation into the same folder
// removes it.
// Nothing is ever written through a link: the folders on a file's way are checked as
// it is put in place.
// Owned and used by one thread (the updater's worker).
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvanta::updater {

// Every working folder's name begins with this.
inline constexpr std::string_view WORKING_FOLDER_PREFIX = ".corvanta-update-";

// What a failed installation could not undo.
struct RollbackReport {
  bool complete = true;
  std::string first_failure;            // the first step that could not be undone
  std::filesystem::path kept_replaced;  // where replaced files still wait, when not complete
};

class InstallTransaction {
 public:
  // Creates root (with its missing parents, noted as added) and the working folder
  // `working_name` inside it. Throws UpdateError.
  InstallTransaction(std::filesystem::path root, const std::string& working_name);
  // Rolls back unless committed or rolled back already.
  ~InstallTransaction();
  InstallTransaction(const InstallTransaction&) = delete;
  InstallTransaction& operator=(const InstallTransaction&) = delete;

  // Where the new file for `parts` (folders, then the file name, below root) is to be
  // written; its folders are created.
  std::filesystem::path staged_path(const std::vector<std::string>& parts);

  // Puts the staged file for `parts` in place, moving the installed one aside.
  // Throws UpdateError; what was done until then is undone by roll_back().
  void put_in_place(const std::vector<std::string>& parts);

  // The installation is complete: what was kept aside goes. What cannot be removed is
  // told on standard error and left in the working folder, marked finished; the update
  // stands.
  void commit();

  // Removes the working folders that earlier installations into `root` marked
  // finished (nothing in them is needed any more), as far as they can go now. A folder
  // that a failed installation left, holding the files it could not put back, is
  // never touched.
  static void remove_finished_leftovers(const std::filesystem::path& root);

  // Undoes every step in reverse order and removes the working folder, unless a
  // replaced file could not be put back (it then stays in the working folder).
  RollbackReport roll_back();

 private:
  struct Step {
    enum class Kind { created_folder, moved_aside, placed };
    Kind kind;
    std::filesystem::path installed;
    std::filesystem::path kept;  // the aside or staged path
  };

  std::filesystem::path installed_path(const std::vector<std::string>& parts) const;
  static std::filesystem::path below(std::filesystem::path folder, const std::vector<std::string>& parts);
  void create_installed_folders(const std::vector<std::string>& parts);
  void undo(const Step& step, RollbackReport& report);
  // Removes a finished installation's working folder as far as it can go now.
  static void remove_finished(const std::filesystem::path& working);

  std::filesystem::path root_;
  std::filesystem::path working_;  // set once this transaction has created it
  std::filesystem::path staging_;
  std::filesystem::path replaced_;
  std::vector<Step> steps_;
  std::size_t root_steps_ = 0;  // the first steps, which made root and its parents
  bool finished_ = false;
};

}  // namespace corvanta::updater
