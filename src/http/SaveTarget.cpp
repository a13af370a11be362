#include "http/SaveTarget.h"

#include <unistd.h>

#include <cerrno>

#include "platform/AtomicFile.h"

namespace orvane {

ssize_t SaveTarget::Write(int fd, std::string_view bytes) {
  while (true) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written >= 0 || errno != EINTR) return written;
  }
}

ReplaceFileTarget::~ReplaceFileTarget() {
  if (file_.fd >= 0) ::close(file_.fd);
}

PartialFile* ReplaceFileTarget::Open() {
  const std::filesystem::path folder = path_.has_parent_path() ? path_.parent_path() : std::filesystem::path(".");
  file_ = {};
  file_.fd = CreateTemporaryFile(folder, file_.path);
  return file_.fd >= 0 ? &file_ : nullptr;
}

bool ReplaceFileTarget::Complete(PartialFile& file) {
  // No fdatasync before the rename: it would hold every download to the disk's write-back speed.
  // The rename still happens only after a complete fetch, every write and the close succeeded.
  const int fd = file.fd;
  file.fd = -1;
  return ::close(fd) == 0;
}

bool ReplaceFileTarget::Place(PartialFile& file) { return ::rename(file.path.c_str(), path_.c_str()) == 0; }

void ReplaceFileTarget::Discard(PartialFile& file) {
  if (file.fd >= 0) {
    ::close(file.fd);
    file.fd = -1;
  }
  if (!file.path.empty()) ::unlink(file.path.c_str());
  file.path.clear();
}

ssize_t PacedTarget::Write(int fd, std::string_view bytes) {
  const std::string_view piece = bytes.substr(0, kPiece);
  if (waiting_) waiting_ = limit_.Take(piece.size(), stop_);
  // The piece is paid for whole: a short write is finished here rather than paid for again.
  std::size_t done = 0;
  while (done < piece.size()) {
    const ssize_t written = inner_.Write(fd, piece.substr(done));
    if (written <= 0) return done > 0 ? static_cast<ssize_t>(done) : written;
    done += static_cast<std::size_t>(written);
  }
  return static_cast<ssize_t>(done);
}

}  // namespace orvane
