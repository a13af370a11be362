#include "download/DownloadAlbum.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <utility>

#include "download/AudioJob.h"
#include "download/TransferPool.h"
#include "http/HttpFetch.h"
#include "library/AlbumLibrary.h"
#include "library/FileNames.h"
#include "platform/BandwidthLimit.h"
#include "service/TrackRecords.h"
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

// Where a track is in the run. The run's counts and queues are the stages' members.
// Placing: its whole audio is in its partial file, put in place at the run's next look (one transfer
// at a time: while the next record is awaited). Deferred: another run is fetching it; looked at again
// while the run goes on.
enum class Stage { Waiting, FetchingRecord, RecordDone, Queued, Transferring, Placing, Deferred, Over, kCount };

// What a track needs while it is in the run: made when its record is asked for and dropped when it
// ends, so that a long album keeps a few bytes per track that is waiting or over.
struct TrackWork {
  TrackRecord record;               // written by its record job before it reports
  AlbumLibrary* library = nullptr;  // its album folder, once named
  std::string name;                 // its file's name; the audio job may change it when another run took it
  AudioResult audio;                // written by its audio job before it reports
  // Written by its audio job while it runs, read by the run for progress.
  std::atomic<std::uint64_t> received{0};
  std::atomic<std::uint64_t> total{0};  // 0: not known
  std::uint64_t reported = 0;           // `received` as last reported
  // Claimed ahead while the record was awaited, in the folder of the track before.
  TrackClaim claim;
  bool claimTried = false;

  TrackWork() = default;
  TrackWork(const TrackWork&) = delete;
  TrackWork& operator=(const TrackWork&) = delete;

  fs::path Folder() const { return library == nullptr ? fs::path() : library->Folder(); }
  fs::path File() const { return name.empty() ? fs::path() : Folder() / name; }
};

struct Track {
  Track(int r, const std::string& i) : row(r), id(i) {}

  const int row;
  const std::string& id;  // the request's, which outlives the run
  Stage stage = Stage::Waiting;
  TrackState end = TrackState::Dropped;  // once Over: how it ended
  bool downloading = false;              // its row was told so
  bool keptHigh = false;                 // once Over: present in high quality where normal was asked for
  std::unique_ptr<TrackWork> work;       // from its record's start to its end
};

// Why the run ends before its last track. A stop outranks every other reason.
enum class Halt { None, Paid, Unwritable, NoSpace, Stopped };

// The run's schedule: tracks move through the stages on the run's own thread, and jobs (a record, an
// audio transfer, a page of a growing list) run in its transfer pool and report back as events. With
// one transfer at a time the pool runs each job at once on the run's thread, and the run's session
// calls Bookkeeping while it waits on the network: the file system work of the track before is done
// while the next request is on its way.
class Run {
 public:
  Run(const DownloadRequest& request, DownloadView& view, std::stop_token stop)
      : request_(request), view_(view), stop_(std::move(stop)), parallel_(std::max(1, request.parallel)) {
    if (request_.maxBytesPerSecond > 0) bandwidth_.emplace(request_.maxBytesPerSecond);
    audio_ = {.quality = request_.quality,
              .extension = request_.extension,
              .retry = &request_.retry,
              .bounds = {.lowSpeedBytes = request_.service.bounds.lowSpeedBytes,
                         .lowSpeedTime = request_.service.bounds.lowSpeedTime},
              .bandwidth = bandwidth_ ? &*bandwidth_ : nullptr};
  }

  DownloadOutcome Go();

 private:
  enum class Job { Record, Audio, ListPage };
  struct Event {
    Track* track;  // none for a list page
    Job job;
  };

