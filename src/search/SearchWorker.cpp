/*
 * Walks the search result pages for a keyword from page 1, each over the same session, and hands
 * each page's albums to the view. A false from the view, or a stop, ends the walk quietly;
 * otherwise one Finished ends it: Failed with the page's status and failure, Complete, or Capped.
 */
#include "search/SearchWorker.h"

#include "http/HttpClient.h"
#include "text/TextHelpers.h"
#include "web/WebRequest.h"

namespace orvane {

void SearchWorker(SearchView& view, const ServiceConfig& service, const std::string& keyword,
                  const std::stop_token& stop) {
  http::Session session;  // every page over the same kept connection
  for (int page = 1;; ++page) {
    if (!view.Loading(page)) return;
    // WebRequest fills these through the pointers below; Failed reports them as they are left.
    int statusCode = 0;
    http::Failure failure = http::Failure::None;
    const std::string answer = WebRequest(SearchPageUrl(service, keyword, page),
                                          {.stop = stop, .session = &session, .failure = &failure,
                                           .statusCode = &statusCode, .maxBodyBytes = kMaxSearchPageBytes});
    if (stop.stop_requested()) return;
    if (!IsSearchPage(statusCode, answer)) {
      view.Finished({PagesEnd::Kind::Failed, page, statusCode, failure});
      return;
    }
    const SearchPage result = CutSearchPage(service, DecodeSearchAnswer(answer));
    if (!view.PageRead(page, result.albums)) return;
    if (!result.hasNext) {
      view.Finished({PagesEnd::Kind::Complete, page});
      return;
    }
    // Checked after PageRead, so the last page's albums are kept; with a cap of 1000, page 1000 is
    // read, then Capped at 1000.
    if (page >= kMaxSearchPages) {
      view.Finished({PagesEnd::Kind::Capped, page});
      return;
    }
  }
}

}  // namespace orvane
