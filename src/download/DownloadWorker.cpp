#include "download/DownloadWorker.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <system_error>

#include "download/FileNames.h"
#include "download/TrackRecord.h"
#include "download/TransferPool.h"
#include "http/HttpFetch.h"
#include "platform/BandwidthLimit.h"
#include "tags/TagWriter.h"
#include "text/NumberText.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Progress goes out at most this often: five refreshes a second.
constexpr auto kProgressInterval = std::chrono::milliseconds(200);
// The speed is measured over this much of the recent past.
constexpr auto kSpeedWindow = std::chrono::seconds(3);
// A cover larger than this is no cover: the tags go without it.
constexpr std::size_t kMaxCoverBytes = 16u << 20;

// Creates the album folder when missing; false when it cannot be made, is not a folder or cannot
// take files (a read-only file system, no permission).
bool PrepareFolder(const fs::path& folder) {
  std::error_code error;
  fs::create_directory(folder, error);
  return fs::is_directory(folder, error) && ::access(folder.c_str(), W_OK | X_OK) == 0;
}

enum class Stage { Waiting, FetchingRecord, RecordDone, Queued, Transferring, Over };

struct Track {
  Track(int r, std::string i) : row(r), id(std::move(i)) {}

  const int row;
  const std::string id;
  Stage stage = Stage::Waiting;
  TrackRecord record;  // written by its record job before it reports
  fs::path folder;
  std::string name;
  SaveResult saved = SaveResult::FetchFailed;  // written by its audio job before it reports
  TagResult tagged = TagResult::NotAudio;       // likewise, when tags were asked for
  // Written by its audio job while it runs, read by the run for progress.
  std::atomic<std::uint64_t> received{0};
  std::atomic<std::uint64_t> total{0};  // 0: not known
  std::uint64_t shown = 0;               // `received` as last reported

  fs::path File() const { return name.empty() ? fs::path() : folder / name; }
};

enum class Halt { None, Paid, Unwritable, NoSpace };

class Run {
 public:
  Run(const DownloadRequest& request, DownloadView& view, std::stop_token stop)
      : request_(request), view_(view), stop_(std::move(stop)) {
    if (request_.maxBytesPerSecond > 0) bandwidth_.emplace(request_.maxBytesPerSecond);
  }

  DownloadOutcome Go();

 private:
  enum class Job { Record, Audio };
  struct Event {
    Track* track;
    Job job;
  };

  bool ValidRows() const;
  void StartRecords();
  void NameInOrder();
  void Name(Track& track);
  void StartTransfers();
  void RecordDone(Track& track);
  void AudioDone(Track& track);
  void Report(Track& track, TrackState state) { view_.TrackChanged({track.row, track.id, state, track.File()}); }
  void ReportProgress(Clock::time_point now, bool force);
  void Post(Track* track, Job job);
  bool Over() const;
  AlbumIndex& Index(const fs::path& folder);
  std::string FileName(const AlbumIndex& index, const fs::path& folder, const Track& track);
  bool AlreadySaved(const AlbumIndex& index, const Track& track) const;
  void Remember(const Track& track);
  DownloadOutcome Outcome() const;
  TrackTags TagsOf(const Track& track) const;

  const DownloadRequest& request_;
  DownloadView& view_;
  std::stop_token stop_;
  // Aborts the audio transfers (a stop, a full disk); the records have their own, as a paid track
  // ends only the fetching ahead.
  std::stop_source abortTransfers_;
  std::stop_source abortRecords_;

  std::deque<Track> tracks_;
  std::size_t nextRecord_ = 0;  // the next track whose record is asked for
  std::size_t nextName_ = 0;    // the next track to be named, in track order
  std::deque<Track*> queued_;   // named, waiting for a transfer
  int recordsRunning_ = 0;
  int transfersRunning_ = 0;
  int inProgress_ = 0;  // tracks between their record's start and their end
  bool stopping_ = false;
  Halt halt_ = Halt::None;
  fs::path unwritable_;
  std::map<fs::path, AlbumIndex> indexes_;
  TrackFileNamer names_;
  int saved_ = 0;
  int present_ = 0;
  std::vector<int> failedRows_;
  std::string cover_;  // the album's cover for the tags; empty: none

  std::optional<BandwidthLimit> bandwidth_;  // one budget for every audio transfer of the run
  std::atomic<std::uint64_t> bytes_{0};  // audio bytes received, every attempt counted
  std::deque<std::pair<Clock::time_point, std::uint64_t>> samples_;
  RunProgress shownRun_{-1, 0, 0, 0};

  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Event> events_;
  bool stopSignalled_ = false;

