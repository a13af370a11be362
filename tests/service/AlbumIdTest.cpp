// Album ids out of album addresses (the results list's column) and out of what a user types.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "service/TrackListPages.h"

namespace orvane {
namespace {

TEST(AlbumId, FromAnAddressIsItsLastPiece) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"http://h.invalid/album/123", "123"},
      {"http://h.invalid/album/123/", "123"},  // one final "/" is dropped
      {"http://h.invalid/album/123//", ""},    // but only one
      {"123", "123"},
      {"", ""},
  };
  for (const auto& [address, id] : cases) EXPECT_EQ(AlbumIdFromAddress(address), id) << address;
}

TEST(AlbumId, FromAnArgumentIsABareIdOrAnAlbumAddress) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"200001", "200001"},
      {"http://127.0.0.1:8080/album/200001", "200001"},
      {"http://www.orvane.invalid/album/7/", "7"},
      {"HTTPS://www.orvane.invalid/album/7", "7"},
      {"", std::nullopt},
      {"12a", std::nullopt},
      {"-5", std::nullopt},
      {" 5", std::nullopt},
      {"http:///album/7", std::nullopt},          // no host
      {"http://h.invalid/album/", std::nullopt},  // no id
      {"http://h.invalid/album/7//", std::nullopt},
      {"http://h.invalid/track/7", std::nullopt},
      {"http://h.invalid/album/7?page=2", std::nullopt},
      {"http://h.invalid/album/7&aid=8", std::nullopt},  // nothing may leak into the track-list query
      {"ftp://h.invalid/album/7", std::nullopt},
      {"h.invalid/album/7", std::nullopt},
  };
  for (const auto& [argument, id] : cases) EXPECT_EQ(AlbumIdFromArgument(argument), id) << argument;
}

}  // namespace
}  // namespace orvane
