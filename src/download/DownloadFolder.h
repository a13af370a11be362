#pragma once
// Where a download's album folders go: beside the program when it may write there, else in the user's
// music folder (an installed program lives in a folder the user cannot write).
#include <filesystem>
#include <functional>

namespace orvane {

using FolderCheck = std::function<bool(const std::filesystem::path&)>;

// True when `folder` is an existing folder in which this process may create files.
bool IsWritableFolder(const std::filesystem::path& folder);

// The folder under which album folders are made: `preferred` when `writable` says it takes files,
// otherwise "Orvane" in `musicFolder`, made when missing. With no music folder known (empty) the
// preferred folder stays, so a failed download names it. A fallback that cannot be made is still
// returned: the download then fails there and names it.
std::filesystem::path ChooseDownloadFolder(const std::filesystem::path& preferred,
                                           const std::filesystem::path& musicFolder,
                                           const FolderCheck& writable = IsWritableFolder);

}  // namespace orvane
