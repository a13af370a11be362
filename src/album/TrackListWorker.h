#pragma once
// Loads an album's complete track list, page by page, from the service's mobile host.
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

// `session`: the one to read the pages on, kept for what comes next (a download); none: its own.
void TrackListWorker(TrackListView& view, const ServiceConfig& service, const std::string& albumId,
                     const std::stop_token& stop, http::Session* session = nullptr);

}  // namespace orvane
