#pragma once
// Names of the files and folders a download writes, made from texts the network sent.
#include <filesystem>
#include <functional>
#include <set>
#include <string>

namespace orvane {

// Deletes every \ / : * ? | < > " (never a byte of a multi-byte character). Cleans the caller's
// text in place and returns it as well.
std::string& CleanFileName(std::string& text);

// The folder for an album under `root`: the cleaned album title, control characters, leading dots and
// blanks and trailing blanks dropped, cut to what the file system allows. A name left empty becomes
// "未命名专辑 " and the album id (so two such albums never share a folder), or "未命名专辑" without an
// id; the folder is always one level below `root` and never hidden.
std::filesystem::path AlbumFolder(const std::filesystem::path& root, std::string albumTitle, std::string albumId = {});

// AlbumFolder, or the folder that the same title was given before names kept every character (a
// character code page 936 lacks was dropped then) when only that one exists and its index names
// this album or none.
std::filesystem::path FindAlbumFolder(const std::filesystem::path& root, const std::string& albumTitle,
                                      const std::string& albumId);

// Picks file names for the tracks of one download.
class TrackFileNamer {
 public:
  using NameTaken = std::function<bool(const std::string& name)>;

  // The file name for a track: the cleaned title without leading dots and blanks and trailing blanks
  // (the track id, likewise, when that leaves nothing) and the extension,
  // cut at a character boundary before the extension to what the file system allows. A name this
  // namer gave before, or one that `taken` says belongs to something else, gets " (2)", " (3)" …
  // before the extension.
  std::filesystem::path Name(std::string title, const std::string& trackId, const std::string& extension,
                             const NameTaken& taken = {});
  // Counts `name` as given, so that no later track of this download gets it.
  void Reserve(const std::string& name) { given_.insert(name); }
  // Lets go of `name` once something else vouches for it (the album's index), so that a long album
  // does not keep every name twice.
  void Forget(const std::string& name) { given_.erase(name); }

 private:
  std::set<std::string> given_;
};

}  // namespace orvane
