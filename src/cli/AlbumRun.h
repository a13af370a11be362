#pragma once
// One album as download and update fetch it: its track list, then its tracks through the core's
// download run with progress on the terminal.
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "download/DownloadWorker.h"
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

// Why a track list could not be read, in a few words: "gone from the service" for a 404, else
// "track list page N could not be read: HTTP status 503" and the like.
std::string ListFailure(const PagesEnd& end);

std::vector<std::string> TrackIds(const std::vector<TrackRow>& tracks);
// The same, taking the ids out of a list that is no longer needed (its memory goes with it).
std::vector<std::string> TrackIds(std::vector<TrackRow>&& tracks);

// Runs the request with a live board when standard output or standard error is a terminal. `trackLines`: a line per
// finished track on standard output (number, saved|present|failed, track id, file).
DownloadOutcome RunAlbum(const DownloadRequest& request, bool trackLines, const std::stop_token& stop);

// "2 (31102), 4 (31104)": the numbers and ids of failed rows.
std::string FailedTracks(const std::vector<int>& rows, const std::vector<std::string>& trackIds);

// Why a run ended at paid content: "stopped at track 3 (31103): paid content in high quality, which
// cannot be downloaded", with how its normal quality can be saved when its record has that.
std::string PaidStop(const DownloadOutcome& outcome, const std::vector<std::string>& trackIds, AudioQuality quality);

// The exit status of several albums together: 1 when any failed, else 3 when paid content stopped
// any, else 0.
int CombinedStatus(int status, int albumStatus);

}  // namespace orvane::cli
