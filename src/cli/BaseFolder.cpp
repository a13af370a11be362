/*
 * Checks and makes the folder that album folders go into. DirProblem judges a folder by its
 * nearest existing ancestor, so a folder not yet made can still be checked. MakeDir creates the
 * folder and runs DirProblem again on the result. DefaultBaseFolder lets ChooseDownloadFolder pick
 * between the current directory and the music folder, and notes on standard error the choice or
 * why neither can be used.
 */
#include "cli/BaseFolder.h"

#include <system_error>

#include "cli/Output.h"
#include "library/DownloadFolder.h"

namespace orvane::cli {
namespace {

namespace fs = std::filesystem;

std::string Quoted(const fs::path& path) { return "'" + path.string() + "'"; }

}  // namespace

std::string DirProblem(const std::string& folder) {
  // The nearest part of the path that is there decides: a missing tail is made later.
  std::error_code error;
  const fs::path wanted = fs::absolute(folder, error);
  if (error) return "cannot use the folder '" + folder + "': " + error.message();
  fs::path existing = wanted;
  fs::file_status status = fs::status(existing, error);
  // The walk goes up until something is found or the root is reached, where has_relative_path is
  // false; for /a/b/c with only /a present, /a decides.
  while (status.type() == fs::file_type::not_found && existing.has_relative_path()) {
    existing = existing.parent_path();
    status = fs::status(existing, error);
  }
  // When the folder itself is missing, the message speaks of making it and names the ancestor that
  // stood in the way.
  const bool missing = existing != wanted;
  const std::string prefix = missing ? "cannot make the folder '" + folder + "': " : std::string();
  const std::string shown = missing ? Quoted(existing) : "'" + folder + "'";
  switch (status.type()) {
    case fs::file_type::directory:
      return IsWritableFolder(existing) ? std::string() : prefix + "cannot write into the folder " + shown;
    // These types mean the status lookup failed, so error holds the reason.
    case fs::file_type::none:
    case fs::file_type::unknown: return prefix + "cannot reach " + shown + ": " + error.message();
    default: return prefix + shown + " is not a folder";
  }
}

std::optional<fs::path> MakeDir(const std::string& folder) {
  std::error_code error;
  const fs::path path = fs::absolute(folder, error);
  if (!error) fs::create_directories(path, error);
  if (error) {
    Note("cannot make the folder '" + folder + "': " + error.message());
    return std::nullopt;
  }
  // Changed since it was looked at, or made by another user.
  if (const std::string problem = DirProblem(folder); !problem.empty()) {
    Note(problem);
    return std::nullopt;
  }
  return path;
}

std::optional<fs::path> DefaultBaseFolder() {
  std::error_code error;
  const fs::path here = fs::current_path(error);
  // If current_path failed, an empty path is passed, so the choice does not rest on an unknown
  // directory.
  const fs::path base =
      ChooseDownloadFolder(error ? fs::path() : here, UserMusicFolder(UserFolders::FromEnvironment()));
  const std::string current = here.empty() ? "the current directory" : "the current directory " + Quoted(here);
  // base equal to here means the current directory was kept, and no fallback is left if it cannot
  // be written.
  if (base == here) {
    if (IsWritableFolder(base)) return base;
    Note("cannot write into " + current + ", and no music folder is known to go to instead");
    return std::nullopt;
  }
  if (!IsWritableFolder(base)) {
    Note("cannot write into " + current + " nor into " + Quoted(base));
    return std::nullopt;
  }
  Note(current + " takes no files; the albums go into " + Quoted(base));
  return base;
}

}  // namespace orvane::cli
