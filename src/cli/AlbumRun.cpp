/*
 * Reads an album's track list through a TrackListPager in three shapes: the whole list, ids up to
 * the first page with tracks or to the end, or a function that hands out later pages on demand.
 * ReadPages is the loop the first two share. TerminalDownloadView sends each download event to a
 * ProgressBoard on standard output, and to a second live board on standard error when only that is
 * a terminal. The remaining functions word failures and paid stops for messages.
 */
#include "cli/AlbumRun.h"

#include <unistd.h>

#include <iterator>
#include <optional>

#include "album/LoadTrackList.h"
#include "cli/Output.h"
#include "cli/ProgressBoard.h"
#include "platform/CodePage.h"

namespace orvane::cli {
namespace {

std::string PageNote(long long page, std::size_t tracks) {
  return "track list page " + std::to_string(page) + ": " + Count(tracks, "track");
}

// Reads pages of `pager`'s list while `more` says so, handing each page's tracks to `take`. False at
// a stop.
template <class More, class Take>
bool ReadPages(TrackListPager& pager, bool notePages, const std::stop_token& stop, http::Session& session,
               const More& more, const Take& take) {
  // The loop ends when the pager has ended, when `more` refuses, or when Next yields nullopt for a
  // failed page; that last case still returns true, so callers read the pager's end.
  while (!pager.End() && more()) {
    // Read before Next, so the note names the page just fetched.
    const long long page = pager.Page();
    std::optional<std::vector<TrackRow>> tracks = pager.Next(session, stop);
    // A stop returns false even when Next gave tracks, so nothing from a stopped read is handed
    // on.
    if (stop.stop_requested()) return false;
    if (!tracks) break;
    if (notePages) Note(PageNote(page, tracks->size()));
    take(std::move(*tracks));
  }
  return true;
}

std::string TrackLabel(const TrackUpdate& update) {
  // Falls back to the track id while the file has no name yet.
  return update.file.empty() ? update.trackId : update.file.filename().string();
}

// One finished track: number, saved|present|failed, track id, file (empty when it got no name).
std::string FinishedLine(const TrackUpdate& update, const char* state) {
  // Rows are zero-based, so row 2 prints as track 3; the id is converted from GB18030 because
  // results go out as UTF-8.
  return std::to_string(update.row + 1) + '\t' + state + '\t' + codepage::Gb18030ToUtf8(update.trackId) + '\t' +
         update.file.string() + '\n';
}

// The run's face: lines for finished tracks on standard output, and live progress on standard
// output when it is a terminal, else on standard error when that is one (a redirected output still
// shows its progress where the user looks).
class TerminalDownloadView final : public DownloadView {
 public:
  TerminalDownloadView(int trackCount, bool trackLines, bool notePages)
      : results_(stdout, ::isatty(STDOUT_FILENO) == 1, trackCount), trackLines_(trackLines), notePages_(notePages) {
    // With output piped and standard error a terminal, results_ draws nothing live and only prints
    // finished lines, while live_ shows the progress on standard error.
    if (::isatty(STDOUT_FILENO) != 1 && ::isatty(STDERR_FILENO) == 1) live_.emplace(stderr, true, trackCount);
  }

  void TrackChanged(const TrackUpdate& update) override {
    switch (update.state) {
      case TrackState::Downloading:
        ForEach([&](ProgressBoard& board) { board.Running(update.row, TrackLabel(update)); });
        break;
      case TrackState::Saved:
      case TrackState::SavedUntagged:  // --tags could not write them: the file stands as fetched
        Ended(update, "saved");
        break;
      case TrackState::Present:
        Ended(update, "present");
        if (update.keptHighQuality) {
          Tell("track " + std::to_string(update.row + 1) +
               ": the high-quality file is kept, not replaced by normal quality");
        }
        break;
      case TrackState::Failed:
        Ended(update, "failed");
        Note("track " + std::to_string(update.row + 1) + " (" + codepage::Gb18030ToUtf8(update.trackId) +
             ") failed: " + DescribeReason(update.reason));
        break;
      case TrackState::Stopped:
      // Stopped and dropped tracks print no finished line; they are only taken off the boards.
      case TrackState::Dropped: ForEach([&](ProgressBoard& board) { board.Dropped(update.row); }); break;
    }
    // Every state change redraws both boards with true, whereas byte and speed updates call Draw
    // with its default.
    ForEach([](ProgressBoard& board) { board.Draw(true); });
  }
  void TrackProgressed(const TrackProgress& progress) override {
    ForEach([&](ProgressBoard& board) {
      board.Received(progress.row, progress.received, progress.total);
      board.Draw();
    });
  }
  void RunProgressed(const RunProgress& progress) override {
    ForEach([&](ProgressBoard& board) {
      board.Speed(progress.bytesPerSecond);
      board.Draw();
    });
  }
  void ListGrew(long long page, std::size_t tracks) override {
    // Pages read during the download grow the boards' track count by the page's size.
    ForEach([&](ProgressBoard& board) { board.AddTracks(static_cast<int>(tracks)); });
    if (notePages_) Tell(PageNote(page, tracks));
  }
  void Finished(const DownloadOutcome&) override {
    ForEach([](ProgressBoard& board) { board.Clear(); });
  }

