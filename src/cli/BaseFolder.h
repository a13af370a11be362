#pragma once
// The folder a download makes its album folders in: --dir, made when missing, or the current
// directory with the music folder's Orvane as the fallback. Each failure is one message.
#include <filesystem>
#include <optional>
#include <string>

namespace orvane::cli {

// Why `folder` (as typed) cannot take album folders, once made; empty when it can. Nothing is made.
std::string DirProblem(const std::string& folder);

// Makes `folder` and its missing parents; nullopt (noted) when it cannot be made or written.
std::optional<std::filesystem::path> MakeDir(const std::string& folder);

// The current directory, or Orvane in the music folder (made when missing) when the current
// directory takes no files, as the notes say; nullopt (noted) when neither takes files.
std::optional<std::filesystem::path> DefaultBaseFolder();

}  // namespace orvane::cli
