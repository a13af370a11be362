#pragma once
// Loads the service's result pages for a keyword, one after another, and hands on their albums.
#include <stop_token>
#include <string>
#include <vector>

#include "service/PagesEnd.h"
#include "service/SearchPages.h"

namespace orvane {

// Where a search's progress and albums go: the results window, or the command line. Every call but
// Finished returns false when its face is gone or the search was stopped; the search then ends at
// once, quietly, without Finished.
class SearchView {
 public:
  virtual ~SearchView() = default;
  // Page `page` is about to be requested.
  virtual bool Loading(int page) = 0;
  // The albums of page `page`, in page order, as soon as it has been cut (none for a page without).
  virtual bool PageRead(int page, const std::vector<AlbumRow>& albums) = 0;
  // The search has ended (Complete, Capped or Failed); the last call.
  virtual void Finished(const PagesEnd& end) = 0;
};

// The keyword is GB18030 and searched as it is.
void SearchAlbums(SearchView& view, const ServiceConfig& service, const std::string& keyword,
                  const std::stop_token& stop);

}  // namespace orvane
