#include "cli/Download.h"

#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <system_error>

#include "cli/AlbumArgument.h"
#include "cli/AlbumRun.h"
#include "cli/BaseFolder.h"
#include "cli/Output.h"
#include "download/DownloadAlbum.h"
#include "library/AlbumList.h"
#include "library/DownloadFolder.h"

namespace orvane::cli {
namespace {

namespace fs = std::filesystem;

// Says how the run ended on standard error, each line after `prefix`; the exit status.
ExitStatus Report(const DownloadOutcome& outcome, const TrackIdOf& ids, AudioQuality quality,
                  const std::string& prefix) {
  const auto note = [&prefix](const std::string& line) { Note(prefix + line); };
  const std::string summary = Count(static_cast<std::size_t>(outcome.saved), "track") + " saved, " +
                              std::to_string(outcome.present) + " there already";
  switch (outcome.end) {
    case DownloadEnd::Complete: note(summary); return ExitStatus::Ok;
    case DownloadEnd::SomeFailed:
      note(summary + "; " + Count(outcome.failedRows.size(), "track") +
           " failed: " + FailedTracks(outcome.failedRows, ids));
      return ExitStatus::Failed;
    case DownloadEnd::Paid: note(summary + "; " + PaidStop(outcome, ids, quality)); return ExitStatus::Paid;
    case DownloadEnd::Unwritable: {
      std::error_code error;
      const bool file = fs::exists(outcome.folder, error) && !fs::is_directory(outcome.folder, error);
      note(summary + "; " +
           (file ? "'" + outcome.folder.string() + "' is in the album folder's place and is not a folder"
                 : "cannot write into the album folder '" + outcome.folder.string() + "'"));
      // Nothing written is a folder that cannot be used; a folder lost midway is a failure.
      return outcome.saved == 0 ? ExitStatus::Usage : ExitStatus::Failed;
    }
    case DownloadEnd::NoSpace: note(summary + "; the disk is full"); return ExitStatus::Failed;
    case DownloadEnd::Stopped: note(summary); return ExitStatus::Failed;
    case DownloadEnd::BadRange: break;
  }
  note("the range holds no tracks of the album");
  return ExitStatus::Usage;
}

// The albums named on the command line, then those of the batch file; nullopt (noted) when an
// argument names no album or the batch file cannot be read. A batch line that names no album is
// noted by its number and makes `status` failed.
std::optional<std::vector<std::string>> AlbumsAsked(const DownloadOptions& options, ExitStatus& status) {
  std::vector<std::string> albums;
  for (const std::string& argument : options.albums) {
    const std::optional<std::string> albumId = AlbumIdOfArgument(argument);
    if (!albumId) return std::nullopt;
    albums.push_back(*albumId);
  }
  if (!options.batch) return albums;
  AlbumList list;
  if (*options.batch == "-") {
    list = ReadAlbumList(std::cin);
  } else {
    std::error_code error;
    std::ifstream in;
    if (!fs::is_directory(*options.batch, error)) in.open(*options.batch, std::ios::binary);
    if (!in.is_open()) {
      Note("cannot read the batch file '" + *options.batch + "'");
      return std::nullopt;
    }
    list = ReadAlbumList(in);
  }
  for (const AlbumListError& bad : list.errors) {
    Note("batch line " + std::to_string(bad.line) + ": '" + bad.text + "' is neither an album id nor an album address");
    status = ExitStatus::Failed;
  }
  for (const ListedAlbum& album : list.albums) albums.push_back(album.albumId);
  return albums;
}

}  // namespace

ExitStatus RunDownload(const DownloadOptions& options, const ServiceConfig& service, const std::stop_token& stop) {
  // Everything the user typed is judged before anything is written.
  ExitStatus status = ExitStatus::Ok;
  const std::optional<std::vector<std::string>> albums = AlbumsAsked(options, status);
  if (!albums) return ExitStatus::Usage;
  if (options.folder) {
    if (const std::string problem = DirProblem(*options.folder); !problem.empty()) {
      Note(problem);
      return ExitStatus::Usage;
    }
  }
  fs::path base;  // made or chosen once the first track list is read

  // One album is told as before; several each get their id before their notes, and a total.
  const bool several = albums->size() > 1 || options.batch.has_value();
  TrackTally total;
  http::Session session;  // the track lists' connection serves the downloads too
  for (const std::string& albumId : *albums) {
    const std::string prefix = several ? "album " + albumId + ": " : std::string();
    TrackListPager pager(service, albumId);
    // A whole album is saved while its track list loads, from its first page's tracks on; a range
    // needs the album's track count first, and so do tags.
    GrowingTrackList growing;
    const bool whole = !options.range && !options.tags;
    if (!ReadTrackIds(pager, growing.ids, whole, !several, stop, session)) return ExitStatus::Failed;  // stopped
    // (A whole album stops at the first page with tracks: a page that failed before left it none.)
    if (pager.End() && pager.End()->kind == PagesEnd::Kind::Failed) {
      Note(prefix + ListFailure(*pager.End()));
      status = CombinedStatus(status, ExitStatus::Failed);
      continue;
    }
    std::string rangeError;
    const std::optional<std::vector<int>> rows = RowsOfRange(options.range, growing.ids.size(), rangeError);
    if (!rows) {
      Note(prefix + rangeError);
      if (!several) return ExitStatus::Usage;
      status = CombinedStatus(status, ExitStatus::Failed);
      continue;
    }
    if (base.empty()) {
      const std::optional<fs::path> chosen = options.folder ? MakeDir(*options.folder) : DefaultBaseFolder();
      if (!chosen) return ExitStatus::Usage;
      base = *chosen;
    }

    DownloadRequest request;
    request.service = service;
    request.albumId = albumId;
    if (whole) {
      growing.nextPage = NextPages(pager);
      request.growing = &growing;
    } else {
      request.trackIds.assign(std::make_move_iterator(growing.ids.begin()), std::make_move_iterator(growing.ids.end()));
      request.rows = *rows;
    }
    request.quality = options.quality;
    request.extension = options.extension;
    request.baseFolder = base;
    request.parallel = options.transfer.jobs;
    request.retry = request.service.retry;
    request.maxBytesPerSecond = options.transfer.limitRate;
    request.session = &session;
    // Only result rows carry an album's cover address, so the command line writes tags without a cover.
    request.writeTags = options.tags;
    const DownloadOutcome outcome = RunAlbum(request, true, !several, stop);
    total.Add(outcome);
    const TrackIdOf idOf = [&](int row) -> const std::string& {
      const auto index = static_cast<std::size_t>(row);
      return whole ? growing.ids[index] : request.trackIds[index];
    };
    ExitStatus albumStatus = Report(outcome, idOf, request.quality, prefix);
    if (outcome.end == DownloadEnd::Stopped) return ExitStatus::Failed;
    // The tracks of the pages before stand; the rest of the album is not there.
    if (pager.End() && pager.End()->kind == PagesEnd::Kind::Failed) {
      Note(prefix + ListFailure(*pager.End()));
      albumStatus = ExitStatus::Failed;
    }
    if (!several) return albumStatus;
    // An album that cannot be used among several is a failure of the run, not of its arguments.
    status = CombinedStatus(status, albumStatus == ExitStatus::Usage ? ExitStatus::Failed : albumStatus);
  }
  if (several) {
    Note(Count(albums->size(), "album") + ": " + Count(static_cast<std::size_t>(total.saved), "track") + " saved, " +
         std::to_string(total.present) + " there already, " + std::to_string(total.failed) + " failed");
  }
  return status;
}

}  // namespace orvane::cli