  TransferPool* pool_ = nullptr;
};

bool Run::ValidRows() const {
  if (request_.rows.empty()) return false;
  return std::all_of(request_.rows.begin(), request_.rows.end(), [this](int row) {
    return row >= 0 && static_cast<std::size_t>(row) < request_.trackIds.size();
  });
}

DownloadOutcome Run::Go() {
  if (!ValidRows()) {
    DownloadOutcome outcome;
    outcome.end = DownloadEnd::BadRange;
    view_.Finished(outcome);
    return outcome;
  }
  std::vector<bool> taken(request_.trackIds.size());
  for (const int row : request_.rows) {
    if (taken[static_cast<std::size_t>(row)]) continue;  // a track listed twice is saved once
    taken[static_cast<std::size_t>(row)] = true;
    tracks_.emplace_back(row, request_.trackIds[static_cast<std::size_t>(row)]);
  }
  if (request_.writeTags && !request_.coverAddress.empty()) {
    // Once for the whole run; the run goes on without it.
    cover_ = FetchBytes(request_.coverAddress, {.stop = stop_, .maxBytes = kMaxCoverBytes, .retry = &request_.retry})
                 .value_or(std::string());
  }
  const int parallel = std::max(1, request_.parallel);
  // One thread at a time keeps the strict order on one connection; more fetch records ahead.
  const int threads = std::min<int>(parallel == 1 ? 1 : 2 * parallel, 2 * static_cast<int>(tracks_.size()));

  std::stop_callback onStop(stop_, [this] {
    // The flag goes first: a transfer cut short by the abort must be seen as stopped, not cleared.
    {
      std::lock_guard lock(mutex_);
      stopSignalled_ = true;
    }
    abortTransfers_.request_stop();
    abortRecords_.request_stop();
    changed_.notify_all();
  });
  {
    TransferPool pool(threads);
    pool_ = &pool;
    ReportProgress(Clock::now(), true);
    Clock::time_point nextTick = Clock::now() + kProgressInterval;
    while (true) {
      {
        std::lock_guard lock(mutex_);
        if (stopSignalled_) stopping_ = true;
      }
      if (stopping_) queued_.clear();
      if (!stopping_ && halt_ == Halt::None) {
        StartRecords();
        NameInOrder();
      }
      if (!stopping_) StartTransfers();
      if (Over()) break;
      std::vector<Event> events;
      {
        std::unique_lock lock(mutex_);
        changed_.wait_until(lock, nextTick, [this] { return !events_.empty() || (stopSignalled_ && !stopping_); });
        events.swap(events_);
        if (stopSignalled_) stopping_ = true;
      }
      for (const Event& event : events) {
        if (event.job == Job::Record) {
          RecordDone(*event.track);
        } else {
          AudioDone(*event.track);
        }
      }
      if (const Clock::time_point now = Clock::now(); now >= nextTick) {
        ReportProgress(now, false);
        nextTick = now + kProgressInterval;
      }
    }
    pool_ = nullptr;
  }
  ReportProgress(Clock::now(), true);
  const DownloadOutcome outcome = Outcome();
  view_.Finished(outcome);
  return outcome;
}

bool Run::Over() const {
  if (recordsRunning_ > 0 || transfersRunning_ > 0 || !queued_.empty()) return false;
  return stopping_ || halt_ != Halt::None || nextName_ == tracks_.size();
}

void Run::Post(Track* track, Job job) {
  {
    std::lock_guard lock(mutex_);
    events_.push_back({track, job});
  }
  changed_.notify_all();
}

void Run::StartRecords() {
  const int parallel = std::max(1, request_.parallel);
  // With one transfer at a time the next record waits until the track before is over.
  const int window = parallel == 1 ? 1 : 2 * parallel;
  while (recordsRunning_ < parallel && inProgress_ < window && nextRecord_ < tracks_.size()) {
    Track& track = tracks_[nextRecord_++];
    track.stage = Stage::FetchingRecord;
    ++recordsRunning_;
    ++inProgress_;
    pool_->Submit([this, &track, stop = abortRecords_.get_token()](http::Session& session) {
      track.record = FetchTrackRecord(session, request_.service, track.id, request_.quality, request_.retry, stop);
      Post(&track, Job::Record);
    });
  }
}

void Run::RecordDone(Track& track) {
  --recordsRunning_;
  track.stage = Stage::RecordDone;
  if (stopping_ || halt_ != Halt::None) {
    // Fetched ahead for a run that ends before it.
    track.stage = Stage::Over;
    --inProgress_;
  }
}

