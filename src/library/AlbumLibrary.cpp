#include "library/AlbumLibrary.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "platform/AtomicFile.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;

// A journal larger than this is not this program's: it is read as empty and started anew.
constexpr std::uintmax_t kMaxJournalBytes = 64 << 20;
// The journal is folded into the index once it has this many lines, or as many as the index has
// entries, whichever is more: each saved track then costs the same, whatever the album's size.
constexpr std::size_t kMinFoldLines = 512;
constexpr std::size_t kMaxNameBytes = 255;
// Where the first answer of a partial file is noted: it goes with the file.
constexpr const char* kOriginAttribute = "user.orvane.origin";

// flock, waiting; a file system without locks (or an interrupted wait that keeps failing) goes on
// without one.
void LockFile(int fd, int operation) {
  if (fd < 0) return;
  for (int attempt = 0; attempt < 100; ++attempt) {
    if (::flock(fd, operation) == 0 || errno != EINTR) return;
  }
}

std::uint64_t Fnv1a(std::string_view bytes) {
  std::uint64_t hash = 1469598103934665603ull;
  for (const char c : bytes) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 1099511628211ull;
  }
  return hash;
}

std::string OriginText(const std::string& trackId, AudioQuality quality, std::string_view validator,
                       std::optional<std::uint64_t> total) {
  std::string text = trackId + '\n' + std::string(QualityName(quality)) + '\n';
  text.append(validator);
  text += '\n' + (total ? std::to_string(*total) : std::string());
  return text;
}

// "name (k).ext", the base cut at a UTF-8 character boundary to fit a file name.
std::string CopyName(const std::string& name, int copy) {
  const std::string extension = name.substr(name.size() - 4);
  const std::string suffix = " (" + std::to_string(copy) + ")" + extension;
  std::string base = name.substr(0, name.size() - 4);
  if (base.size() + suffix.size() > kMaxNameBytes) {
    std::size_t end = kMaxNameBytes - suffix.size();
    while (end > 0 && (static_cast<unsigned char>(base[end]) & 0xC0) == 0x80) --end;
    base.resize(end);
  }
  return base + suffix;
}

bool Exists(const fs::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 || errno != ENOENT;
}

// Renames `from` to `to` unless something is there already: 1 renamed, 0 taken, -1 failed. The
// file system refuses the rename itself where it can, so a file that appeared a moment ago is kept.
int RenameIfFree(const fs::path& from, const fs::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 1;
  if (errno == EEXIST) return 0;
  if (errno != EINVAL && errno != ENOSYS) return -1;
  if (Exists(to)) return 0;
  return ::rename(from.c_str(), to.c_str()) == 0 ? 1 : -1;
}

}  // namespace

