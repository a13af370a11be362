#pragma once
// Where a download's album folders go. The windows save beside the program only while it runs from
// where it was built; an installed program (and the command line, when its current directory takes
// no files) saves in Orvane in the user's music folder, which both read from the same desktop file.
#include <filesystem>
#include <functional>
#include <string_view>

namespace orvane {

using FolderCheck = std::function<bool(const std::filesystem::path&)>;

// True when `folder` is an existing folder in which this process may create files.
bool IsWritableFolder(const std::filesystem::path& folder);

// The user's folders as the desktop names them. `configHome` empty: `home`/.config.
struct UserFolders {
  std::filesystem::path home;
  std::filesystem::path configHome;

  static UserFolders FromEnvironment();  // $HOME and $XDG_CONFIG_HOME
};

// XDG_MUSIC_DIR of the text of a user-dirs.dirs file ("$HOME/…" or an absolute path, quoted);
// empty when the text names none.
std::filesystem::path MusicFolderOfUserDirs(std::string_view text, const std::filesystem::path& home);

// The music folder named in user-dirs.dirs under the config folder, else `home`/Music; empty when no
// home folder is known.
std::filesystem::path UserMusicFolder(const UserFolders& folders);

// A folder named "bin" holds installed programs (/usr/bin, /usr/local/bin, ~/.local/bin, /opt/x/bin).
bool IsInstalledProgramFolder(const std::filesystem::path& folder);

// The folder under which album folders are made: `preferred` when `writable` says it takes files,
// otherwise "Orvane" in `musicFolder`, made when missing. With no music folder known (empty) the
// preferred folder stays, so a failed download names it. A fallback that cannot be made is still
// returned: the download then fails there and names it.
std::filesystem::path ChooseDownloadFolder(const std::filesystem::path& preferred,
                                           const std::filesystem::path& musicFolder,
                                           const FolderCheck& writable = IsWritableFolder);
// The same folder, made nowhere: for a run that only reads what is saved there (an update).
std::filesystem::path DownloadFolderChoice(const std::filesystem::path& preferred,
                                           const std::filesystem::path& musicFolder,
                                           const FolderCheck& writable = IsWritableFolder);

// The windows' folder: the program's own folder when the program is not installed and that folder
// takes files, else as ChooseDownloadFolder.
std::filesystem::path ProgramDownloadFolder(const std::filesystem::path& programFolder,
                                            const std::filesystem::path& musicFolder,
                                            const FolderCheck& writable = IsWritableFolder);

}  // namespace orvane
