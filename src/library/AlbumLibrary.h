#pragma once
// One album folder as the downloads see it: its index, a journal of what was saved since the index
// was last written whole, and a lock that lets two runs (in one process or two) share the folder.
//
// Recording a saved track appends one line to the journal, whatever the album's size; the journal is
// folded into the index when it has grown as long as the index, and when the library closes. Every
// step that reads or writes the index or the journal holds an advisory lock (flock) on a lock file in
// the folder for as long as the step takes, and first takes in what another run has recorded. A file
// system without locks works all the same, for one run at a time.
//
// A track being fetched has a partial file named after its track id and quality, locked while it is
// written: a second run meets the lock and leaves the track to the first; a partial file nobody holds
// was left by a run that was killed outright, and is continued or removed by the next run of its track.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "http/HttpFetch.h"
#include "library/AlbumIndex.h"
#include "platform/UniqueFd.h"
#include "service/AudioFormat.h"

namespace orvane {

class AlbumLibrary;

// Where a complete file went (see AlbumLibrary::Place).
struct Placement {
  std::optional<std::string> name;  // the name given; nullopt when nothing was given one
  // Another run saved the track in high quality under `name` while this normal-quality file was on
  // its way: that file is kept, and the temporary left for the caller to remove.
  bool higherKept = false;
};

// What an album folder holds for a track (see AlbumLibrary::Look).
struct TrackHolding {
  enum class Kind {
    Nothing,    // no file of the track
    Present,    // the index's file of the track, in the quality asked for, of the size recorded
    Higher,     // the same in high quality where normal is asked for: never replaced by less
    Unindexed,  // a plain file under the track's name that the index does not know (a lost index)
  };
  Kind kind = Kind::Nothing;
  std::string name;        // the track's file name: the index's when it records one
  std::uint64_t size = 0;  // Unindexed: the file's length
};

// A track's partial file in one quality, held by this run (locked) from AlbumLibrary::Claim until it
// is placed, dropped or let go; a claim that goes out of scope is let go. Its verbs are the only
// way to note where its bytes came from and to put it in place.
class TrackClaim {
 public:
  enum class State {
    Mine,  // held: File() is open for reading and writing; its first bytes may be a dead run's
    Busy,  // another run is fetching the track
    None,  // no partial file can be had (not this program's, or the folder refuses it)
  };

  TrackClaim() = default;
  TrackClaim(TrackClaim&& other) noexcept;
  TrackClaim& operator=(TrackClaim&& other) noexcept;
  TrackClaim(const TrackClaim&) = delete;
  TrackClaim& operator=(const TrackClaim&) = delete;
  ~TrackClaim() { LetGo(); }

  State state() const { return state_; }
  bool Mine() const { return state_ == State::Mine; }
  AlbumLibrary* Library() const { return library_; }
  // Mine: the file to write, with what a killed run left in it (size, and the validator and length of
  // the answer those bytes came from; size 0 when nothing, or nothing that can be continued).
  PartialFile& File() { return file_; }
  const PartialFile& File() const { return file_; }

  // Notes the first answer of a fetch into the file, so that a later run can continue it.
  void NoteOrigin(std::string_view validator, std::optional<std::uint64_t> total);
  // Puts the complete file in place under `name` (see AlbumLibrary::Place) and ends the claim.
  Placement Place(const std::string& name);
  // Ends the claim and removes the file.
  void Drop() { End(false); }
  // Ends the claim of a fetch that did not happen or did not end: a file with bytes in it is kept
  // for a later run, an empty one removed.
  void LetGo();

 private:
  friend class AlbumLibrary;
  void End(bool keep);

  AlbumLibrary* library_ = nullptr;
  std::string trackId_;
  AudioQuality quality_ = AudioQuality::High;
  State state_ = State::None;
  UniqueFd fd_;
  PartialFile file_;  // file_.fd is fd_'s
};

class AlbumLibrary {
 public:
  static constexpr std::string_view kJournalName = ".orvane-index.journal";
  static constexpr std::string_view kLockName = ".orvane-lock";