AlbumIndex AlbumLibrary::Peek(const fs::path& folder, IndexState* state) {
  const int lockFd = ::open((folder / kLockName).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  LockFile(lockFd, LOCK_SH);
  AlbumIndex index = AlbumIndex::Load(folder, state);
  if (const std::optional<std::string> journal = ReadSmallFile(folder / kJournalName, kMaxJournalBytes)) {
    index.ApplyJournal(*journal);
  }
  if (lockFd >= 0) ::close(lockFd);  // and with it the lock
  return index;
}

AlbumLibrary::FolderLock::FolderLock(int fd) : fd_(fd) { LockFile(fd_, LOCK_EX); }
AlbumLibrary::FolderLock::~FolderLock() { LockFile(fd_, LOCK_UN); }

AlbumLibrary::AlbumLibrary(fs::path folder) : folder_(std::move(folder)) {
  lockFd_ = ::open((folder_ / kLockName).c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (lockFd_ >= 0) {
    struct stat info {};
    if (::fstat(lockFd_, &info) != 0 || !S_ISREG(info.st_mode)) {
      ::close(lockFd_);
      lockFd_ = -1;
    }
  }
  std::lock_guard guard(mutex_);
  const FolderLock lock(lockFd_);
  Reload();
}

AlbumLibrary::~AlbumLibrary() {
  {
    std::lock_guard guard(mutex_);
    const FolderLock lock(lockFd_);
    CatchUp();
    if (journalLines_ > 0) FoldLocked();
  }
  if (journalFd_ >= 0) ::close(journalFd_);
  if (lockFd_ >= 0) ::close(lockFd_);
}

// The journal as it is now, if there is one; `create`: made when missing, and put in place of
// anything under its name that is not a journal (a link, a folder, an oversized file).
void AlbumLibrary::OpenJournal(bool create) {
  if (journalFd_ >= 0) ::close(journalFd_);
  journalFd_ = -1;
  journalRead_ = journalSize_ = 0;
  journalLines_ = 0;
  const fs::path path = folder_ / kJournalName;
  for (int attempt = 0; attempt < 2; ++attempt) {
    const int fd = ::open(path.c_str(), O_RDWR | O_APPEND | O_NOFOLLOW | O_CLOEXEC | (create ? O_CREAT : 0), 0666);
    if (fd >= 0) {
      struct stat info {};
      if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
          static_cast<std::uintmax_t>(info.st_size) <= kMaxJournalBytes) {
        journalFd_ = fd;
        return;
      }
      ::close(fd);
    } else if (errno == ENOENT) {
      return;
    }
    if (!create || !WriteFileAtomically(path, "")) return;
  }
}

// The index as written whole, then the journal from its start.
void AlbumLibrary::Reload() {
  index_ = AlbumIndex::Load(folder_);
  indexStamp_ = StampOfIndex();
  OpenJournal(false);
  CatchUp();
}

AlbumLibrary::IndexStamp AlbumLibrary::StampOfIndex() const {
  struct stat info {};
  if (::lstat((folder_ / AlbumIndex::kFileName).c_str(), &info) != 0) return {};
  return {
      static_cast<std::uint64_t>(info.st_ino), static_cast<std::uint64_t>(info.st_size),
      static_cast<std::uint64_t>(info.st_mtim.tv_sec) * 1000000000u + static_cast<std::uint64_t>(info.st_mtim.tv_nsec)};
}

void AlbumLibrary::CatchUp() {
  struct stat mine {};
  // The journal kept open still named: the index was not written anew since (a fold removes the
  // journal after writing the index), so only what was appended to it is new. One call per look.
  if (journalFd_ >= 0 && ::fstat(journalFd_, &mine) == 0 && mine.st_nlink > 0 &&
      static_cast<std::uint64_t>(mine.st_size) >= journalRead_) {
    journalSize_ = static_cast<std::uint64_t>(mine.st_size);
    ReadJournal();
    return;
  }
  // Another run that folded its journal wrote the index anew: it is read again, with the journal.
  const IndexStamp stamp = StampOfIndex();
  struct stat named {};
  const bool hasNamed = ::lstat((folder_ / kJournalName).c_str(), &named) == 0;
  const bool sameJournal = journalFd_ < 0 ? !hasNamed
                                          : hasNamed && ::fstat(journalFd_, &mine) == 0 &&
                                                mine.st_ino == named.st_ino && mine.st_dev == named.st_dev &&
                                                static_cast<std::uint64_t>(mine.st_size) >= journalRead_;
  const bool reopened = stamp != indexStamp_ || !sameJournal;
  if (stamp != indexStamp_ || (!sameJournal && journalFd_ >= 0)) {
    index_ = AlbumIndex::Load(folder_);
    indexStamp_ = stamp;
    OpenJournal(false);
  } else if (!sameJournal) {
    OpenJournal(false);
  }
  // The journal kept open was looked at above; one opened anew is looked at now.
  if (journalFd_ < 0 || (reopened && ::fstat(journalFd_, &mine) != 0)) return;
  journalSize_ = static_cast<std::uint64_t>(mine.st_size);
  ReadJournal();
}

// Takes in the journal's lines past what was read, up to journalSize_.
void AlbumLibrary::ReadJournal() {
  const std::uint64_t size = journalSize_;
  if (size <= journalRead_) return;
  if (size > static_cast<std::uint64_t>(kMaxJournalBytes)) return;
  std::string text(size - journalRead_, '\0');
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n =
        ::pread(journalFd_, text.data() + done, text.size() - done, static_cast<off_t>(journalRead_ + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  text.resize(done);
  const std::size_t used = index_.ApplyJournal(text);
  journalLines_ += static_cast<std::size_t>(std::count(text.begin(), text.begin() + static_cast<long>(used), '\n'));
  journalRead_ += used;
}

bool AlbumLibrary::Append(const std::string& line) {
  if (journalFd_ < 0) OpenJournal(true);
  if (journalFd_ < 0) return false;
  // The journal may end in a line cut short by a killed run: a new line starts on its own. Its size
  // is the one the look before this append saw, under the same lock.
  std::string bytes;
  if (journalSize_ > journalRead_) bytes = "\n";
  bytes += line;
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(journalFd_, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  journalRead_ = journalSize_ = journalSize_ + bytes.size();
  ++journalLines_;
  return true;
}

void AlbumLibrary::FoldLocked() {
  // The index first: a run killed in between leaves an index and a journal that says it again.
  if (!index_.Save(folder_)) return;
  indexStamp_ = StampOfIndex();
  ::unlink((folder_ / kJournalName).c_str());
  if (journalFd_ >= 0) ::close(journalFd_);
  journalFd_ = -1;
  journalRead_ = journalSize_ = 0;
  journalLines_ = 0;
}

void AlbumLibrary::Fold() {
  std::lock_guard guard(mutex_);
  const FolderLock lock(lockFd_);
  CatchUp();
  FoldLocked();
}

void AlbumLibrary::Record(const std::string& name, const IndexedFile& file) {
  std::lock_guard guard(mutex_);
  const FolderLock lock(lockFd_);
  CatchUp();
  if (index_.Record(name, file)) Journal(AlbumIndex::JournalLine(name, file));
}

void AlbumLibrary::NameAlbum(const IndexedAlbum& album) {
  std::lock_guard guard(mutex_);
  const FolderLock lock(lockFd_);
  CatchUp();
  if (index_.Album() == album || !index_.NameAlbum(album)) return;
  Journal(AlbumIndex::JournalLine(album));
}

void AlbumLibrary::Journal(const std::string& line) {
  // Without a journal the index is written whole: slow for long albums, but nothing is lost.
  if (!Append(line) || journalLines_ >= std::max(kMinFoldLines, index_.Size())) FoldLocked();
}

Placement AlbumLibrary::Place(const fs::path& temporary, const std::string& name, const IndexedFile& file) {
  std::lock_guard guard(mutex_);
  const FolderLock lock(lockFd_);
  CatchUp();
  // Free for this track: its own recorded name (replaced), or a name nothing holds.
  std::string given = name;
  for (int copy = 2;; given = CopyName(name, copy++)) {
    const IndexedFile* entry = index_.Find(given);
    if (entry != nullptr && entry->trackId != file.trackId) continue;  // another track's
    if (entry != nullptr && index_.Holds(folder_, given, file.trackId, file.quality) == Holding::Higher) {
      return {.name = given, .higherKept = true};
    }
    const fs::path target = folder_ / given;
    const int renamed = entry != nullptr ? (::rename(temporary.c_str(), target.c_str()) == 0 ? 1 : -1)
                                         : RenameIfFree(temporary, target);
    if (renamed < 0) return {};
    if (renamed > 0) break;
  }
  if (index_.Record(given, file)) Journal(AlbumIndex::JournalLine(given, file));
  return {.name = given};
}

TrackHolding AlbumLibrary::Look(const std::string& trackId, AudioQuality quality, FileExtension extension,
                                std::string name, const std::function<std::string(const AlbumIndex&)>& nameIfNew,
                                bool unindexed) {
  return WithIndex([&](const AlbumIndex& index) {
    TrackHolding holding;
    if (std::optional<std::string> recorded = index.FileOf(trackId, ExtensionText(extension))) {
      holding.name = std::move(*recorded);
    } else {
      holding.name = nameIfNew ? nameIfNew(index) : std::move(name);
    }
    switch (index.Holds(folder_, holding.name, trackId, quality)) {
      case Holding::Same: holding.kind = TrackHolding::Kind::Present; return holding;
      case Holding::Higher: holding.kind = TrackHolding::Kind::Higher; return holding;
      case Holding::None: break;
    }
    struct stat file {};
    if (unindexed && index.Find(holding.name) == nullptr && ::lstat((folder_ / holding.name).c_str(), &file) == 0 &&
        S_ISREG(file.st_mode)) {
      holding.kind = TrackHolding::Kind::Unindexed;
      holding.size = static_cast<std::uint64_t>(file.st_size);
    }
    return holding;
  });
}

bool AlbumLibrary::Adopt(const std::string& name, const IndexedFile& file) {
  std::lock_guard guard(mutex_);
  const FolderLock lock(lockFd_);
  CatchUp();
  struct stat info {};
  if (index_.Find(name) != nullptr || ::lstat((folder_ / name).c_str(), &info) != 0 || !S_ISREG(info.st_mode) ||
      static_cast<std::uintmax_t>(info.st_size) != file.size) {
    return false;
  }
  if (index_.Record(name, file)) Journal(AlbumIndex::JournalLine(name, file));
  return true;
}

TrackClaim AlbumLibrary::Claim(const std::string& trackId, AudioQuality quality) {
  TrackClaim claim;
  claim.library_ = this;
  claim.trackId_ = trackId;
  claim.quality_ = quality;
  PartialFile& partial = claim.file_;
  char name[64];
  std::snprintf(name, sizeof(name), ".orvane-track-%016llx.part",
                static_cast<unsigned long long>(Fnv1a(trackId + '\0' + std::string(QualityName(quality)))));
  partial.path = folder_ / name;
  for (int attempt = 0; attempt < 8; ++attempt) {
    UniqueFd fd(::open(partial.path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!fd) return claim;
    struct stat info {};
    // Only a plain file of this user's is ever read, continued or removed.
    static const uid_t user = ::geteuid();
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != user || info.st_nlink > 1) {
      return claim;
    }
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0 && (errno == EWOULDBLOCK || errno == EINTR)) {
      claim.state_ = TrackClaim::State::Busy;
      return claim;
    }
    // The run that held it may have removed it between our open and our lock: try the name again.
    struct stat named {};
    if (::fstat(fd.get(), &info) != 0 || info.st_nlink == 0 || ::lstat(partial.path.c_str(), &named) != 0 ||
        named.st_ino != info.st_ino) {
      continue;
    }
    claim.state_ = TrackClaim::State::Mine;
    partial.fd = fd.get();
    claim.fd_ = std::move(fd);
    partial.size = static_cast<std::uint64_t>(info.st_size);
    if (partial.size > 0) {
      // Left by a run that was killed: kept only when it says what answer its bytes came from.
      char origin[1024];
      const ssize_t n = ::fgetxattr(partial.fd, kOriginAttribute, origin, sizeof(origin));
      const std::string text = n > 0 ? std::string(origin, static_cast<std::size_t>(n)) : std::string();
      const std::string prefix = OriginText(trackId, quality, "", std::nullopt);
      const std::size_t head = prefix.size() - 1;  // "id\nquality\n"
      if (text.compare(0, head, prefix, 0, head) == 0) {
        const std::string rest = text.substr(head);
        const std::size_t newline = rest.find('\n');
        if (newline != std::string::npos && newline > 0) {
          partial.validator = rest.substr(0, newline);
          const std::string total = rest.substr(newline + 1);
          if (!total.empty()) partial.total = std::strtoull(total.c_str(), nullptr, 10);
        }
      }
      if (partial.validator.empty() || (partial.total && partial.size >= *partial.total)) {
        partial.validator.clear();
        partial.total.reset();
        partial.size = ::ftruncate(partial.fd, 0) == 0 ? 0 : partial.size;
      }
    }
    return claim;
  }
  return claim;
}

TrackClaim::TrackClaim(TrackClaim&& other) noexcept
    : library_(std::exchange(other.library_, nullptr)),
      trackId_(std::move(other.trackId_)),
      quality_(other.quality_),
      state_(std::exchange(other.state_, State::None)),
      fd_(std::move(other.fd_)),
      file_(std::exchange(other.file_, {})) {}

TrackClaim& TrackClaim::operator=(TrackClaim&& other) noexcept {
  if (this != &other) {
    LetGo();
    library_ = std::exchange(other.library_, nullptr);
    trackId_ = std::move(other.trackId_);
    quality_ = other.quality_;
    state_ = std::exchange(other.state_, State::None);
    fd_ = std::move(other.fd_);
    file_ = std::exchange(other.file_, {});
  }
  return *this;
}

void TrackClaim::NoteOrigin(std::string_view validator, std::optional<std::uint64_t> total) {
  if (!fd_) return;
  if (validator.empty()) {
    ::fremovexattr(fd_.get(), kOriginAttribute);
    return;
  }
  const std::string text = OriginText(trackId_, quality_, validator, total);
  ::fsetxattr(fd_.get(), kOriginAttribute, text.data(), text.size(), 0);
}

Placement TrackClaim::Place(const std::string& name) {
  if (!fd_ || library_ == nullptr) return {};
  // By its name: the tags may have been written into a new file put in its place.
  struct stat info {};
  const std::uint64_t size = ::lstat(file_.path.c_str(), &info) == 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
  const Placement placement = library_->Place(file_.path, name, {trackId_, quality_, size});
  End(placement.name && !placement.higherKept);
  return placement;
}

void TrackClaim::End(bool keep) {
  if (fd_) {
    // Removed while still locked: the next claim of its name makes a new file.
    struct stat mine {};
    struct stat named {};
    if (!keep && ::fstat(fd_.get(), &mine) == 0 && mine.st_nlink > 0 && ::lstat(file_.path.c_str(), &named) == 0 &&
        named.st_ino == mine.st_ino) {
      ::unlink(file_.path.c_str());
    }
    fd_.Reset();
  }
  file_.fd = -1;
  state_ = State::None;
  library_ = nullptr;
}

void TrackClaim::LetGo() {
  struct stat mine {};
  End(fd_ && ::fstat(fd_.get(), &mine) == 0 && mine.st_size > 0);
}

}  // namespace orvane
