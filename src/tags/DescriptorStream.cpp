/*
 * Serves TagLib's stream calls with pread, pwrite, fstat and ftruncate on a borrowed descriptor,
 * at the offset kept in position_. Insert and removal shift the file's tail with MoveTail, through
 * a buffer of at most 1 MiB, and truncate when the file shrinks. Any failing system call sets
 * failed_, which the caller checks after TagLib's save.
 */
#include "tags/DescriptorStream.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

namespace orvane::tags {
namespace {

constexpr long kMoveChunk = 1 << 20;

}  // namespace

DescriptorStream::DescriptorStream(int fd, std::string name) : fd_(fd), name_(std::move(name)) {}

TagLib::FileName DescriptorStream::name() const { return name_.c_str(); }

bool DescriptorStream::ReadAt(long offset, char* out, long n, long& got) {
  got = 0;
  while (got < n) {
    // The loop continues after a short read and retries an interrupted call. End of file stops
    // early with got below n, which still counts as success.
    const ssize_t read = ::pread(fd_, out + got, static_cast<std::size_t>(n - got), offset + got);
    if (read < 0 && errno == EINTR) continue;
    if (read < 0) {
      failed_ = true;
      return false;
    }
    if (read == 0) break;
    got += read;
  }
  return true;
}

bool DescriptorStream::WriteAt(long offset, const char* data, long n) {
  long done = 0;
  while (done < n) {
    const ssize_t written = ::pwrite(fd_, data + done, static_cast<std::size_t>(n - done), offset + done);
    if (written < 0 && errno == EINTR) continue;
    // A write of zero bytes also counts as failure, since looping on it would never finish.
    if (written <= 0) {
      failed_ = true;
      return false;
    }
    done += written;
  }
  return true;
}

bool DescriptorStream::MoveTail(long from, long to, long end) {
  if (from == to || from >= end) return true;
  const long count = end - from;
  std::vector<char> buffer(static_cast<std::size_t>(std::min(count, kMoveChunk)));
  // Growing moves the last piece first, shrinking the first, so no piece overwrites one not yet moved.
  for (long done = 0; done < count;) {
    const long n = std::min(count - done, kMoveChunk);
    // Example: moving [15,100) to 18 fits one chunk, so 85 bytes are read at 15 and written at 18.
    // With several chunks, growing starts at end - n and works backwards.
    const long at = to > from ? end - done - n : from + done;
    long got = 0;
    // A short read means the file ended before `end`, so the move cannot be completed.
    if (!ReadAt(at, buffer.data(), n, got) || got != n) {
      failed_ = true;
      return false;
    }
    if (!WriteAt(at + (to - from), buffer.data(), n)) return false;
    done += n;
  }
  return true;
}

TagLib::ByteVector DescriptorStream::readBlock(unsigned long length) {
  // Reads stop at the file's end. At position 90 of a 100-byte file, a request for 50 bytes
  // returns 10 and moves the position to 100.
  const long want = std::min(static_cast<long>(length), std::max(0L, this->length() - position_));
  TagLib::ByteVector bytes(static_cast<unsigned int>(std::max(0L, want)), '\0');
  long got = 0;
  if (want > 0) ReadAt(position_, bytes.data(), want, got);
  bytes.resize(static_cast<unsigned int>(got));
  position_ += got;
  return bytes;
}

void DescriptorStream::writeBlock(const TagLib::ByteVector& data) {
  if (WriteAt(position_, data.data(), data.size())) position_ += data.size();
}

void DescriptorStream::insert(const TagLib::ByteVector& data, unsigned long start, unsigned long replace) {
  const long end = length();
  const long at = static_cast<long>(start);
  const long size = data.size();
  // Example: a 100-byte file with start 10, replace 20 and 8 bytes of data gives tail 30. [30,100)
  // moves to 18, the file is truncated to 88, and the data fills [10,18).
  const long tail = std::min(at + static_cast<long>(replace), std::max(end, at));
  if (!MoveTail(tail, at + size, end)) return;
  if (tail - at > size) truncate(at + size + std::max(0L, end - tail));
  if (WriteAt(at, data.data(), size)) position_ = at + size;
}

void DescriptorStream::removeBlock(unsigned long start, unsigned long length) {
  const long end = this->length();
  const long at = static_cast<long>(start);
  if (at >= end) return;
  const long tail = std::min(end, at + static_cast<long>(length));
  if (MoveTail(tail, at, end)) truncate(at + (end - tail));
}

void DescriptorStream::seek(long offset, Position p) {
  long base = 0;
  if (p == Current) base = position_;
  if (p == End) base = length();
  // A seek that would land before offset 0 is ignored, and the position stays where it was.
  if (base + offset >= 0) position_ = base + offset;
}

long DescriptorStream::length() {
  struct stat info {};
  if (::fstat(fd_, &info) != 0) {
    failed_ = true;
    return 0;
  }
  return static_cast<long>(info.st_size);
}

void DescriptorStream::truncate(long length) {
  if (::ftruncate(fd_, length) != 0) failed_ = true;
}

}  // namespace orvane::tags