  bool ValidRows() const;
  void AddTrack(int row, const std::string& id);
  void Step();
  void Bookkeeping();
  void ReadListAhead();
  void ListPageDone();
  void StartRecords();
  void NameInOrder();
  void Name(Track& track);
  void StartTransfers();
  void PlaceComplete();
  void RecordDone(Track& track);
  void AudioDone(Track& track);
  void Move(Track& track, Stage stage, bool front = false);
  const std::vector<Track*>& Members(Stage stage) const { return members_[static_cast<int>(stage)]; }
  int Count(Stage stage) const { return counts_[static_cast<int>(stage)]; }
  int Active() const;
  void EndTrack(Track& track, TrackState state, bool tell = true);
  void HaltRun(Halt why, const fs::path& folder = {});
  void ReportProgress(Clock::time_point now, bool force);
  void ProgressDue();
  void Post(Track* track, Job job);
  bool StopSignalled() {
    std::lock_guard lock(mutex_);
    return stopSignalled_;
  }
  bool Over() const;
  AlbumLibrary& Library(const fs::path& folder, const std::string& albumTitle);
  const fs::path& AlbumFolderOf(const std::string& albumTitle);
  std::string FileName(const AlbumIndex& index, const Track& track);
  void ClaimAhead(Track& track);
  void LookAtDeferred();
  DownloadOutcome Outcome() const;
  TrackTags TagsOf(const Track& track) const;

  const DownloadRequest& request_;
  DownloadView& view_;
  std::stop_token stop_;
  const int parallel_;
  AudioSettings audio_;
  // Aborts the audio transfers (a stop, a full disk); the records have their own, as a paid track
  // ends only the fetching ahead.
  std::stop_source abortTransfers_;
  std::stop_source abortRecords_;

  std::deque<Track> tracks_;
  // A growing list: a page is being read, the page read (written by its job before it reports),
  // and whether the list has ended.
  bool listReading_ = false;
  std::optional<GrowingTrackList::Page> listPage_;
  bool listEnded_ = true;
  std::array<int, static_cast<int>(Stage::kCount)> counts_{};  // tracks per stage
  // The tracks of each stage between Waiting and Over, in the order they came in (Queued: track
  // order, a deferred track going first again). Small: the run holds a few tracks at a time.
  std::array<std::vector<Track*>, static_cast<int>(Stage::kCount)> members_;
  std::array<int, 7> ends_{};  // Over tracks per TrackState
  std::size_t nextName_ = 0;   // names go in track order: the next track to be named
  std::uint64_t moves_ = 0;    // stage changes so far: the run waits only when a look changed nothing
  Halt halt_ = Halt::None;
  fs::path unwritable_;
  int paidRow_ = -1;            // the paid track that halted the run
  bool paidHasNormal_ = false;  // its record offers normal quality
  std::map<fs::path, std::unique_ptr<AlbumLibrary>> libraries_;
  TrackFileNamer names_;
  // The folder the last album title gave: the tracks of an album name it alike, one look each.
  std::optional<std::pair<std::string, fs::path>> lastFolder_;
  std::string cover_;                    // the album's cover for the tags; empty: none
  AlbumLibrary* lastLibrary_ = nullptr;  // the folder the last track named went to

  std::optional<BandwidthLimit> bandwidth_;  // one budget for every audio transfer of the run
  std::atomic<std::uint64_t> bytes_{0};      // audio bytes received, every attempt counted
  std::deque<std::pair<Clock::time_point, std::uint64_t>> samples_;
  RunProgress shownRun_{-1, 0, 0, 0};
  Clock::time_point nextTick_;  // when progress is due again

  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Event> events_;
  bool stopSignalled_ = false;

  TransferPool* pool_ = nullptr;
};

bool Run::ValidRows() const {
  if (request_.growing != nullptr) return !request_.growing->ids.empty();
  if (request_.rows.empty()) return false;
  return std::all_of(request_.rows.begin(), request_.rows.end(),
                     [this](int row) { return row >= 0 && static_cast<std::size_t>(row) < request_.trackIds.size(); });
}

