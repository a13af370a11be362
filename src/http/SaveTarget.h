#pragma once
// Where a save (FetchToFile) puts the body of an answer: the file it writes, what it makes of an
// answer's head, and how the complete file is put in place or given up.
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "platform/BandwidthLimit.h"

namespace orvane {

// The file a save writes into: open for writing, its first `size` bytes the start of an earlier
// answer whose validator (ETag or Last-Modified) and announced length are given. Those bytes are
// continued with "Range" and "If-Range" when there is a validator, else dropped.
struct PartialFile {
  int fd = -1;
  std::filesystem::path path;
  std::uint64_t size = 0;
  std::string validator;  // empty: the bytes are not continued but dropped
  std::optional<std::uint64_t> total;
};

// An answer a save is about to take the body of.
struct SaveHead {
  std::uint64_t from = 0;              // 0: the answer starts the file; else it continues it from this byte
  std::string_view validator;          // of the answer the file started with; "" when none
  std::optional<std::uint64_t> total;  // the whole file's length, when announced
};

// The steps of one save, in order: Open once; for each answer, AcceptHead and then its body in
// Writes; then either Complete and Place (the whole answer arrived), or Discard. A Place that
// fails is followed by Discard too.
class SaveTarget {
 public:
  virtual ~SaveTarget() = default;

  // The file to write, with what an earlier answer left at its start; nullptr when none can be had.
  // The target keeps it until the save ends.
  virtual PartialFile* Open() = 0;
  // Before any body of an answer; false declines it (the save ends with SaveResult::Declined).
  virtual bool AcceptHead(const SaveHead& /*head*/) { return true; }
  // Writes a start of `bytes` (never empty) to `fd` at its offset, as write(2) does: how many bytes,
  // or -1 with errno set. Called once per piece of the body, so decorators can pace or count.
  virtual ssize_t Write(int fd, std::string_view bytes);
  // The whole answer is in the file: closes a file of the target's own, then makes its last changes
  // (tags, which the file then appears with). False, errno set, when the close failed: some file
  // systems report a full disk only there.
  virtual bool Complete(PartialFile& file) = 0;
  // Puts the complete file in place; false when it could not.
  virtual bool Place(PartialFile& file) = 0;
  // The save did not end in place: a file of the target's own is closed and removed; a file the
  // caller lent is left to it.
  virtual void Discard(PartialFile& file) = 0;
};

// A new temporary file beside `path` (exclusive create), renamed over it when complete: an existing
// file is never replaced by an incomplete one, and no temporary file outlives the save.
class ReplaceFileTarget : public SaveTarget {
 public:
  explicit ReplaceFileTarget(std::filesystem::path path) : path_(std::move(path)) {}
  ~ReplaceFileTarget() override;
  ReplaceFileTarget(const ReplaceFileTarget&) = delete;
  ReplaceFileTarget& operator=(const ReplaceFileTarget&) = delete;

  const std::filesystem::path& path() const { return path_; }

  PartialFile* Open() override;
  bool Complete(PartialFile& file) override;
  bool Place(PartialFile& file) override;
  void Discard(PartialFile& file) override;

 private:
  std::filesystem::path path_;
  PartialFile file_;
};

// Another target whose writes are taken no faster than a budget allows, which other saves may share
// (the server then waits on the connection). The body goes in pieces of at most 16 KiB, so that the
// file and its progress grow evenly under the limit; a stop ends the waits.
class PacedTarget final : public SaveTarget {
 public:
  PacedTarget(SaveTarget& inner, BandwidthLimit& limit, std::stop_token stop)
      : inner_(inner), limit_(limit), stop_(std::move(stop)) {}

  PartialFile* Open() override { return inner_.Open(); }
  bool AcceptHead(const SaveHead& head) override { return inner_.AcceptHead(head); }
  ssize_t Write(int fd, std::string_view bytes) override;
  bool Complete(PartialFile& file) override { return inner_.Complete(file); }
  bool Place(PartialFile& file) override { return inner_.Place(file); }
  void Discard(PartialFile& file) override { inner_.Discard(file); }

 private:
  static constexpr std::size_t kPiece = 16 * 1024;

  SaveTarget& inner_;
  BandwidthLimit& limit_;
  std::stop_token stop_;
  bool waiting_ = true;  // until a stop: the transfer is then aborted by its driver
};

}  // namespace orvane
