#pragma once
// What the program saved in one album folder: a small JSON file beside the tracks that tells which
// album the folder holds and which track each file holds, so that a later download never gives one
// track's name to another and an update knows what to ask for. It is only a help: a missing,
// unreadable or foreign index reads as empty and is written anew.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace orvane {

enum class AudioQuality { High, Normal };

struct IndexedFile {
  std::string trackId;  // GBK, as the track list shows it
  AudioQuality quality = AudioQuality::High;
  std::uintmax_t size = 0;  // bytes of the file as saved
};

// The album whose tracks a folder holds. Indexes written before albums were named have none.
struct IndexedAlbum {
  std::string id;     // ASCII digits
  std::string title;  // GBK, as the download that named it saw it; may be empty
  bool operator==(const IndexedAlbum&) const = default;
};

enum class IndexState {
  Missing,     // no index file
  Unreadable,  // a file that is no index of this program's version (damaged, foreign, a link)
  Read,
};

// How a file holds a track wanted in some quality.
enum class Holding {
  None,    // not at all, or no longer as recorded (another size, gone)
  Same,    // in the quality wanted
  Higher,  // in high quality where normal is wanted: never replaced by less
};

class AlbumIndex {
 public:
  static constexpr std::string_view kFileName = ".orvane-index.json";
  static constexpr int kVersion = 1;

  // The index in `albumFolder`; empty when there is none, or when it cannot be read, is not this
  // program's or is of another version (`state` tells which). It is never read through a symbolic
  // link. Entries whose name is not a track file name (IsTrackFileName) are left out.
  static AlbumIndex Load(const std::filesystem::path& albumFolder, IndexState* state = nullptr);

  // Writes the index into `albumFolder` (a temporary file renamed over it); false when it could not.
  bool Save(const std::filesystem::path& albumFolder) const;

  // One line of a journal: what `fileName` holds, as Record would take it.
  static std::string JournalLine(const std::string& fileName, const IndexedFile& file);
  // One line of a journal that names the album, as NameAlbum would.
  static std::string JournalLine(const IndexedAlbum& album);
  // Records what the whole lines of a journal say, in order; a line that does not read is skipped.
  // Returns the bytes used: up to the end of the last whole line.
  std::size_t ApplyJournal(std::string_view text);

  // One path component that this program could have saved: a name ending in ".m4a" or ".mp3", of at
  // most 255 bytes, without "/", zero or control characters. Nothing else is ever recorded or read,
  // so a name from the index can neither leave the folder nor name the index or a temporary file.
  static bool IsTrackFileName(std::string_view name);

  // The file name recorded for the track with this extension ("X.m4a" for ".m4a"); the first in name
  // order when there are several.
  std::optional<std::string> FileOf(std::string_view trackId, std::string_view extension) const;
  // What `fileName` holds; nullptr when the index does not name it.
  const IndexedFile* Find(std::string_view fileName) const;
  // Records what `fileName` holds, replacing what it held before. False (nothing recorded) for a
  // name that is not a track file name.
  bool Record(const std::string& fileName, IndexedFile file);

  const std::map<std::string, IndexedFile, std::less<>>& Files() const { return files_; }

  // How `fileName` in `albumFolder` holds track `trackId` wanted in `quality`: the index says it holds
  // that track, and the file is still a plain file of the size recorded.
  Holding Holds(const std::filesystem::path& albumFolder, std::string_view fileName, std::string_view trackId,
                AudioQuality quality) const;

  const std::optional<IndexedAlbum>& Album() const { return album_; }
  // False (nothing named) for an id that is not ASCII digits.
  bool NameAlbum(IndexedAlbum album);

 private:
  std::map<std::string, IndexedFile, std::less<>> files_;  // file name (UTF-8) -> what it holds
  // Track id, zero byte, extension -> the names recorded for it: FileOf without a walk of the index.
  std::map<std::string, std::set<std::string>, std::less<>> byTrack_;
  std::optional<IndexedAlbum> album_;
};

}  // namespace orvane