DownloadOutcome Run::Go() {
  if (!ValidRows()) {
    DownloadOutcome outcome;
    outcome.end = DownloadEnd::BadRange;
    view_.Finished(outcome);
    return outcome;
  }
  if (request_.growing != nullptr) {
    const std::deque<std::string>& ids = request_.growing->ids;
    for (std::size_t row = 0; row < ids.size(); ++row) AddTrack(static_cast<int>(row), ids[row]);
    listEnded_ = false;
  } else {
    std::vector<bool> taken(request_.trackIds.size());
    for (const int row : request_.rows) {
      if (taken[static_cast<std::size_t>(row)]) continue;  // a track listed twice is saved once
      taken[static_cast<std::size_t>(row)] = true;
      AddTrack(row, request_.trackIds[static_cast<std::size_t>(row)]);
    }
  }
  if (request_.writeTags && !request_.coverAddress.empty()) {
    // Once for the whole run; the run goes on without it.
    cover_ = FetchBytes(request_.coverAddress, {.stop = stop_, .maxBytes = kMaxCoverBytes, .retry = &request_.retry})
                 .value_or(std::string());
  }
  // A thread and its connection per transfer, and one more: the audio never takes more than
  // `parallel` of them, so a record can always be fetched ahead while the transfers wait on their
  // answers. One transfer at a time runs its jobs on this thread: no hand-offs between threads. A list
  // still growing may bring more tracks than the threads.
  const std::size_t known = listEnded_ ? tracks_.size() : std::numeric_limits<std::size_t>::max();
  const int threads = parallel_ == 1 ? 0 : static_cast<int>(std::min(static_cast<std::size_t>(parallel_) + 1, known));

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
    TransferPool pool(threads, request_.session);
    pool_ = &pool;
    http::Session* own = pool.InlineSession();
    if (own != nullptr) own->SetWaiting([this] { Bookkeeping(); });
    ReportProgress(Clock::now(), true);
    nextTick_ = Clock::now() + kProgressInterval;
    while (true) {
      const std::uint64_t moves = moves_;
      Step();
      if (Over()) break;
      std::vector<Event> events;
      bool stopped = false;
      {
        // A look that moved a track may have made room for the next one: look again at once.
        const Clock::time_point until = moves_ != moves ? Clock::now() : nextTick_;
        std::unique_lock lock(mutex_);
        changed_.wait_until(lock, until,
                            [this] { return !events_.empty() || (stopSignalled_ && halt_ != Halt::Stopped); });
        events.swap(events_);
        stopped = stopSignalled_;
      }
      // Before the events: a transfer cut short by the stop reads stopped.
      if (stopped && halt_ != Halt::Stopped) HaltRun(Halt::Stopped);
      for (const Event& event : events) {
        switch (event.job) {
          case Job::Record: RecordDone(*event.track); break;
          case Job::Audio: AudioDone(*event.track); break;
          case Job::ListPage: ListPageDone(); break;
        }
      }
      if (Clock::now() >= nextTick_) LookAtDeferred();
      ProgressDue();
    }
    if (own != nullptr) own->SetWaiting({});
    pool_ = nullptr;
  }
  // Each album folder's journal is folded into its index before the face hears of the end.
  libraries_.clear();
  ReportProgress(Clock::now(), true);
  const DownloadOutcome outcome = Outcome();
  view_.Finished(outcome);
  return outcome;
}

// Everything the run can start or end now.
void Run::Step() {
  if (halt_ != Halt::Stopped && StopSignalled()) HaltRun(Halt::Stopped);
  ReadListAhead();
  StartRecords();
  NameInOrder();
  StartTransfers();
  Bookkeeping();
}

// What the run does while a job of its own thread waits on the network, and at every look: complete
// files go in place, the partial files of tracks whose records are awaited are claimed, progress is
// told. It starts no job.
void Run::Bookkeeping() {
  PlaceComplete();
  for (Track* track : Members(Stage::FetchingRecord)) ClaimAhead(*track);
  ProgressDue();
}

void Run::AddTrack(int row, const std::string& id) {
  tracks_.emplace_back(row, id);
  ++counts_[static_cast<int>(Stage::Waiting)];
}

