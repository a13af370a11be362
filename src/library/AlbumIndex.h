#pragma once
// What the program saved in one album folder: a small JSON file beside the tracks that tells which
// album the folder holds and which track each file holds, so that a later download never gives one
// track's name to another and an update knows what to ask for. It is only a help: a missing,
// unreadable or foreign index reads as empty and is written anew.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "service/AudioFormat.h"

namespace orvane {

struct IndexedFile {
  std::string trackId;  // GB18030, as the track list shows it
  AudioQuality quality = AudioQuality::High;
  std::uintmax_t size = 0;  // bytes of the file as saved
};

// The album whose tracks a folder holds. Indexes written before albums were named have none.
struct IndexedAlbum {
  std::string id;     // ASCII digits
  std::string title;  // GB18030, as the download that named it saw it; may be empty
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

  // How many files the index names.
  std::size_t Size() const { return count_; }
  // Every file the index names, in name order (byte order of the UTF-8 names).
  void ForEachFile(const std::function<void(std::string_view name, const IndexedFile& file)>& visit) const;

  // How `fileName` in `albumFolder` holds track `trackId` wanted in `quality`: the index says it holds
  // that track, and the file is still a plain file of the size recorded.
  Holding Holds(const std::filesystem::path& albumFolder, std::string_view fileName, std::string_view trackId,
                AudioQuality quality) const;

  const std::optional<IndexedAlbum>& Album() const { return album_; }
  // False (nothing named) for an id that is not ASCII digits.
  bool NameAlbum(IndexedAlbum album);

 private:
  class Reader;

  // Entries are never removed: a name, once recorded, is only given other contents.
  struct Entry {
    IndexedFile file;
    std::uint32_t name = 0;         // where its name is in names_
    std::uint32_t nextOfTrack = 0;  // the next entry of the same track, kNone at the end
  };
  static constexpr std::uint32_t kNone = UINT32_MAX;
  // Entries and names are kept in chunks of bounded size: a long album never copies them whole to
  // grow, nor holds a large block it does not use.
  static constexpr std::uint32_t kEntriesPerChunk = 1024;
  static constexpr std::uint32_t kNameChunkBytes = 1 << 16;

  Entry& At(std::uint32_t entry) { return entries_[entry / kEntriesPerChunk][entry % kEntriesPerChunk]; }
  const Entry& At(std::uint32_t entry) const { return entries_[entry / kEntriesPerChunk][entry % kEntriesPerChunk]; }
  std::string_view NameOf(std::uint32_t entry) const;
  std::uint32_t AddEntry(std::string_view name, IndexedFile file);
  // The slot of byName_ that holds `name`'s entry, or the empty one where it would go.
  std::size_t NameSlot(std::string_view name) const;
  // The slot of byTrack_ that holds the first entry of `trackId`'s chain, or the empty one where it would go.
  std::size_t TrackSlot(std::string_view trackId) const;
  void LinkToTrack(std::uint32_t entry);
  void UnlinkFromTrack(std::uint32_t entry);
  void GrowTables();

  std::vector<std::vector<Entry>> entries_;
  std::vector<std::string> names_;  // each name: a length byte, then its bytes (UTF-8)
  std::uint32_t count_ = 0;
  // Open addressing with linear probing; a slot holds an entry number plus one, zero when empty.
  std::vector<std::uint32_t> byName_;   // file name -> its entry
  std::vector<std::uint32_t> byTrack_;  // track id -> the first of the entries that hold it
  std::optional<IndexedAlbum> album_;
};

}  // namespace orvane
