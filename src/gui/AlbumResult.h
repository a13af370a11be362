#pragma once
// An album of the search results as the windows keep it: the row the results list shows, and the
// album id its link names.
#include <string>
#include <utility>

#include "service/SearchPages.h"
#include "service/TrackListPages.h"

namespace orvane {

struct AlbumResult {
  std::string id;
  AlbumRow row;
};

inline AlbumResult MakeAlbumResult(AlbumRow row) {
  std::string id = AlbumIdFromAddress(row.link);
  return {std::move(id), std::move(row)};
}

}  // namespace orvane