// A growing list's next page is read as soon as the one before has come: on a thread of its own, the
// list goes on loading while the tracks it has are saved.
void Run::ReadListAhead() {
  if (listEnded_ || listReading_ || halt_ != Halt::None) return;
  listReading_ = true;
  pool_->Submit([this, stop = abortRecords_.get_token()](http::Session& session) {
    listPage_ = request_.growing->nextPage(session, stop);
    Post(nullptr, Job::ListPage);
  });
}

void Run::ListPageDone() {
  listReading_ = false;
  if (!listPage_ || halt_ != Halt::None) {
    listEnded_ = true;
    return;
  }
  std::deque<std::string>& ids = request_.growing->ids;
  for (std::string& id : listPage_->ids) {
    ids.push_back(std::move(id));
    AddTrack(static_cast<int>(ids.size() - 1), ids.back());
  }
  view_.ListGrew(listPage_->number, listPage_->ids.size());
  listPage_.reset();
  ++moves_;
}

void Run::Move(Track& track, Stage stage, bool front) {
  const auto from = static_cast<int>(track.stage);
  const auto to = static_cast<int>(stage);
  --counts_[from];
  ++counts_[to];
  if (track.stage != Stage::Waiting && track.stage != Stage::Over) std::erase(members_[from], &track);
  if (stage != Stage::Waiting && stage != Stage::Over) {
    std::vector<Track*>& members = members_[to];
    members.insert(front ? members.begin() : members.end(), &track);
  }
  track.stage = stage;
  ++moves_;
}

// Tracks between their record's start and their end, but for complete files that wait to be placed.
int Run::Active() const {
  return Count(Stage::FetchingRecord) + Count(Stage::RecordDone) + Count(Stage::Queued) + Count(Stage::Transferring) +
         Count(Stage::Deferred);
}

// Every track ends here, once. `tell` false: a track fetched ahead or queued for a run that ended
// before it, whose row never showed anything, ends without a word.
void Run::EndTrack(Track& track, TrackState state, bool tell) {
  Move(track, Stage::Over);
  track.end = state;
  ++ends_[static_cast<int>(state)];
  if (tell) {
    TrackUpdate update{track.row, track.id, state, track.work ? track.work->File() : fs::path()};
    update.keptHighQuality = track.keptHigh;
    if (state == TrackState::Failed && track.work) {
      update.reason = track.work->record.read ? track.work->audio.reason : track.work->record.reason;
    }
    view_.TrackChanged(update);
  }
  if (track.work) {
    // The index vouches for the name of a file it holds: the namer need not keep it too.
    if (state == TrackState::Saved || state == TrackState::SavedUntagged || state == TrackState::Present) {
      names_.Forget(track.work->name);
    }
    track.work.reset();
  }
}

// The run ends early: no more records are asked for, the queued tracks are dropped, and a stop or a
// full disk also aborts the transfers running (any other reason lets them end).
void Run::HaltRun(Halt why, const fs::path& folder) {
  if (why == Halt::Stopped || halt_ == Halt::None) {
    halt_ = why;
    if (why == Halt::Unwritable) unwritable_ = folder;
  }
  abortRecords_.request_stop();
  if (why == Halt::Stopped || why == Halt::NoSpace) abortTransfers_.request_stop();
  // Records fetched ahead of the track that halted the run, whose rows never showed anything; their
  // partial files claimed ahead are let go now, before the face hears of the end.
  while (!Members(Stage::RecordDone).empty()) EndTrack(*Members(Stage::RecordDone).front(), TrackState::Dropped, false);
  // A paid track ends the run after the tracks before it, which may still be waiting for a transfer.
  if (why != Halt::Paid) {
    while (!Members(Stage::Queued).empty()) {
      Track& track = *Members(Stage::Queued).front();
      EndTrack(track, TrackState::Dropped, track.downloading);
    }
    // Left to another run: this one no longer waits for it.
    while (!Members(Stage::Deferred).empty()) {
      EndTrack(*Members(Stage::Deferred).front(), why == Halt::Stopped ? TrackState::Stopped : TrackState::Dropped);
    }
  }
}

