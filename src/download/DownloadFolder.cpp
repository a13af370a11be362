#include "download/DownloadFolder.h"

#include <system_error>

#include <unistd.h>

namespace orvane {

namespace fs = std::filesystem;

bool IsWritableFolder(const fs::path& folder) {
  std::error_code error;
  return !folder.empty() && fs::is_directory(folder, error) && ::access(folder.c_str(), W_OK | X_OK) == 0;
}

fs::path ChooseDownloadFolder(const fs::path& preferred, const fs::path& musicFolder, const FolderCheck& writable) {
  if (musicFolder.empty() || writable(preferred)) return preferred;
  const fs::path fallback = musicFolder / "Orvane";
  std::error_code ignored;  // a fallback that cannot be made fails in the download, which names it
  fs::create_directories(fallback, ignored);
  return fallback;
}

}  // namespace orvane
