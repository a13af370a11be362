/*
 * Runs the update command. RunUpdate checks every given folder first, falling back to the default
 * download folder. One Update then walks the album folders under each base. For each album it
 * reads the track list and plans the missing tracks, then lists them in a dry run or downloads
 * them. Update keeps one http session, a tally and a combined exit status across all folders.
 * Finish prints the total and returns the status. A stop ends the walk at once, without the total.
 */
#include "cli/Update.h"

#include <filesystem>
#include <system_error>

#include "cli/AlbumRun.h"
#include "cli/Output.h"
#include "library/DownloadFolder.h"
#include "library/LibraryScan.h"
#include "platform/CodePage.h"

namespace orvane::cli {
namespace {

namespace fs = std::filesystem;

struct Tally {
  int albums = 0;
  int skipped = 0;
  TrackTally tracks;  // a dry run: saved counts the tracks it would fetch
};

// The album's title as its index names it, else the folder's name; one line of text.
std::string AlbumName(const LibraryFolder& folder) {
  // Album() is tested first, since a folder whose index names no album has none; the title is
  // converted from GB18030.
  std::string name = folder.index.Album() ? codepage::Gb18030ToUtf8(folder.index.Album()->title) : std::string();
  if (name.empty()) name = folder.path.filename().string();
  for (char& c : name) {
    // Control characters become blanks so the album's line stays one line.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
  }
  return name;
}

std::string Counts(int saved, int present, int failed) {
  return std::to_string(saved) + " saved, " + std::to_string(present) + " present, " + std::to_string(failed) +
         " failed";
}

// Why an album's run ended early, for its line; empty when it did not.
std::string Trouble(const DownloadOutcome& outcome, const TrackIdOf& ids, AudioQuality quality) {
  switch (outcome.end) {
    // PaidStop gets the ids and quality so it can name the track that stopped the run.
    case DownloadEnd::Paid: return "; " + PaidStop(outcome, ids, quality);
    case DownloadEnd::Unwritable: return "; cannot write into the folder";
    case DownloadEnd::NoSpace: return "; the disk is full";
    case DownloadEnd::Stopped: return "; stopped";
    case DownloadEnd::Complete:
    case DownloadEnd::SomeFailed:
    // These add nothing here: failed tracks are reported by the counts and a separate note.
    case DownloadEnd::BadRange: break;
  }
  return {};
}

class Update {
 public:
  Update(const UpdateOptions& options, const ServiceConfig& service, const std::stop_token& stop)
      : options_(options), service_(service), stop_(stop) {}

  // Brings the album folders of `base` up to date; false after a stop.
  bool Folder(const fs::path& base) {
    std::error_code error;
    for (const fs::path& folder : AlbumFoldersIn(base, error)) {
      // A stop is checked before each album; Album returning false after a stop inside it also
      // ends the walk, skipping the folder's error note below.
      if (stop_.stop_requested() || !Album(base, ReadLibraryFolder(folder))) return false;
    }
    // Checked after the loop, so the folders AlbumFoldersIn returned are processed before the read
    // error is reported.
    if (error) {
      Note("cannot read the folder '" + base.string() + "'");
      status_ = CombinedStatus(status_, ExitStatus::Failed);
    }
    return true;
  }

  ExitStatus Finish() const {
    // In a dry run, saved is shown as "to fetch" and no failed count appears.
    WriteOut(Count(static_cast<std::size_t>(tally_.albums), "album") + ": " +
             (options_.dryRun ? std::to_string(tally_.tracks.saved) + " to fetch, " +
                                    std::to_string(tally_.tracks.present) + " present"
                              : Counts(tally_.tracks.saved, tally_.tracks.present, tally_.tracks.failed)) +
             "; " + std::to_string(tally_.skipped) + " skipped\n");
    return status_;
  }