bool Run::Over() const {
  if (Count(Stage::FetchingRecord) > 0 || Count(Stage::Transferring) > 0 || Count(Stage::Placing) > 0 ||
      Count(Stage::Queued) > 0 || Count(Stage::Deferred) > 0 || listReading_) {
    return false;
  }
  return halt_ != Halt::None || (nextName_ == tracks_.size() && listEnded_);
}

void Run::Post(Track* track, Job job) {
  {
    std::lock_guard lock(mutex_);
    events_.push_back({track, job});
  }
  changed_.notify_all();
}

void Run::StartRecords() {
  if (halt_ != Halt::None) return;
  // With one transfer at a time the next record waits until the track before has its file.
  const int window = parallel_ == 1 ? 1 : 2 * parallel_;
  // Records are asked for in track order: the first Waiting track is the one after those that left it.
  while (Count(Stage::FetchingRecord) < parallel_ && Active() < window && Count(Stage::Waiting) > 0) {
    Track& track = tracks_[tracks_.size() - static_cast<std::size_t>(Count(Stage::Waiting))];
    Move(track, Stage::FetchingRecord);
    track.work = std::make_unique<TrackWork>();
    pool_->Submit([this, &track, stop = abortRecords_.get_token()](http::Session& session) {
      track.work->record =
          FetchTrackRecord(session, request_.service, track.id, request_.quality, request_.retry, stop);
      Post(&track, Job::Record);
    });
  }
}

void Run::RecordDone(Track& track) {
  Move(track, Stage::RecordDone);
  // Fetched ahead for a run that ends before it.
  if (halt_ != Halt::None) EndTrack(track, TrackState::Dropped, false);
}

void Run::NameInOrder() {
  while (halt_ == Halt::None && nextName_ < tracks_.size() && tracks_[nextName_].stage == Stage::RecordDone) {
    Name(tracks_[nextName_++]);
  }
}

// Names are given here only, in track order, so they come out as with one track at a time.
void Run::Name(Track& track) {
  TrackWork& work = *track.work;
  if (!work.record.read) {
    EndTrack(track, TrackState::Failed);
    return;
  }
  if (work.record.audio.empty()) {
    if (halt_ == Halt::None) {
      paidRow_ = track.row;
      paidHasNormal_ = request_.quality == AudioQuality::High && work.record.normalAudio;
    }
    // No row may go on claiming a download that is not running.
    EndTrack(track, TrackState::Dropped);
    HaltRun(Halt::Paid);
    return;
  }
  const fs::path folder = AlbumFolderOf(work.record.albumTitle);
  // Made and checked once a run: a folder has its library from then on.
  if (libraries_.count(folder) == 0 && !PrepareFolder(folder)) {
    EndTrack(track, TrackState::Dropped);
    HaltRun(Halt::Unwritable, folder);
    return;
  }
  work.library = &Library(folder, work.record.albumTitle);
  lastLibrary_ = work.library;
  if (work.claim.Library() != work.library) work.claim.LetGo();
  const TrackHolding holding = work.library->Look(track.id, request_.quality, request_.extension, {},
                                                  [&](const AlbumIndex& index) { return FileName(index, track); });
  work.name = holding.name;
  if (holding.kind == TrackHolding::Kind::Present || holding.kind == TrackHolding::Kind::Higher) {
    track.keptHigh = holding.kind == TrackHolding::Kind::Higher;
    EndTrack(track, TrackState::Present);
    return;
  }
  Move(track, Stage::Queued);
}

