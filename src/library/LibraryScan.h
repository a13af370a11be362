#pragma once
// A download folder as a library: the album folders directly under it, the album each one holds,
// and what an update of one of them fetches.
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "library/AlbumIndex.h"
#include "service/AudioFormat.h"

namespace orvane {

struct LibraryFolder {
  enum class Kind {
    Named,    // its index names its album
    NoIndex,  // nothing of this program's in it
    Unnamed,  // an index written before albums were named
    Damaged,  // an index that cannot be read
  };
  std::filesystem::path path;
  Kind kind = Kind::NoIndex;
  AlbumIndex index;  // with what the journal adds; empty when Damaged
};

// The folders directly under `folder`, in name order: hidden names and symbolic links left out, so an
// update never writes outside it. Sets `error` when `folder` cannot be listed.
std::vector<std::filesystem::path> AlbumFoldersIn(const std::filesystem::path& folder, std::error_code& error);

// Reads an album folder without writing anything.
LibraryFolder ReadLibraryFolder(const std::filesystem::path& folder);

struct UpdatePlan {
  AudioQuality quality = AudioQuality::High;
  FileExtension extension = FileExtension::M4a;
  std::vector<int> rows;  // rows of the track list the folder does not hold, in list order
  int present = 0;        // tracks of the list it holds
};

// What an update of `folder` fetches of the album's track list `trackIds`, in `quality` and
// `extension` when given, else in those most of its saved tracks have (high and ".m4a" on a tie).
// A track is held when the index names a file with it, of that extension, in that quality or a
// higher one, of the size recorded.
UpdatePlan PlanUpdate(const LibraryFolder& folder, const std::vector<std::string>& trackIds,
                      std::optional<AudioQuality> quality, std::optional<FileExtension> extension);

}  // namespace orvane
