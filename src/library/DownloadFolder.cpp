/*
 * Works out where album folders go. Home and config folders come from the environment, and the
 * music folder from XDG_MUSIC_DIR in user-dirs.dirs, else home/Music. A preferred folder is kept
 * when the check passes or no music folder is known; otherwise "Orvane" under the music folder is
 * chosen, which ChooseDownloadFolder also creates. ProgramDownloadFolder gives a folder named
 * "bin" the same treatment as one that fails the check.
 */
#include "library/DownloadFolder.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <system_error>

#include <unistd.h>

namespace orvane {

namespace fs = std::filesystem;

namespace {

fs::path AbsoluteFromEnvironment(const char* name) {
  const char* value = std::getenv(name);
  // An unset or relative value gives an empty path, which the callers read as a folder that is not
  // known.
  return value != nullptr && *value == '/' ? fs::path(value) : fs::path();
}

// A value as the shell reads it: within double quotes a backslash takes the next character as it is.
// Nullopt when the quotes are not closed.
std::optional<std::string> Unquote(std::string_view value) {
  // A value without an opening quote is returned as written, with no escapes undone; within quotes
  // `"a\"b"` yields a"b.
  if (value.empty() || value.front() != '"') return std::string(value);
  std::string text;
  for (std::size_t i = 1; i < value.size(); ++i) {
    if (value[i] == '"') return text;
    if (value[i] == '\\' && i + 1 < value.size()) ++i;
    text += value[i];
  }
  return std::nullopt;
}

std::string_view TrimSpacesTabsAndCarriageReturn(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

fs::path WithoutTrailingSlashes(std::string text) {
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

}  // namespace

bool IsWritableFolder(const fs::path& folder) {
  std::error_code error;
  return !folder.empty() && fs::is_directory(folder, error) && ::access(folder.c_str(), W_OK | X_OK) == 0;
}

UserFolders UserFolders::FromEnvironment() {
  return {AbsoluteFromEnvironment("HOME"), AbsoluteFromEnvironment("XDG_CONFIG_HOME")};
}

fs::path MusicFolderOfUserDirs(std::string_view text, const fs::path& home) {
  constexpr std::string_view kKey = "XDG_MUSIC_DIR=";
  fs::path music;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view line = TrimSpacesTabsAndCarriageReturn(text.substr(0, end));
    // A last line with no line feed is still read; after it the text is empty and the loop ends.
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (!line.starts_with(kKey)) continue;
    const std::optional<std::string> value = Unquote(line.substr(kKey.size()));
    if (!value) continue;
    // As in the shell, the last line that names the folder counts.
    if (value->starts_with("$HOME") && (value->size() == 5 || (*value)[5] == '/')) {
      // With no home known the line is ignored and any earlier result stays.
      if (!home.empty()) music = WithoutTrailingSlashes(home.string() + value->substr(5));
    } else if (value->starts_with('/')) {
      music = WithoutTrailingSlashes(*value);
    }
  }
  return music;
}

fs::path UserMusicFolder(const UserFolders& folders) {
  const fs::path config =
      folders.configHome.empty() ? (folders.home.empty() ? fs::path() : folders.home / ".config") : folders.configHome;
  if (!config.empty()) {
    std::ifstream file(config / "user-dirs.dirs", std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // A missing or unreadable file reads as empty text, which names no folder, so home/Music is
    // used instead.
    if (fs::path music = MusicFolderOfUserDirs(text, folders.home); !music.empty()) return music;
  }
  return folders.home.empty() ? fs::path() : folders.home / "Music";
}

bool IsInstalledProgramFolder(const fs::path& folder) {
  fs::path name = folder.filename();
  // For a path ending in a slash, filename() is empty, so the last real component is taken from
  // the parent.
  if (name.empty()) name = folder.parent_path().filename();  // "/usr/bin/"
  return name == "bin";
}

fs::path DownloadFolderChoice(const fs::path& preferred, const fs::path& musicFolder, const FolderCheck& writable) {
  // When no music folder is known the preferred folder is returned without calling the check.
  if (musicFolder.empty() || writable(preferred)) return preferred;
  return musicFolder / "Orvane";
}

fs::path ChooseDownloadFolder(const fs::path& preferred, const fs::path& musicFolder, const FolderCheck& writable) {
  const fs::path chosen = DownloadFolderChoice(preferred, musicFolder, writable);
  // Only the fallback is created; a preferred folder is never made here.
  if (chosen != preferred) {
    std::error_code ignored;  // a fallback that cannot be made fails in the download, which names it
    fs::create_directories(chosen, ignored);
  }
  return chosen;
}

fs::path ProgramDownloadFolder(const fs::path& programFolder, const fs::path& musicFolder,
                               const FolderCheck& writable) {
  if (!IsInstalledProgramFolder(programFolder)) return ChooseDownloadFolder(programFolder, musicFolder, writable);
  // For an installed program the check always fails, so the music folder's Orvane is chosen
  // whenever a music folder is known.
  return ChooseDownloadFolder(programFolder, musicFolder, [](const fs::path&) { return false; });
}

}  // namespace orvane