 private:
  template <class Do>
  void ForEach(const Do& action) {
    action(results_);
    if (live_) action(*live_);
  }
  void Ended(const TrackUpdate& update, const char* state) {
    // With trackLines_ off the board still gets the row's end, with an empty line to print.
    results_.Ended(update.row, trackLines_ ? FinishedLine(update, state) : std::string());
    // Finished lines go only to standard output; the live board just marks the row as ended.
    if (live_) live_->Ended(update.row, std::string());
  }
  // A note on standard error, above the live lines when they are drawn there.
  void Tell(const std::string& line) {
    if (live_) {
      live_->Print("orvane-dl: " + line + "\n");
    } else {
      Note(line);
    }
  }

  ProgressBoard results_;
  std::optional<ProgressBoard> live_;  // on standard error
  const bool trackLines_;
  const bool notePages_;
};

}  // namespace

TrackList ReadTrackList(const ServiceConfig& service, const std::string& albumId, bool notePages,
                        const std::stop_token& stop, http::Session& session) {
  TrackListPager pager(service, albumId);
  TrackList list;
  // Moves the rows in, so each TrackRow's strings are not copied.
  const auto take = [&list](std::vector<TrackRow>&& tracks) {
    list.tracks.insert(list.tracks.end(), std::make_move_iterator(tracks.begin()),
                       std::make_move_iterator(tracks.end()));
  };
  // end stays nullopt after a stop; after a failed page it takes the pager's end, which carries
  // the failure.
  if (ReadPages(
          pager, notePages, stop, session, [] { return true; }, take))
    list.end = pager.End();
  return list;
}

bool ReadTrackIds(TrackListPager& pager, std::deque<std::string>& ids, bool firstTracks, bool notePages,
                  const std::stop_token& stop, http::Session& session) {
  // With firstTracks, `more` holds only while ids is empty. For example, if page 1 is empty and
  // page 2 has 10 tracks, both pages are read and reading stops there.
  return ReadPages(
      pager, notePages, stop, session, [&] { return !firstTracks || ids.empty(); },
      [&ids](std::vector<TrackRow>&& tracks) {
        for (TrackRow& track : tracks) ids.push_back(std::move(track.id));
      });
}

std::function<std::optional<GrowingTrackList::Page>(http::Session&, const std::stop_token&)> NextPages(
    TrackListPager& pager) {
  // The lambda holds a reference to pager, which must outlive it; a failed page gives nullopt, and
  // a stop is left for the caller to check.
  return [&pager](http::Session& session, const std::stop_token& stop) -> std::optional<GrowingTrackList::Page> {
    const long long number = pager.Page();
    std::optional<std::vector<TrackRow>> tracks = pager.Next(session, stop);
    if (!tracks) return std::nullopt;
    return GrowingTrackList::Page{number, TrackIds(std::move(*tracks))};
  };
}

std::string ListFailure(const PagesEnd& end) {
  // A 404 on any page is worded as the album being gone, whichever page it was.
  if (end.reason.status == 404) return "gone from the service (its track list answers 404)";
  return "track list page " + std::to_string(end.page) + " could not be read: " + DescribeFailure(end);
}

std::vector<std::string> TrackIds(const std::vector<TrackRow>& tracks) {
  std::vector<std::string> ids;
  ids.reserve(tracks.size());
  for (const TrackRow& track : tracks) ids.push_back(track.id);
  return ids;
}

std::vector<std::string> TrackIds(std::vector<TrackRow>&& tracks) {
  // Moved into a local so the caller's rows and their memory are freed when this returns.
  std::vector<TrackRow> taken = std::move(tracks);
  std::vector<std::string> ids;
  ids.reserve(taken.size());
  for (TrackRow& track : taken) ids.push_back(std::move(track.id));
  return ids;
}

DownloadOutcome RunAlbum(const DownloadRequest& request, bool trackLines, bool notePages, const std::stop_token& stop) {
  // A growing list starts with the ids known so far; ListGrew adds later pages to the board.
  const std::size_t tracks = request.growing != nullptr ? request.growing->ids.size() : request.rows.size();
  TerminalDownloadView view(static_cast<int>(tracks), trackLines, notePages);
  return DownloadAlbum(request, view, stop);
}

std::string FailedTracks(const std::vector<int>& rows, const TrackIdOf& trackIds) {
  std::string failed;
  for (const int row : rows) {
    if (!failed.empty()) failed += ", ";
    // Rows {1, 3} print as "2 (id), 4 (id)", each id converted to UTF-8.
    failed += std::to_string(row + 1) + " (" + codepage::Gb18030ToUtf8(trackIds(row)) + ")";
  }
  return failed;
}

std::string PaidStop(const DownloadOutcome& outcome, const TrackIdOf& trackIds, AudioQuality quality) {
  // A negative paidRow means no row is known, so the message names none.
  if (outcome.paidRow < 0) return "stopped at paid content, which cannot be downloaded";
  std::string text = "stopped at track " + FailedTracks({outcome.paidRow}, trackIds) + ": paid content in " +
                     std::string(QualityName(quality)) + " quality, which cannot be downloaded";
  if (outcome.paidHasNormal) text += "; its normal quality can be saved with --quality normal";
  return text;
}

}  // namespace orvane::cli