 private:
  // False after a stop.
  bool Album(const fs::path& base, const LibraryFolder& folder) {
    const std::string name = AlbumName(folder);
    switch (folder.kind) {
      // A folder without an index naming its album is skipped without touching the exit status;
      // only a damaged index marks it failed.
      case LibraryFolder::Kind::NoIndex:
      case LibraryFolder::Kind::Unnamed:
        ++tally_.skipped;
        WriteOut(name + ": skipped, no index naming its album\n");
        return true;
      case LibraryFolder::Kind::Damaged:
        ++tally_.skipped;
        WriteOut(name + ": skipped, its index is damaged\n");
        status_ = CombinedStatus(status_, ExitStatus::Failed);
        return true;
      case LibraryFolder::Kind::Named: break;
    }
    // Only named albums are counted here; skipped folders have their own count.
    ++tally_.albums;
    const std::string& albumId = folder.index.Album()->id;
    const TrackList list = ReadTrackList(service_, albumId, false, stop_, session_);
    // A list without an end was cut short by a stop, so the update ends.
    if (!list.end) return false;
    // A failed list is reported on the album's line and the walk goes on to the next album.
    if (list.end->kind == PagesEnd::Kind::Failed) {
      WriteOut(name + ": " + ListFailure(*list.end) + "\n");
      status_ = CombinedStatus(status_, ExitStatus::Failed);
      return true;
    }
    const std::vector<std::string> ids = TrackIds(list.tracks);
    // idOf refers into ids, which lives to the end of Album, past every use of idOf.
    const TrackIdOf idOf = [&ids](int row) -> const std::string& { return ids[static_cast<std::size_t>(row)]; };
    // The plan gives the rows to fetch, the count already present, and the quality and extension
    // used for the request below.
    const UpdatePlan plan = PlanUpdate(folder, ids, options_.quality, options_.extension);
    if (options_.dryRun) {
      tally_.tracks.saved += static_cast<int>(plan.rows.size());
      tally_.tracks.present += plan.present;
      std::string lines =
          name + ": " + std::to_string(plan.rows.size()) + " to fetch, " + std::to_string(plan.present) + " present\n";
      for (const int row : plan.rows)
        lines += "  " + TrackLine(row + 1, list.tracks[static_cast<std::size_t>(row)], false);
      WriteOut(lines);
      return true;
    }
    DownloadOutcome outcome;
    // With nothing to fetch no request is made, and the outcome stays default-made.
    if (!plan.rows.empty()) {
      DownloadRequest request;
      request.service = service_;
      request.albumId = albumId;
      request.albumFolder = folder.path;
      request.baseFolder = base;
      request.trackIds = ids;
      request.rows = plan.rows;
      request.quality = plan.quality;
      request.extension = plan.extension;
      // Jobs and the rate limit come from the options, retries from the service config.
      request.parallel = options_.transfer.jobs;
      request.retry = request.service.retry;
      request.maxBytesPerSecond = options_.transfer.limitRate;
      // The download reuses the update's session through this pointer.
      request.session = &session_;
      outcome = RunAlbum(request, false, false, stop_);
    }
    const int failed = static_cast<int>(outcome.failedRows.size());
    tally_.tracks.Add(outcome);
    // The album's line adds the tracks the plan found to those the download itself found present.
    tally_.tracks.present += plan.present;
    WriteOut(name + ": " + Counts(outcome.saved, plan.present + outcome.present, failed) +
             Trouble(outcome, idOf, plan.quality) + "\n");
    if (failed > 0)
      Note(name + ": " + Count(outcome.failedRows.size(), "track") +
           " failed: " + FailedTracks(outcome.failedRows, idOf));
    // Failed tracks, an unwritable folder or a full disk mark the run failed; a paid stop marks it
    // paid. CombinedStatus merges each with what earlier albums left.
    if (failed > 0 || outcome.end == DownloadEnd::Unwritable || outcome.end == DownloadEnd::NoSpace) {
      status_ = CombinedStatus(status_, ExitStatus::Failed);
    } else if (outcome.end == DownloadEnd::Paid) {
      status_ = CombinedStatus(status_, ExitStatus::Paid);
    }
    // Only a stop ends the walk; other early ends go on to the next album.
    return outcome.end != DownloadEnd::Stopped;
  }

  const UpdateOptions& options_;
  const ServiceConfig& service_;
  const std::stop_token& stop_;
  http::Session session_;  // one connection for every list and download of the update
  Tally tally_;
  ExitStatus status_ = ExitStatus::Ok;
};

}  // namespace

ExitStatus RunUpdate(const UpdateOptions& options, const ServiceConfig& service, const std::stop_token& stop) {
  // Every folder is judged before any is updated.
  std::vector<fs::path> bases;
  // Any unusable folder returns Usage before any album is touched.
  for (const std::string& given : options.folders) {
    std::error_code error;
    const fs::path base = fs::absolute(given, error);
    if (error || !fs::is_directory(base, error)) {
      Note("'" + given + "' is not a folder");
      return ExitStatus::Usage;
    }
    bases.push_back(base);
  }
  if (bases.empty()) {
    // An update only reads: a music folder's "Orvane" that is not there holds nothing to update, and
    // is not made (a dry run writes nothing at all).
    std::error_code error;
    const fs::path here = fs::current_path(error);
    // The choice weighs the current directory (an empty path when it cannot be read) against the
    // user's music folder.
    const fs::path base =
        DownloadFolderChoice(error ? fs::path() : here, UserMusicFolder(UserFolders::FromEnvironment()));
    // symlink_status makes a dangling link count as present; when the chosen folder is neither
    // here nor present, there are no bases and the total shows 0 albums.
    if (base == here || fs::exists(fs::symlink_status(base, error))) bases.push_back(base);
  }
  Update update(options, service, stop);
  for (const fs::path& base : bases) {
    // A stop returns Failed at once, without the total line.
    if (!update.Folder(base)) return ExitStatus::Failed;
  }
  return update.Finish();
}

}  // namespace orvane::cli