void Run::StartTransfers() {
  if (halt_ == Halt::Stopped) return;
  while (Count(Stage::Transferring) < parallel_ && Count(Stage::Queued) > 0) {
    Track& track = *Members(Stage::Queued).front();
    Move(track, Stage::Transferring);
    if (!track.downloading) {
      track.downloading = true;
      view_.TrackChanged({track.row, track.id, TrackState::Downloading, track.work->File()});
    }
    pool_->Submit([this, &track, stop = abortTransfers_.get_token()](http::Session& session) {
      TrackWork& work = *track.work;
      AudioTrack audio{.library = *work.library,
                       .id = track.id,
                       .address = work.record.audio,
                       .name = work.name,
                       .claimedAhead = std::move(work.claim),
                       .tag = {}};
      if (request_.writeTags) {
        audio.tag = [this, &track](const fs::path& file) { return WriteTags(file, TagsOf(track)); };
      }
      std::uint64_t last = 0;  // what this track has added to bytes_
      work.audio = FetchAudio(audio_, std::move(audio), session, stop,
                              [&](std::uint64_t received, std::optional<std::uint64_t> total) {
                                // A transfer started again from zero counts its bytes anew.
                                bytes_ += received >= last ? received - last : received;
                                last = received;
                                work.received = received;
                                work.total = total.value_or(0);
                              });
      Post(&track, Job::Audio);
    });
  }
}

// Puts complete files in place and ends their tracks.
void Run::PlaceComplete() {
  while (!Members(Stage::Placing).empty()) {
    Track& track = *Members(Stage::Placing).front();
    PlaceAudio(track.work->audio);
    AudioDone(track);
  }
}

// Claims the track's partial file in the folder of the track before, once, while its record is
// awaited: most tracks of an album go to the same folder.
void Run::ClaimAhead(Track& track) {
  TrackWork& work = *track.work;
  if (work.claimTried || lastLibrary_ == nullptr || halt_ != Halt::None) return;
  work.claimTried = true;
  TrackClaim claim = lastLibrary_->Claim(track.id, request_.quality);
  if (claim.Mine()) work.claim = std::move(claim);
}

// Tracks another run was fetching: counted once they land, fetched here when that run let go of
// them without saving them.
void Run::LookAtDeferred() {
  while (!Members(Stage::Deferred).empty()) Move(*Members(Stage::Deferred).back(), Stage::Queued, true);
}

void Run::AudioDone(Track& track) {
  TrackWork& work = *track.work;
  work.name = work.audio.name;
  using End = AudioResult::End;
  switch (work.audio.end) {
    case End::Complete: Move(track, Stage::Placing); return;
    case End::Saved: EndTrack(track, TrackState::Saved); return;
    case End::SavedUntagged: EndTrack(track, TrackState::SavedUntagged); return;
    case End::Present:
    case End::KeptHigher:
      track.keptHigh = work.audio.end == End::KeptHigher;
      EndTrack(track, TrackState::Present);
      return;
    case End::Busy:
      if (halt_ != Halt::None) {
        EndTrack(track, halt_ == Halt::Stopped ? TrackState::Stopped : TrackState::Dropped);
        return;
      }
      Move(track, Stage::Deferred);
      return;
    case End::Cancelled:
      // Aborted by a stop, or by a full disk met by another transfer.
      EndTrack(track, halt_ == Halt::Stopped ? TrackState::Stopped : TrackState::Dropped);
      return;
    case End::NoSpace:
      // Every other track would fail the same way: the run ends at once.
      EndTrack(track, TrackState::Failed);
      HaltRun(Halt::NoSpace);
      return;
    case End::WriteFailed:
      if (!PrepareFolder(work.Folder())) {
        const fs::path folder = work.Folder();
        EndTrack(track, TrackState::Dropped);
        HaltRun(Halt::Unwritable, folder);
        return;
      }
      EndTrack(track, TrackState::Failed);
      return;
    case End::Failed: EndTrack(track, TrackState::Failed); return;
  }
}

// Progress told from a job that runs on the run's thread, when it is due.
void Run::ProgressDue() {
  if (const Clock::time_point now = Clock::now(); now >= nextTick_) {
    ReportProgress(now, false);
    nextTick_ = now + kProgressInterval;
  }
}

