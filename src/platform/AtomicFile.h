#pragma once
// Small files replaced whole: never seen half written under their own name.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace orvane {

// A new file in `folder` for writing, created exclusively under a hidden ".part" name (mode 0666
// less the umask, as the target would get); its path goes to `created`. -1 when the folder does not
// take one.
int CreateTemporaryFile(const std::filesystem::path& folder, std::filesystem::path& created);

// Writes `bytes` into a new temporary file beside `target` (exclusive create) and renames it over
// `target` only once every write and the close succeeded; nothing else touches `target`. False when
// any step fails; no temporary file is left behind then.
bool WriteFileAtomically(const std::filesystem::path& target, std::string_view bytes);

// The whole of a plain file of at most `maxBytes`, never read through a symbolic link; nullopt for
// anything else or when it cannot be read.
std::optional<std::string> ReadSmallFile(const std::filesystem::path& path, std::uintmax_t maxBytes);

}  // namespace orvane
