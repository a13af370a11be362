#pragma once
// One album as download and update fetch it: its track list, then its tracks through the core's
// download run with progress on the terminal.
#include <deque>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "album/LoadTrackList.h"
#include "download/DownloadAlbum.h"
#include "http/HttpClient.h"
#include "service/PagesEnd.h"
#include "service/TrackListPages.h"

namespace orvane::cli {

// Tracks of one album or several.
struct TrackTally {
  int saved = 0;
  int present = 0;
  int failed = 0;

  void Add(const DownloadOutcome& outcome) {
    saved += outcome.saved;
    present += outcome.present;
    failed += static_cast<int>(outcome.failedRows.size());
  }
};

struct TrackList {
  std::vector<TrackRow> tracks;
  std::optional<PagesEnd> end;  // none after a stop
};

// The album's whole track list; each page is noted on standard error when `notePages`.
// `session` is kept for the download that follows, so one connection serves both.
TrackList ReadTrackList(const ServiceConfig& service, const std::string& albumId, bool notePages,
                        const std::stop_token& stop, http::Session& session);

// Reads the album's track list on `session`, appending its ids to `ids`: to its end, or with
// `firstTracks` only up to the first page that holds tracks (a download reads the rest as it goes).
// Each page is noted on standard error when `notePages`. False at a stop.
bool ReadTrackIds(TrackListPager& pager, std::deque<std::string>& ids, bool firstTracks, bool notePages,
                  const std::stop_token& stop, http::Session& session);

// The later pages of `pager`'s list for a download that reads them as it goes.
std::function<std::optional<GrowingTrackList::Page>(http::Session&, const std::stop_token&)> NextPages(
    TrackListPager& pager);

// Why a track list could not be read, in a few words: "gone from the service" for a 404, else
// "track list page N could not be read: HTTP status 503" and the like.
std::string ListFailure(const PagesEnd& end);

std::vector<std::string> TrackIds(const std::vector<TrackRow>& tracks);
// The same, taking the ids out of a list that is no longer needed (its memory goes with it).
std::vector<std::string> TrackIds(std::vector<TrackRow>&& tracks);

// Runs the request with a live board when standard output or standard error is a terminal. `trackLines`: a line per
// finished track on standard output (number, saved|present|failed, track id, file). `notePages`: the
// pages of a growing track list are noted on standard error.
DownloadOutcome RunAlbum(const DownloadRequest& request, bool trackLines, bool notePages, const std::stop_token& stop);

// The track id of a row of the album.
using TrackIdOf = std::function<const std::string&(int row)>;

// "2 (31102), 4 (31104)": the numbers and ids of failed rows.
std::string FailedTracks(const std::vector<int>& rows, const TrackIdOf& trackIds);

// Why a run ended at paid content: "stopped at track 3 (31103): paid content in high quality, which
// cannot be downloaded", with how its normal quality can be saved when its record has that.
std::string PaidStop(const DownloadOutcome& outcome, const TrackIdOf& trackIds, AudioQuality quality);

}  // namespace orvane::cli
