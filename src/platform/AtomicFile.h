#pragma once
// Small files replaced whole: never seen half written under their own name.
#include <fcntl.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace orvane {

// A new file in `folder`, created exclusively under a hidden ".part" name (mode 0666 less the umask,
// as the target would get) and opened with `access` (O_WRONLY or O_RDWR); its path goes to `created`.
// -1, and `created` empty, when the folder does not take one (a name tried may be another's file:
// never ours to remove). Every scratch file the program makes beside the user's files comes from here.
int CreateTemporaryFile(const std::filesystem::path& folder, std::filesystem::path& created, int access = O_WRONLY);

// A file written piece by piece into a new temporary file beside `target` (exclusive create),
// renamed over `target` by Commit only once every write and the close succeeded; nothing else
// touches `target`. Pieces are gathered in a small buffer, so many small writes cost few system
// calls. A writer dropped without a Commit, or whose Commit fails, leaves no temporary file behind.
class AtomicFileWriter {
 public:
  explicit AtomicFileWriter(std::filesystem::path target);
  ~AtomicFileWriter();
  AtomicFileWriter(const AtomicFileWriter&) = delete;
  AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

  // False once any step so far has failed; the pieces after it are dropped.
  bool Write(std::string_view bytes);
  // True when the whole file now stands under `target`'s name.
  bool Commit();

 private:
  bool Flush();
  void Discard();

  std::filesystem::path target_;
  std::filesystem::path temporary_;
  int fd_ = -1;
  bool failed_ = false;
  std::string buffer_;
};

// Writes `bytes` into a new temporary file beside `target` (exclusive create) and renames it over
// `target` only once every write and the close succeeded; nothing else touches `target`. False when
// any step fails; no temporary file is left behind then.
bool WriteFileAtomically(const std::filesystem::path& target, std::string_view bytes);

// The whole of a plain file of at most `maxBytes`, never read through a symbolic link; nullopt for
// anything else or when it cannot be read.
std::optional<std::string> ReadSmallFile(const std::filesystem::path& path, std::uintmax_t maxBytes);

}  // namespace orvane
