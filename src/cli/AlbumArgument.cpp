/*
 * Turns an ALBUM argument into an album id with the service's parser, and notes on standard error
 * any argument that names no album.
 */
#include "cli/AlbumArgument.h"

#include "cli/Output.h"
#include "service/TrackListPages.h"

namespace orvane::cli {

std::optional<std::string> AlbumIdOf(std::string_view text) { return AlbumIdFromArgument(text); }

std::optional<std::string> AlbumIdOfArgument(const std::string& argument) {
  std::optional<std::string> albumId = AlbumIdOf(argument);
  if (!albumId) Note("'" + argument + "' is neither an album id nor an album address (http://HOST/album/ID)");
  return albumId;
}

}  // namespace orvane::cli
