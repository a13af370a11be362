/*
 * Writes a file through a uniquely named temporary file in the target's folder, which Commit
 * renames over the target, so the target is either the old file or the whole new one. Writes are
 * gathered in a 64 KiB buffer and flushed before close. Discard, also run by the destructor,
 * closes and unlinks any temporary still held. ReadSmallFile reads a whole regular file up to a
 * size limit.
 */
#include "platform/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <random>

namespace orvane {
namespace {

constexpr std::size_t kWriteBufferBytes = 64 << 10;

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    // Interrupted writes are retried; a write of zero bytes counts as a failure, so the loop
    // cannot spin forever.
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

}  // namespace

int CreateTemporaryFile(const std::filesystem::path& folder, std::filesystem::path& created, int access) {
  // Process id and counter keep names apart within and across processes, and the random part
  // avoids stale leftovers; O_EXCL turns a clash into EEXIST and another try, while any other
  // error stops at once.
  static std::atomic<unsigned> counter{0};
  thread_local std::random_device entropy;  // opened once per thread: each opening costs a system call or more
  for (int attempt = 0; attempt < 16; ++attempt) {
    char name[64];
    std::snprintf(name, sizeof(name), ".orvane-%d-%u-%08x.part", static_cast<int>(::getpid()), counter++, entropy());
    created = folder / name;
    const int fd = ::open(created.c_str(), access | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) return fd;
    if (errno != EEXIST) break;
  }
  // On failure `created` is emptied, so a caller never unlinks a file it did not make.
  created.clear();
  return -1;
}

AtomicFileWriter::AtomicFileWriter(std::filesystem::path target) : target_(std::move(target)) {
  // A bare file name has no parent, so its temporary goes in the current directory.
  const std::filesystem::path folder = target_.has_parent_path() ? target_.parent_path() : std::filesystem::path(".");
  fd_ = CreateTemporaryFile(folder, temporary_);
  failed_ = fd_ < 0;
}

AtomicFileWriter::~AtomicFileWriter() { Discard(); }

bool AtomicFileWriter::Write(std::string_view bytes) {
  if (failed_) return false;
  // With 60 KiB buffered, a 10 KiB piece does not fit: the buffer is flushed, and the piece, being
  // smaller than the buffer, is buffered by the recursive call.
  if (buffer_.size() + bytes.size() <= kWriteBufferBytes) {
    if (buffer_.capacity() < kWriteBufferBytes) buffer_.reserve(kWriteBufferBytes);
    buffer_.append(bytes);
    return true;
  }
  // A piece larger than the buffer goes straight to the file, after what the buffer holds.
  if (!Flush()) return false;
  if (bytes.size() < kWriteBufferBytes) return Write(bytes);
  failed_ = !WriteAll(fd_, bytes);
  return !failed_;
}

bool AtomicFileWriter::Flush() {
  // The buffer is emptied even on failure; once failed_ is set, every later Write and Flush
  // returns false.
  if (!failed_ && !buffer_.empty()) failed_ = !WriteAll(fd_, buffer_);
  buffer_.clear();
  return !failed_;
}

bool AtomicFileWriter::Commit() {
  if (fd_ < 0) return false;
  const bool written = Flush();
  // A failed close counts as a failed write, since a delayed write error can be reported there.
  const bool closed = ::close(fd_) == 0;
  fd_ = -1;
  if (written && closed && ::rename(temporary_.c_str(), target_.c_str()) == 0) {
    // Clearing the path keeps Discard from unlinking what is now the target.
    temporary_.clear();
    return true;
  }
  failed_ = true;
  Discard();
  return false;
}

void AtomicFileWriter::Discard() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
  temporary_.clear();
}

bool WriteFileAtomically(const std::filesystem::path& target, std::string_view bytes) {
  AtomicFileWriter writer(target);
  // The result of Write can be ignored because Commit's flush reports any earlier failure.
  writer.Write(bytes);
  return writer.Commit();
}

std::optional<std::string> ReadSmallFile(const std::filesystem::path& path, std::uintmax_t maxBytes) {
  // O_NOFOLLOW refuses a symbolic link, and O_NONBLOCK keeps a FIFO from blocking the open before
  // S_ISREG rejects it.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  std::optional<std::string> bytes;
  struct stat info {};
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && static_cast<std::uintmax_t>(info.st_size) <= maxBytes) {
    std::string read(static_cast<std::size_t>(info.st_size), '\0');
    std::size_t done = 0;
    while (done < read.size()) {
      const ssize_t n = ::read(fd, read.data() + done, read.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    // A short read, as from a file that shrank after fstat, yields nullopt rather than a truncated
    // text.
    if (done == read.size()) bytes = std::move(read);
  }
  ::close(fd);
  return bytes;
}

}  // namespace orvane
