#pragma once
// Saves tracks of an album as audio files. Records are fetched ahead, names are given in track order,
// up to `parallel` audio transfers run at once, transient failures are retried (an audio transfer
// going on from the bytes it has), and tracks the album folder already holds are not fetched again.
// No window toolkit here: a face (the details window, the command line) passes a DownloadView.
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "http/Reason.h"
#include "http/Retry.h"
#include "library/AlbumIndex.h"
#include "service/ServiceHosts.h"

namespace orvane {

namespace http {
class Session;
}

// Audio transfers at once. 1 gives the strict order: each track whole (record, audio, file) before
// the next one's record is asked for.
inline constexpr int kParallelTransfers = 4;

// An album's track list that is read while its tracks download: the first pages' tracks are saved
// while the later pages load. The face reads the first page (a missing album is told before anything
// is made); the run asks `nextPage` for the rest, one page at a time on whichever of its sessions is
// free, and appends their ids to `ids`, which the face reads again once the run has ended.
struct GrowingTrackList {
  struct Page {
    long long number = 0;
    std::vector<std::string> ids;  // in list order
  };
  std::deque<std::string> ids;  // every track's id so far, in list order: a track's row is its index
  // The list's next page; nullopt once the list has ended, however it ended (the face tells how),
  // or at `stop`.
  std::function<std::optional<Page>(http::Session& session, const std::stop_token& stop)> nextPage;
};

struct DownloadRequest {
  ServiceConfig service;  // where the track records are
  // Recorded in the album folder's index, and names the folder when its title leaves no name.
  std::string albumId;
  std::string albumTitle;  // recorded with the id (GB18030); empty: the track records' album title
  // The album folder, when it is known already (an update); empty: named after the album's title in
  // baseFolder.
  std::filesystem::path albumFolder;
  std::vector<std::string> trackIds;  // the album's track ids in list order: a track's row is its index
  std::vector<int> rows;              // the rows to save (from 0), in this order; see RangeRows
  // Set: every track of this list is saved, and trackIds and rows are not used. Not with writeTags,
  // whose tags name the album's track count.
  GrowingTrackList* growing = nullptr;
  AudioQuality quality = AudioQuality::High;
  FileExtension extension = FileExtension::M4a;
  std::filesystem::path baseFolder;  // album folders are made in it (see ChooseDownloadFolder)
  int parallel = kParallelTransfers;
  http::RetryPolicy retry = {};  // for records and audio alike
  // Tags each saved file with its record's title and album title, its row number of the album's
  // rows and the album's cover (fetched once; none when it cannot be had). Off: the files hold the
  // service's bytes exactly.
  bool writeTags = false;
  std::string coverAddress;             // the album's cover image; empty: tags without a cover
  std::uint64_t maxBytesPerSecond = 0;  // the audio of the whole run, all transfers together; 0: no cap
  // A session to go on with (the track list's, whose connection is open): the run's first thread
  // uses it, and nothing else may until the run has ended. None: every thread opens its own.
  http::Session* session = nullptr;
};

enum class TrackState {
  Downloading,    // its audio is being fetched
  Saved,          // its file is written (and tagged when asked, or it is no MP4 or MP3)
  SavedUntagged,  // its file is written, but the tags asked for could not be
  Present,        // the album folder holds it already: the index's file, same quality (or high where
                  // normal is asked for), same size; or a file of its name, of its audio's length
  Failed,         // its record or audio could not be had, or its file not written
  Stopped,        // its transfer was aborted by a stop
  Dropped,        // the run ended at it or before its transfer could end (paid content, folder, full disk)
};

struct TrackUpdate {
  int row = 0;
  std::string trackId;
  TrackState state = TrackState::Downloading;
  std::filesystem::path file;    // where it is saved; empty before its name is given
  bool keptHighQuality = false;  // Present: a high-quality file where normal quality was asked for
  http::Reason reason = {};      // Failed: why
};

struct TrackProgress {
  int row = 0;
  std::uint64_t received = 0;  // bytes of its file so far
  std::optional<std::uint64_t> total;
};

struct RunProgress {
  int done = 0;               // tracks saved or present
  int total = 0;              // tracks of the run
  std::uint64_t bytes = 0;    // audio bytes received so far
  double bytesPerSecond = 0;  // over the last seconds
};

enum class DownloadEnd {
  Complete,    // every track saved or present
  SomeFailed,  // the rest saved or present
  Paid,        // a record without the audio address: nothing after it was fetched
  Unwritable,  // an album folder that takes no files
  NoSpace,     // a write found no room: the transfers were aborted
  Stopped,     // the caller's stop
  BadRange,    // no rows, or rows outside the list: nothing was fetched
};

struct DownloadOutcome {
  DownloadEnd end = DownloadEnd::Complete;
  int saved = 0;
  int present = 0;
  std::vector<int> failedRows;   // in track order
  std::filesystem::path folder;  // Unwritable: the folder
  int paidRow = -1;              // Paid: the row whose record has no audio of the quality asked for
  bool paidHasNormal = false;    // Paid: that record has normal-quality audio
};

// What a run tells its face. Every call comes from the thread that runs DownloadAlbum, one at a time;
// none but Finished may wait on anything (a window posts them and goes on).
class DownloadView {
 public:
  virtual ~DownloadView() = default;
  virtual void TrackChanged(const TrackUpdate& update) = 0;
  // While a track's audio comes in, at most five times a second per track.
  virtual void TrackProgressed(const TrackProgress& progress) = 0;
  // At the start, then at most five times a second while something changes, and once at the end.
  virtual void RunProgressed(const RunProgress& progress) = 0;
  // A growing track list's page `page` was read and added `tracks` tracks to the run.
  virtual void ListGrew(long long /*page*/, std::size_t /*tracks*/) {}
  // The last call, after every transfer has ended and every temporary file is gone.
  virtual void Finished(const DownloadOutcome& outcome) = 0;
};

// Runs the request to its end and returns the outcome it gave to view.Finished. A stop aborts the
// transfers at once; files saved stay.
DownloadOutcome DownloadAlbum(const DownloadRequest& request, DownloadView& view, std::stop_token stop);

}  // namespace orvane
