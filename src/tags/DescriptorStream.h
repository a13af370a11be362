#pragma once
// A TagLib stream over an open file descriptor that remembers every failed read, write or resize.
// TagLib's own file stream ignores failed writes, so a save on a full disk would report success.
#include <taglib/tiostream.h>

#include <string>

namespace orvane::tags {

class DescriptorStream final : public TagLib::IOStream {
 public:
  // Borrows fd (open for reading and writing); `name` is only reported back to TagLib.
  DescriptorStream(int fd, std::string name);

  // True once any operation on the descriptor failed; the file's content is then unknown.
  bool failed() const { return failed_; }

  TagLib::FileName name() const override;
  TagLib::ByteVector readBlock(unsigned long length) override;
  void writeBlock(const TagLib::ByteVector& data) override;
  void insert(const TagLib::ByteVector& data, unsigned long start = 0, unsigned long replace = 0) override;
  void removeBlock(unsigned long start = 0, unsigned long length = 0) override;
  bool readOnly() const override { return false; }
  bool isOpen() const override { return true; }
  void seek(long offset, Position p = Beginning) override;
  long tell() const override { return position_; }
  long length() override;
  void truncate(long length) override;

 private:
  bool ReadAt(long offset, char* out, long n, long& got);
  bool WriteAt(long offset, const char* data, long n);
  // Moves the bytes [from, end) so that they start at `to`, in either direction.
  bool MoveTail(long from, long to, long end);

  int fd_;
  std::string name_;
  long position_ = 0;
  bool failed_ = false;
};

}  // namespace orvane::tags