void Run::ReportProgress(Clock::time_point now, bool force) {
  for (Track* track : Members(Stage::Transferring)) {
    TrackWork& work = *track->work;
    const std::uint64_t received = work.received;
    if (received == work.reported) continue;
    work.reported = received;
    const std::uint64_t total = work.total;
    view_.TrackProgressed({track->row, received, total == 0 ? std::nullopt : std::optional(total)});
  }
  const std::uint64_t bytes = bytes_;
  samples_.emplace_back(now, bytes);
  while (samples_.size() > 2 && samples_[1].first <= now - kSpeedWindow) samples_.pop_front();
  const double seconds = std::chrono::duration<double>(now - samples_.front().first).count();
  const double speed = seconds > 0 ? static_cast<double>(bytes - samples_.front().second) / seconds : 0;
  const int done = ends_[static_cast<int>(TrackState::Saved)] + ends_[static_cast<int>(TrackState::SavedUntagged)] +
                   ends_[static_cast<int>(TrackState::Present)];
  const RunProgress progress{done, static_cast<int>(tracks_.size()), bytes, speed};
  if (force || progress.done != shownRun_.done || progress.bytes != shownRun_.bytes ||
      progress.bytesPerSecond != shownRun_.bytesPerSecond) {
    shownRun_ = progress;
    view_.RunProgressed(progress);
  }
}

// The library of an album folder, which is told the album it holds when first opened.
AlbumLibrary& Run::Library(const fs::path& folder, const std::string& albumTitle) {
  std::unique_ptr<AlbumLibrary>& library = libraries_[folder];
  if (!library) {
    library = std::make_unique<AlbumLibrary>(folder);
    if (!request_.albumId.empty()) {
      library->NameAlbum({request_.albumId, request_.albumTitle.empty() ? albumTitle : request_.albumTitle});
    }
  }
  return *library;
}

// The album folder for a record's album title: the request's, or the one named after the title.
const fs::path& Run::AlbumFolderOf(const std::string& albumTitle) {
  if (!request_.albumFolder.empty()) return request_.albumFolder;
  if (!lastFolder_ || lastFolder_->first != albumTitle) {
    lastFolder_.emplace(albumTitle, FindAlbumFolder(request_.baseFolder, albumTitle, request_.albumId));
  }
  return lastFolder_->second;
}

// A new track never takes a name that the index gives to another track; a file the index does not
// know under the name it gets is looked at by its audio job.
std::string Run::FileName(const AlbumIndex& index, const Track& track) {
  return names_.Name(track.work->record.title, track.id, std::string(ExtensionText(request_.extension)),
                     [&](const std::string& candidate) { return index.Find(candidate) != nullptr; });
}

TrackTags Run::TagsOf(const Track& track) const {
  return {.title = track.work->record.title,
          .albumTitle = track.work->record.albumTitle,
          .trackNumber = track.row + 1,
          .trackCount = static_cast<int>(request_.growing ? request_.growing->ids.size() : request_.trackIds.size()),
          .cover = cover_};
}

DownloadOutcome Run::Outcome() const {
  DownloadOutcome outcome;
  outcome.saved = ends_[static_cast<int>(TrackState::Saved)] + ends_[static_cast<int>(TrackState::SavedUntagged)];
  outcome.present = ends_[static_cast<int>(TrackState::Present)];
  for (const Track& track : tracks_) {
    if (track.stage == Stage::Over && track.end == TrackState::Failed) outcome.failedRows.push_back(track.row);
  }
  switch (halt_) {
    case Halt::Stopped: outcome.end = DownloadEnd::Stopped; break;
    case Halt::Paid:
      outcome.end = DownloadEnd::Paid;
      outcome.paidRow = paidRow_;
      outcome.paidHasNormal = paidHasNormal_;
      break;
    case Halt::Unwritable:
      outcome.end = DownloadEnd::Unwritable;
      outcome.folder = unwritable_;
      break;
    case Halt::NoSpace: outcome.end = DownloadEnd::NoSpace; break;
    case Halt::None: outcome.end = outcome.failedRows.empty() ? DownloadEnd::Complete : DownloadEnd::SomeFailed; break;
  }
  return outcome;
}

}  // namespace

DownloadOutcome DownloadAlbum(const DownloadRequest& request, DownloadView& view, std::stop_token stop) {
  return Run(request, view, std::move(stop)).Go();
}

}  // namespace orvane
