/*
 * Lists the album folders under a download folder, classifies each one by reading its index
 * through AlbumLibrary::Peek, which writes nothing, and plans an update. The plan takes quality
 * and extension from the majority of indexed files unless they are given, then splits the album's
 * track list into tracks already held and rows still to fetch.
 */
#include "library/LibraryScan.h"

#include <algorithm>

#include "library/AlbumLibrary.h"

namespace orvane {

namespace fs = std::filesystem;

std::vector<fs::path> AlbumFoldersIn(const fs::path& folder, std::error_code& error) {
  std::vector<fs::path> folders;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    std::error_code ignored;
    // A failed per-entry check reads as false, so an entry whose type cannot be told is skipped as
    // not being a folder.
    if (it->path().filename().string().starts_with('.') || !it->is_directory(ignored) || it->is_symlink(ignored)) {
      continue;
    }
    folders.push_back(it->path());
  }
  // Sorting makes the result independent of the order in which the directory is listed.
  std::sort(folders.begin(), folders.end());
  return folders;
}

LibraryFolder ReadLibraryFolder(const fs::path& folder) {
  LibraryFolder read;
  read.path = folder;
  IndexState state = IndexState::Missing;
  read.index = AlbumLibrary::Peek(folder, &state);
  if (state == IndexState::Unreadable) {
    read.kind = LibraryFolder::Kind::Damaged;
    // A damaged index is dropped entirely, so the folder reads as having no files.
    read.index = {};
  } else if (read.index.Album()) {
    read.kind = LibraryFolder::Kind::Named;
  } else if (state == IndexState::Read || read.index.Size() > 0) {
    read.kind = LibraryFolder::Kind::Unnamed;
  }
  return read;
}

UpdatePlan PlanUpdate(const LibraryFolder& folder, const std::vector<std::string>& trackIds,
                      std::optional<AudioQuality> quality, std::optional<FileExtension> extension) {
  int high = 0;
  int m4a = 0;
  folder.index.ForEachFile([&](std::string_view name, const IndexedFile& file) {
    high += file.quality == AudioQuality::High ? 1 : 0;
    m4a += name.ends_with(ExtensionText(FileExtension::M4a)) ? 1 : 0;
  });
  const int count = static_cast<int>(folder.index.Size());
  UpdatePlan plan;
  // A tie goes to High: 2 high files of 4 gives 4 >= 4. An empty index gives 0 >= 0, so High and
  // M4a.
  plan.quality = quality.value_or(2 * high >= count ? AudioQuality::High : AudioQuality::Normal);
  plan.extension = extension.value_or(2 * m4a >= count ? FileExtension::M4a : FileExtension::Mp3);
  const std::string_view extensionText = ExtensionText(plan.extension);
  for (std::size_t row = 0; row < trackIds.size(); ++row) {
    const std::optional<std::string> name = folder.index.FileOf(trackIds[row], extensionText);
    // A track counts as held only when the index names a file for it with the chosen extension and
    // Holds finds that file; everything else becomes a row to fetch.
    if (name && folder.index.Holds(folder.path, *name, trackIds[row], plan.quality) != Holding::None) {
      ++plan.present;
    } else {
      plan.rows.push_back(static_cast<int>(row));
    }
  }
  return plan;
}

}  // namespace orvane
