#include "album/TrackListWorker.h"

#include <set>

#include "http/HttpClient.h"
#include "web/WebRequest.h"

namespace orvane {

void TrackListWorker(TrackListView& view, const ServiceConfig& service, const std::string& albumId,
                     const std::stop_token& stop, http::Session* given) {
  std::set<long long> requested;
  http::Session own;
  http::Session& session = given != nullptr ? *given : own;  // every page over the same kept connection
  long long page = 1;
  while (true) {
    if (!view.Loading(page)) return;
    requested.insert(page);
    int statusCode = 0;
    http::Failure failure = http::Failure::None;
    const std::string answer = WebRequest(TrackListUrl(service, albumId, page),
                                          {.stop = stop, .session = &session, .failure = &failure,
                                           .statusCode = &statusCode, .maxBodyBytes = kMaxTrackListPageBytes});
    if (stop.stop_requested()) return;
    const std::optional<TrackListPage> result = ReadTrackListPage(statusCode, answer);
    if (!result) {
      view.Finished({PagesEnd::Kind::Failed, page, statusCode, failure});
      return;
    }
    if (!view.PageRead(page, result->tracks)) return;
    const long long next = result->nextPage;
    // A page number already asked for would go round in circles; a negative one names no page.
    if (next <= 0 || requested.count(next) != 0) {
      view.Finished({PagesEnd::Kind::Complete, page});
      return;
    }
    if (requested.size() >= kMaxTrackListPages) {
      view.Finished({PagesEnd::Kind::Capped, page});
      return;
    }
    page = next;
  }
}

}  // namespace orvane
