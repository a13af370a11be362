#pragma once
// The service's track lists: album ids and addresses, the address of each track-list page and the
// tracks cut out of a page.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "service/ServiceHosts.h"

namespace orvane {

struct TrackRow {
  std::string title;  // GB18030
  std::string id;
};

// A track list never reads more pages than this, whatever the pages say.
inline constexpr std::size_t kMaxTrackListPages = 10000;
// A track-list page holds tens of kilobytes; a larger answer is refused as too large.
inline constexpr std::size_t kMaxTrackListPageBytes = std::size_t{4} << 20;
// A row's title is cut to this many bytes, on a character boundary, as a record's is.
inline constexpr std::size_t kMaxTrackTitleBytes = 1024;

// The album id of an album address: what follows its last "/", after dropping one trailing "/".
std::string AlbumIdFromAddress(const std::string& address);

// The album id that a user names either by the album's address as the results list holds it
// ("http://" HOST "/album/" ID, one final "/" allowed, "https://" too) or by the bare id. An id is
// one or more ASCII digits. nullopt for anything else.
std::optional<std::string> AlbumIdFromArgument(std::string_view argument);

// The album's address on the main host, as the results list holds it.
std::string AlbumAddress(const ServiceConfig& service, const std::string& albumId);

std::string TrackListUrl(const ServiceConfig& service, const std::string& albumId, long long page);

struct TrackListPage {
  std::vector<TrackRow> tracks;  // in page order
  long long nextPage = 0;        // "next_page": the page to ask for next, 0 (or less) when none
};

// Reads one answer (the body as it came, UTF-8) to a track-list request. Only a 2xx answer holding
// a JSON object with "html" is a track-list page; anything else (an error status, an HTML busy
// page) means the list could not be loaded, not that it ends here: nullopt.
std::optional<TrackListPage> ReadTrackListPage(int status, std::string_view answer);

// The tracks of one track-list page's "html" member (GB18030), in page order.
std::vector<TrackRow> CutTrackRows(const std::string& html);

}  // namespace orvane
