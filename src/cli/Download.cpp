#include "cli/Download.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "album/TrackListWorker.h"
#include "cli/Output.h"
#include "cli/ProgressBoard.h"
#include "download/DownloadFolder.h"
#include "download/DownloadWorker.h"
#include "platform/CodePage.h"

namespace orvane::cli {
namespace {

namespace fs = std::filesystem;

// Gathers an album's track ids, noting the pages on standard error.
class TrackCollector final : public TrackListView {
 public:
  explicit TrackCollector(const std::stop_token& stop) : stop_(stop) {}

  bool Loading(long long) override { return !stop_.stop_requested(); }
  bool PageRead(long long page, const std::vector<TrackRow>& tracks) override {
    for (const TrackRow& track : tracks) ids.push_back(track.id);
    Note("track list page " + std::to_string(page) + ": " + Count(tracks.size(), "track"));
    return !stop_.stop_requested();
  }
  void Finished(const PagesEnd& pagesEnd) override { end = pagesEnd; }

  std::vector<std::string> ids;
  std::optional<PagesEnd> end;  // none after a stop

 private:
  const std::stop_token& stop_;
};

std::string TrackLabel(const TrackUpdate& update) {
  return update.file.empty() ? update.trackId : update.file.filename().string();
}

// One finished track: number, saved|present|failed, track id, file (empty when it got no name).
std::string FinishedLine(const TrackUpdate& update, const char* state) {
  return std::to_string(update.row + 1) + '\t' + state + '\t' + codepage::GbkToUtf8(update.trackId) + '\t' +
         update.file.string() + '\n';
}

// The run's face on the terminal: the board for progress, lines for finished tracks.
class TerminalDownloadView final : public DownloadView {
 public:
  TerminalDownloadView(bool live, int trackCount) : board_(stdout, live, trackCount) {}

  void TrackChanged(const TrackUpdate& update) override {
    switch (update.state) {
      case TrackState::Downloading:
        board_.Running(update.row, TrackLabel(update));
        break;
      case TrackState::Saved:
      case TrackState::SavedUntagged:  // only when tags are asked for, which this command does not yet
        board_.Ended(update.row, FinishedLine(update, "saved"));
        break;
      case TrackState::Present:
        board_.Ended(update.row, FinishedLine(update, "present"));
        if (update.keptHighQuality) {
          Note("track " + std::to_string(update.row + 1) + ": the high-quality file is kept, not replaced by normal quality");
        }
        break;
      case TrackState::Failed:
        board_.Ended(update.row, FinishedLine(update, "failed"));
        break;
      case TrackState::Stopped:
      case TrackState::Cleared:
        board_.Dropped(update.row);
        break;
    }
    board_.Draw(true);
  }
  void TrackProgressed(const TrackProgress& progress) override {
    board_.Received(progress.row, progress.received, progress.total);
    board_.Draw();
  }
  void RunProgressed(const RunProgress& progress) override {
    board_.Speed(progress.bytesPerSecond);
    board_.Draw();
  }
  void Finished(const DownloadOutcome&) override { board_.Clear(); }

 private:
  ProgressBoard board_;
};

// Says how the run ended on standard error; the exit status.
int Report(const DownloadOutcome& outcome, const std::vector<std::string>& ids) {
  const std::string summary = Count(static_cast<std::size_t>(outcome.saved), "track") + " saved, " +
                              std::to_string(outcome.present) + " there already";
  switch (outcome.end) {
    case DownloadEnd::Complete:
      Note(summary);
      return 0;
    case DownloadEnd::SomeFailed: {
      std::string failed;  // "2 (31102), 4 (31104)": track numbers and ids
      for (const int row : outcome.failedRows) {
        if (!failed.empty()) failed += ", ";
        failed += std::to_string(row + 1) + " (" + codepage::GbkToUtf8(ids[static_cast<std::size_t>(row)]) + ")";
      }
      Note(summary + "; " + Count(outcome.failedRows.size(), "track") + " failed: " + failed);
      return 1;
    }
    case DownloadEnd::Paid:
      Note(summary + "; the album is paid content from here on, which cannot be downloaded");
      return 3;
    case DownloadEnd::Unwritable:
      Note(summary + "; cannot write into the folder '" + outcome.folder.string() + "'");
      return 1;
    case DownloadEnd::NoSpace:
      Note(summary + "; the disk is full");
      return 1;
    case DownloadEnd::Stopped:
      Note(summary);
      return 1;
    case DownloadEnd::BadRange:
      break;
  }
  Note("the range holds no tracks of the album");
  return 2;
}

}  // namespace

int RunDownload(const Invocation& invocation, const ServiceConfig& service, const std::stop_token& stop) {
  // Everything the user gave is judged before anything is written.
  const std::optional<std::string> albumId = AlbumIdFromArgument(invocation.subject);
  if (!albumId) {
    Note("'" + invocation.subject + "' is neither an album id nor an album address (http://HOST/album/ID)");
    return 2;
  }
  std::error_code error;
  fs::path base;
  if (invocation.folder) {
    base = fs::absolute(*invocation.folder, error);
    if (error || !IsWritableFolder(base)) {
      Note("cannot write into the folder '" + *invocation.folder + "'");
      return 2;
    }
  }

  TrackCollector tracks(stop);
  TrackListWorker(tracks, service, *albumId, stop);
  if (!tracks.end) return 1;  // stopped
  if (tracks.end->kind == PagesEnd::Kind::Failed) {
    Note("track list page " + std::to_string(tracks.end->page) + " could not be read: " + DescribeFailure(*tracks.end));
    return 1;
  }
  std::string rangeError;
  const std::optional<std::vector<int>> rows = RowsOfRange(invocation.range, tracks.ids.size(), rangeError);
  if (!rows) {
    Note(rangeError);
    return 2;
  }
  if (!invocation.folder) {
    const fs::path here = fs::current_path(error);
    base = ChooseDownloadFolder(error ? fs::path() : here, UserMusicFolder(UserFolders::FromEnvironment()));
  }

  DownloadRequest request;
  request.service = service;
  request.albumId = *albumId;
  request.trackIds = tracks.ids;
  request.rows = *rows;
  request.quality = invocation.highQuality ? AudioQuality::High : AudioQuality::Normal;
  request.extension = invocation.m4a ? FileExtension::M4a : FileExtension::Mp3;
  request.baseFolder = base;
  request.parallel = invocation.jobs;
  request.maxBytesPerSecond = invocation.limitRate;
  // Only result rows carry an album's cover address, so the command line writes tags without a cover.
  request.writeTags = invocation.tags;
  TerminalDownloadView view(::isatty(STDOUT_FILENO) == 1, static_cast<int>(rows->size()));
  const DownloadOutcome outcome = DownloadWorker(request, view, stop);

  return Report(outcome, tracks.ids);
}

}  // namespace orvane::cli