void Run::NameInOrder() {
  while (nextName_ < tracks_.size() && halt_ == Halt::None && tracks_[nextName_].stage == Stage::RecordDone) {
    Name(tracks_[nextName_++]);
  }
}

// Names are given here only, in track order, so they come out as with one track at a time.
void Run::Name(Track& track) {
  const auto end = [&](TrackState state) {
    track.stage = Stage::Over;
    --inProgress_;
    Report(track, state);
  };
  if (!track.record.read) {
    failedRows_.push_back(track.row);
    end(TrackState::Failed);
    return;
  }
  const auto haltAt = [&](Halt halt) {
    halt_ = halt;
    abortRecords_.request_stop();
    // No row may go on claiming a download that is not running.
    end(TrackState::Cleared);
  };
  if (track.record.audio.empty()) {
    haltAt(Halt::Paid);
    return;
  }
  track.folder = AlbumFolder(request_.baseFolder, track.record.albumTitle);
  if (!PrepareFolder(track.folder)) {
    unwritable_ = track.folder;
    haltAt(Halt::Unwritable);
    return;
  }
  const AlbumIndex& index = Index(track.folder);
  track.name = FileName(index, track.folder, track);
  if (AlreadySaved(index, track)) {
    ++present_;
    end(TrackState::Present);
    return;
  }
  track.stage = Stage::Queued;
  queued_.push_back(&track);
}

void Run::StartTransfers() {
  const int parallel = std::max(1, request_.parallel);
  while (transfersRunning_ < parallel && !queued_.empty()) {
    Track& track = *queued_.front();
    queued_.pop_front();
    track.stage = Stage::Transferring;
    ++transfersRunning_;
    Report(track, TrackState::Downloading);
    pool_->Submit([this, &track, stop = abortTransfers_.get_token()](http::Session& session) {
      std::uint64_t last = 0;  // what this track has added to bytes_
      FetchOptions options;
      options.stop = stop;
      options.session = &session;
      // A text page (an error or busy page answered with 200) is no audio file.
      options.acceptType = [](std::string_view contentType) { return !IsTextType(contentType); };
      options.progress = [&](std::uint64_t received, std::optional<std::uint64_t> total) {
        // A transfer started again from zero counts its bytes anew.
        bytes_ += received >= last ? received - last : received;
        last = received;
        track.received = received;
        track.total = total.value_or(0);
      };
      options.retry = &request_.retry;
      options.bandwidth = bandwidth_ ? &*bandwidth_ : nullptr;
      if (request_.writeTags) {
        options.beforeRename = [&](const fs::path& temporary) { track.tagged = WriteTags(temporary, TagsOf(track)); };
      }
      track.saved = FetchToFile(track.record.audio, track.File(), options);
      Post(&track, Job::Audio);
    });
  }
}

void Run::AudioDone(Track& track) {
  --transfersRunning_;
  --inProgress_;
  track.stage = Stage::Over;
  switch (track.saved) {
    case SaveResult::Saved:
      // The index keeps the size of the file as saved, tags and all.
      Remember(track);
      ++saved_;
      Report(track, track.tagged == TagResult::Failed ? TrackState::SavedUntagged : TrackState::Saved);
      return;
    case SaveResult::Cancelled:
      // Aborted by a stop, or by a full disk met by another transfer.
      Report(track, stopping_ ? TrackState::Stopped : TrackState::Cleared);
      return;
    case SaveResult::NoSpace:
      failedRows_.push_back(track.row);
      Report(track, TrackState::Failed);
      // Every other track would fail the same way: the run ends at once.
      if (halt_ == Halt::None) halt_ = Halt::NoSpace;
      abortTransfers_.request_stop();
      abortRecords_.request_stop();
      queued_.clear();
      return;
    case SaveResult::WriteFailed:
      if (!PrepareFolder(track.folder)) {
        if (halt_ == Halt::None) {
          halt_ = Halt::Unwritable;
          unwritable_ = track.folder;
        }
        abortRecords_.request_stop();
        queued_.clear();
        Report(track, TrackState::Cleared);
        return;
      }
      break;
    case SaveResult::FetchFailed:
      break;
  }
  failedRows_.push_back(track.row);
  Report(track, TrackState::Failed);
}