  // Reads the index and the journal of `folder`, which exists. Unlocked partial and temporary files
  // of dead runs that are not any track's are left for the runs of their tracks.
  explicit AlbumLibrary(std::filesystem::path folder);
  // Folds the journal into the index.
  ~AlbumLibrary();
  AlbumLibrary(const AlbumLibrary&) = delete;
  AlbumLibrary& operator=(const AlbumLibrary&) = delete;

  const std::filesystem::path& Folder() const { return folder_; }

  // The index of `folder` with what its journal adds, read without writing anything: no lock file is
  // made, one that is there is held while reading. `state` tells how the index file read.
  static AlbumIndex Peek(const std::filesystem::path& folder, IndexState* state = nullptr);

  // Takes in what other runs recorded since the last look, and calls `use` with the index while the
  // folder is locked (so what it reads cannot change under it).
  template <typename Use>
  auto WithIndex(Use&& use) {
    std::lock_guard guard(mutex_);
    const FolderLock lock(lockFd_);
    CatchUp();
    return use(static_cast<const AlbumIndex&>(index_));
  }

  // What the folder holds for `trackId` wanted in `quality` under `extension`: the one question a run
  // asks before and after it fetches a track. The name is the index's when it records one for the
  // track, else `nameIfNew`'s (which sees the index, so it never takes another track's name), else
  // `name`. Unindexed is only looked for when `unindexed` is set: it costs a look at the file.
  TrackHolding Look(const std::string& trackId, AudioQuality quality, FileExtension extension, std::string name,
                    const std::function<std::string(const AlbumIndex&)>& nameIfNew = {}, bool unindexed = false);
  // Takes a file under `name` that the index does not know as `file`'s when it is a plain file of
  // `file.size` bytes (the length of the track's audio): saved by a run whose index was lost.
  bool Adopt(const std::string& name, const IndexedFile& file);
  // Renames the complete temporary file `temporary` (in the folder) to `name`, or when another run has
  // meanwhile given that name to another track or a file not in the index appeared under it, to the
  // first free "name (k).ext"; records it with `file`. A file the index gives to this very track is
  // replaced, unless it holds it in higher quality.
  Placement Place(const std::filesystem::path& temporary, const std::string& name, const IndexedFile& file);
  // Records that `name` (already in the folder) holds `file`.
  void Record(const std::string& name, const IndexedFile& file);
  // Records that the folder holds `album`, unless the index says so already.
  void NameAlbum(const IndexedAlbum& album);

  // Claims the partial file of a track's audio in one quality (see TrackClaim).
  TrackClaim Claim(const std::string& trackId, AudioQuality quality);

  // Writes the index whole and empties the journal.
  void Fold();

 private:
  // flock held for its lifetime; nothing when the folder has no lock file or no locks.
  class FolderLock {
   public:
    explicit FolderLock(int fd);
    ~FolderLock();
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

   private:
    int fd_;
  };

  // Tells whether the index file was written anew since it was read.
  struct IndexStamp {
    std::uint64_t inode = 0, size = 0, modified = 0;
    bool operator==(const IndexStamp&) const = default;
  };
  IndexStamp StampOfIndex() const;
  void CatchUp();
  void ReadJournal();
  void Reload();
  bool Append(const std::string& line);
  // Appends `line`, which index_ has taken in; the index is written whole when the journal cannot
  // take it or has grown as long as the index.
  void Journal(const std::string& line);
  void FoldLocked();
  void OpenJournal(bool create);

  const std::filesystem::path folder_;
  std::mutex mutex_;  // one run's threads take turns; other runs are kept out by the lock file
  int lockFd_ = -1;
  int journalFd_ = -1;
  std::uint64_t journalRead_ = 0;  // bytes of the journal taken in
  std::uint64_t journalSize_ = 0;  // its size at the last look (or append)
  std::size_t journalLines_ = 0;   // lines appended since the index was written whole
  AlbumIndex index_;
  IndexStamp indexStamp_;
};

}  // namespace orvane
