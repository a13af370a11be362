/*
 * Walks one album's track list page by page over a single HTTP session. Each page is announced to
 * the view, then fetched, parsed and handed on. The loop then follows the page's own next-page
 * number until the list ends, repeats, reaches a cap or fails. When the view answers false or a
 * stop is requested, the loop ends at once without calling Finished.
 */
#include "album/TrackListWorker.h"

#include <set>

#include "http/HttpClient.h"
#include "web/PageFetch.h"

namespace orvane {

void TrackListWorker(TrackListView& view, const ServiceConfig& service, const std::string& albumId,
                     const std::stop_token& stop, http::Session* given) {
  // Every page number asked for so far; a next page that points back into this set ends the list
  // as Complete instead of looping.
  std::set<long long> requested;
  http::Session own;
  http::Session& session = given != nullptr ? *given : own;  // every page over the same kept connection
  long long page = 1;
  std::size_t rows = 0;
  std::size_t bytes = 0;
  while (true) {
    if (!view.Loading(page)) return;
    requested.insert(page);
    const PageAnswer answer = FetchPage(session, TrackListUrl(service, albumId, page), service.bounds, service.retry,
                                        kMaxTrackListPageBytes, stop);
    // Checked before parsing, so a fetch cut short by the stop ends quietly rather than being
    // reported as a Failed list.
    if (stop.stop_requested()) return;
    const std::optional<TrackListPage> result = ReadTrackListPage(answer.status, answer.text);
    if (!result) {
      view.Finished({PagesEnd::Kind::Failed, page, answer.status, answer.failure});
      return;
    }
    if (!view.PageRead(page, result->tracks)) return;
    rows += result->tracks.size();
    for (const TrackRow& row : result->tracks) bytes += row.title.size() + row.id.size();
    const long long next = result->nextPage;
    // A page number already asked for would go round in circles; a negative one names no page.
    if (next <= 0 || requested.count(next) != 0) {
      view.Finished({PagesEnd::Kind::Complete, page});
      return;
    }
    // The counts are cumulative over all pages read, so the Capped end can fall on any page once a
    // total passes its limit.
    if (requested.size() >= kMaxTrackListPages || rows >= service.maxTrackRows || bytes >= service.maxTrackListBytes) {
      view.Finished({PagesEnd::Kind::Capped, page});
      return;
    }
    page = next;
  }
}

}  // namespace orvane