void Run::ReportProgress(Clock::time_point now, bool force) {
  for (Track& track : tracks_) {
    if (track.stage != Stage::Transferring) continue;
    const std::uint64_t received = track.received;
    if (received == track.shown) continue;
    track.shown = received;
    const std::uint64_t total = track.total;
    view_.TrackProgressed({track.row, received, total == 0 ? std::nullopt : std::optional(total)});
  }
  const std::uint64_t bytes = bytes_;
  samples_.emplace_back(now, bytes);
  while (samples_.size() > 2 && samples_[1].first <= now - kSpeedWindow) samples_.pop_front();
  const double seconds = std::chrono::duration<double>(now - samples_.front().first).count();
  const double speed = seconds > 0 ? static_cast<double>(bytes - samples_.front().second) / seconds : 0;
  const RunProgress progress{saved_ + present_, static_cast<int>(tracks_.size()), bytes, speed};
  if (force || progress.done != shownRun_.done || progress.bytes != shownRun_.bytes ||
      progress.bytesPerSecond != shownRun_.bytesPerSecond) {
    shownRun_ = progress;
    view_.RunProgressed(progress);
  }
}

AlbumIndex& Run::Index(const fs::path& folder) {
  const auto found = indexes_.find(folder);
  if (found != indexes_.end()) return found->second;
  return indexes_.emplace(folder, AlbumIndex::Load(folder)).first->second;
}

// A track the album's index knows keeps its recorded name. A new one never takes a name that the
// index gives to another track, nor one of a file the index does not know (the user's own, or one
// saved while the index was lost): both stay as they are.
std::string Run::FileName(const AlbumIndex& index, const fs::path& folder, const Track& track) {
  const std::string extension(ExtensionText(request_.extension));
  if (std::optional<std::string> recorded = index.FileOf(track.id, extension)) {
    names_.Reserve(*recorded);
    return *recorded;
  }
  return names_.Name(track.record.title, track.id, extension, [&](const std::string& candidate) {
    std::error_code error;
    return index.Find(candidate) != nullptr || fs::exists(fs::symlink_status(folder / candidate, error));
  });
}

// The index says the file holds this track in this quality, and the file still has the size it was
// saved with.
bool Run::AlreadySaved(const AlbumIndex& index, const Track& track) const {
  const IndexedFile* entry = index.Find(track.name);
  if (entry == nullptr || entry->trackId != track.id || entry->quality != request_.quality) return false;
  std::error_code error;
  if (!fs::is_regular_file(fs::symlink_status(track.File(), error))) return false;
  const std::uintmax_t size = fs::file_size(track.File(), error);
  return !error && size == entry->size;
}

// Records the saved file in the album's index. A failure to write the index fails nothing: the
// file is saved, and a name the index does not know is never given to another track.
void Run::Remember(const Track& track) {
  AlbumIndex& index = Index(track.folder);
  std::error_code error;
  const std::uintmax_t size = fs::file_size(track.File(), error);
  index.Record(track.name, {track.id, request_.quality, error ? 0 : size});
  index.Save(track.folder);
}

TrackTags Run::TagsOf(const Track& track) const {
  return {.title = track.record.title,
          .albumTitle = track.record.albumTitle,
          .trackNumber = track.row + 1,
          .trackCount = static_cast<int>(request_.trackIds.size()),
          .cover = cover_};
}

DownloadOutcome Run::Outcome() const {
  DownloadOutcome outcome;
  outcome.saved = saved_;
  outcome.present = present_;
  // In track order, whatever order the transfers ended in.
  for (const Track& track : tracks_) {
    if (std::find(failedRows_.begin(), failedRows_.end(), track.row) != failedRows_.end()) {
      outcome.failedRows.push_back(track.row);
    }
  }
  if (stopping_) {
    outcome.end = DownloadEnd::Stopped;
  } else if (halt_ == Halt::Paid) {
    outcome.end = DownloadEnd::Paid;
  } else if (halt_ == Halt::Unwritable) {
    outcome.end = DownloadEnd::Unwritable;
    outcome.folder = unwritable_;
  } else if (halt_ == Halt::NoSpace) {
    outcome.end = DownloadEnd::NoSpace;
  } else {
    outcome.end = failedRows_.empty() ? DownloadEnd::Complete : DownloadEnd::SomeFailed;
  }
  return outcome;
}

}  // namespace

std::string_view ExtensionText(FileExtension extension) { return extension == FileExtension::Mp3 ? ".mp3" : ".m4a"; }

std::vector<int> RangeRows(std::string_view firstText, std::string_view lastText, std::size_t rowCount) {
  const long long first = ReadWholeNumber(firstText);
  const long long last = ReadWholeNumber(lastText);
  std::vector<int> rows;
  if (first < 1 || last < first || last > static_cast<long long>(rowCount)) return rows;
  for (long long n = first; n <= last; ++n) rows.push_back(static_cast<int>(n - 1));
  return rows;
}

DownloadOutcome DownloadWorker(const DownloadRequest& request, DownloadView& view, std::stop_token stop) {
  return Run(request, view, std::move(stop)).Go();
}

}  // namespace orvane
