#pragma once
// Loads an album's complete track list, page by page, from the service's mobile host.
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <vector>

#include "service/PagesEnd.h"
#include "service/TrackListPages.h"

namespace orvane {

// Where a track list goes: the details window, the command line, or a download about to start. Every
// call but Finished returns false when its face is gone or the loader was stopped; the loader then
// ends at once, quietly, without Finished.
class TrackListView {
 public:
  virtual ~TrackListView() = default;
  // Page `page` is about to be requested.
  virtual bool Loading(long long page) = 0;
  // The tracks of page `page`, in page order (numbered on from the tracks of the pages before).
  virtual bool PageRead(long long page, const std::vector<TrackRow>& tracks) = 0;
  // The list has ended (Complete, Capped or Failed); the last call.
  virtual void Finished(const PagesEnd& end) = 0;
};

namespace http {
class Session;
}

// An album's track list read one page at a time, for whoever reads it (the loader below, or a
// download that saves the first pages' tracks while the later pages load).
class TrackListPager {
 public:
  TrackListPager(ServiceConfig service, std::string albumId)
      : service_(std::move(service)), albumId_(std::move(albumId)) {}

  long long Page() const { return page_; }  // the page Next asks for
  // Reads page Page() on `session`: its rows, after which End() is set when it was the last.
  // nullopt when the page could not be read (End() is then Failed), when the list had ended
  // already, or when `stop` came (End() stays unset).
  std::optional<std::vector<TrackRow>> Next(http::Session& session, const std::stop_token& stop);
  const std::optional<PagesEnd>& End() const { return end_; }

 private:
  const ServiceConfig service_;
  const std::string albumId_;
  std::set<long long> requested_;
  long long page_ = 1;
  std::size_t rows_ = 0;
  std::size_t bytes_ = 0;
  std::optional<PagesEnd> end_;
};

// `given`: the session to read the pages on, kept for what comes next (a download); none: its own.
void LoadTrackList(TrackListView& view, const ServiceConfig& service, const std::string& albumId,
                   const std::stop_token& stop, http::Session* given = nullptr);

}  // namespace orvane
