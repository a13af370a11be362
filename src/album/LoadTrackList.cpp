/*
 * TrackListPager reads one track-list page per Next call, counts the pages asked for, the rows and
 * the title and id bytes, and records in end_ why the list stopped: a failed read, no further page
 * or a repeated one, or a cap on pages, rows or bytes. LoadTrackList drives a pager on one
 * session, telling the view before and after each page, returning quietly when the view declines
 * or stop comes, and calling Finished only after the pager has ended.
 */
#include "album/LoadTrackList.h"

#include "http/HttpClient.h"
#include "web/PageFetch.h"

namespace orvane {

std::optional<std::vector<TrackRow>> TrackListPager::Next(http::Session& session, const std::stop_token& stop) {
  if (end_) return std::nullopt;
  // Recorded before the fetch, so a next_page equal to this page counts as a repeat.
  requested_.insert(page_);
  const PageAnswer answer = FetchPage(session, TrackListUrl(service_, albumId_, page_), service_.bounds, service_.retry,
                                      kMaxTrackListPageBytes, stop);
  // end_ stays unset here, so LoadTrackList returns without calling Finished.
  if (stop.stop_requested()) return std::nullopt;
  std::optional<TrackListPage> result = ReadTrackListPage(answer.status, answer.text);
  if (!result) {
    end_ = PagesEnd::FailedAt(page_, answer.status, answer.failure);
    return std::nullopt;
  }
  rows_ += result->tracks.size();
  for (const TrackRow& row : result->tracks) bytes_ += row.title.size() + row.id.size();
  const long long next = result->nextPage;
  // A page number already asked for would go round in circles; a negative one names no page.
  if (next <= 0 || requested_.count(next) != 0) {
    end_ = {PagesEnd::Kind::Complete, page_};
  } else if (requested_.size() >= kMaxTrackListPages || rows_ >= service_.maxTrackRows ||
             bytes_ >= service_.maxTrackListBytes) {
    end_ = {PagesEnd::Kind::Capped, page_};
  } else {
    page_ = next;
  }
  return std::move(result->tracks);
}

void LoadTrackList(TrackListView& view, const ServiceConfig& service, const std::string& albumId,
                   const std::stop_token& stop, http::Session* given) {
  http::Session own;
  http::Session& session = given != nullptr ? *given : own;  // every page over the same kept connection
  TrackListPager pager(service, albumId);
  while (!pager.End()) {
    const long long page = pager.Page();
    if (!view.Loading(page)) return;
    const std::optional<std::vector<TrackRow>> tracks = pager.Next(session, stop);
    if (stop.stop_requested()) return;
    // A failed page gives nullopt with End() set, so the loop ends and Finished reports it.
    if (tracks && !view.PageRead(page, *tracks)) return;
  }
  view.Finished(*pager.End());
}

}  // namespace orvane
