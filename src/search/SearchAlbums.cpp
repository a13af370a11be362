/*
 * Fetches the search result pages for a keyword from page 1 over one kept session and hands each
 * page's albums to the view. A false from Loading or PageRead, or a stop, ends the run quietly;
 * otherwise one Finished closes it: Failed, Complete without a next link, or Capped.
 */
#include "search/SearchAlbums.h"

#include "http/HttpClient.h"
#include "text/TextHelpers.h"
#include "web/PageFetch.h"

namespace orvane {

void SearchAlbums(SearchView& view, const ServiceConfig& service, const std::string& keyword,
                  const std::stop_token& stop) {
  http::Session session;  // every page over the same kept connection
  for (int page = 1;; ++page) {
    if (!view.Loading(page)) return;
    const PageAnswer answer = FetchPage(session, SearchPageUrl(service, keyword, page), service.bounds, service.retry,
                                        kMaxSearchPageBytes, stop);
    // A fetch cut short by a stop is not reported as a failed page.
    if (stop.stop_requested()) return;
    if (!IsSearchPage(answer.status, answer.text)) {
      view.Finished(PagesEnd::FailedAt(page, answer.status, answer.failure));
      return;
    }
    const SearchPage result = CutSearchPage(service, DecodeSearchAnswer(answer.text));
    if (!view.PageRead(page, result.albums)) return;
    if (!result.hasNext) {
      view.Finished({PagesEnd::Kind::Complete, page});
      return;
    }
    if (page >= kMaxSearchPages) {
      view.Finished({PagesEnd::Kind::Capped, page});
      return;
    }
  }
}

}  // namespace orvane
