// The download run as any face sees it: what it tells its view, and the outcome, against the sample
// service.
#include "download/DownloadAlbum.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <thread>

#include <taglib/attachedpictureframe.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4coverart.h>
#include <taglib/mp4file.h>
#include <taglib/mp4tag.h>
#include <taglib/mpegfile.h>
#include <taglib/tpropertymap.h>

#include "SampleMedia.h"
#include "SampleService.h"
#include "library/AlbumLibrary.h"
#include "platform/CodePage.h"
#include "support/Albums.h"
#include "support/FileSizeLimit.h"
#include "support/Files.h"
#include "support/Requests.h"
#include "support/ScratchFolder.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using orvane::testing::AudioRequests;
using orvane::testing::NamesIn;
using orvane::testing::NumberedAlbum;
using orvane::testing::ReadFile;
using orvane::testing::RequestsTo;
using sample::Album;
using sample::Fault;
using sample::Quality;
using sample::SampleService;
using sample::Track;

// Everything the run told its view, and on which threads.
class RecordingView final : public DownloadView {
 public:
  void TrackChanged(const TrackUpdate& update) override {
    updates.push_back(update);
    Called();
  }
  void TrackProgressed(const TrackProgress& progress) override {
    progresses.push_back(progress);
    Called();
  }
  void RunProgressed(const RunProgress& progress) override {
    runs.push_back(progress);
    Called();
  }
  void Finished(const DownloadOutcome& outcome) override {
    ++finished;
    last = outcome;
    Called();
  }
  std::vector<TrackState> StatesOf(int row) const {
    std::vector<TrackState> states;
    for (const TrackUpdate& update : updates) {
      if (update.row == row) states.push_back(update.state);
    }
    return states;
  }

  std::vector<TrackUpdate> updates;
  std::vector<TrackProgress> progresses;
  std::vector<RunProgress> runs;
  int finished = 0;
  DownloadOutcome last;
  bool otherThread = false;
  // Called after each call is recorded, on the run's thread: a test acts on what the run has told.
  std::function<void(const RecordingView&)> watch;

 private:
  void Called() {
    if (std::this_thread::get_id() != owner_) otherThread = true;
    if (watch) watch(*this);
  }
  std::thread::id owner_ = std::this_thread::get_id();
};

class DownloadAlbumTest : public ::testing::Test {
 protected:
  DownloadRequest Request(const Album& album, std::vector<int> rows) const {
    DownloadRequest request;
    request.service = {service_.Host(), service_.Host()};
    for (const Track& track : album.tracks) request.trackIds.push_back(track.id);
    request.rows = std::move(rows);
    request.baseFolder = root_;
    request.retry.delays = {std::chrono::milliseconds(0), std::chrono::milliseconds(0), std::chrono::milliseconds(0)};
    return request;
  }
  // "Album <id>" of tracks "T1", "T2" … of 1001, 1002 … bytes.
  static Album MakeAlbum(const std::string& id, int tracks) {
    return NumberedAlbum(id, tracks, "Album " + id, {.title = "T", .size = 1000});
  }

  SampleService service_;
  orvane::testing::ScratchFolder scratch_{"run"};
  const fs::path root_ = scratch_.path();
};

TEST_F(DownloadAlbumTest, TellsItsViewEveryStepFromTheCallersThread) {
  Album album = MakeAlbum("60", 5);
  album.tracks[2].audioSize = 400000;
  service_.SetCatalogue({.albums = {album}});
  service_.SetFault("/audio/60102", {.kind = Fault::Kind::Status, .status = 404});
  service_.SetFault("/tracks/60104", {.kind = Fault::Kind::Status, .status = 404});
  // Track 3 stalls halfway once, long enough for its progress to be reported, then goes on.
  service_.SetFault("/audio/60103", {.kind = Fault::Kind::Stall, .delay = std::chrono::milliseconds(1000), .times = 1});
  RecordingView view;
  const DownloadOutcome outcome = DownloadAlbum(Request(album, {0, 1, 2, 3, 4}), view, {});

  EXPECT_FALSE(view.otherThread);
  EXPECT_EQ(view.finished, 1);
  EXPECT_EQ(outcome.end, DownloadEnd::SomeFailed);
  EXPECT_EQ(outcome.saved, 3);
  EXPECT_EQ(outcome.present, 0);
  EXPECT_EQ(outcome.failedRows, (std::vector<int>{1, 3}));
  EXPECT_EQ(view.last.failedRows, outcome.failedRows);

  using enum TrackState;
  EXPECT_EQ(view.StatesOf(0), (std::vector<TrackState>{Downloading, Saved}));
  EXPECT_EQ(view.StatesOf(1), (std::vector<TrackState>{Downloading, Failed}));
  EXPECT_EQ(view.StatesOf(2), (std::vector<TrackState>{Downloading, Saved}));
  EXPECT_EQ(view.StatesOf(3), (std::vector<TrackState>{Failed}));  // no record: never started
  EXPECT_EQ(view.StatesOf(4), (std::vector<TrackState>{Downloading, Saved}));
  for (const TrackUpdate& update : view.updates) {
    EXPECT_EQ(update.trackId, album.tracks[static_cast<std::size_t>(update.row)].id);
    const fs::path expected =
        update.row == 3 ? fs::path() : root_ / "Album 60" / ("T" + std::to_string(update.row + 1) + ".m4a");
    EXPECT_EQ(update.file, expected) << update.row;
  }

  const TrackProgress half{2, 200000, 400000};
  EXPECT_TRUE(std::any_of(view.progresses.begin(), view.progresses.end(), [&](const TrackProgress& p) {
    return p.row == half.row && p.received == half.received && p.total == half.total;
  }));
  for (const TrackProgress& progress : view.progresses)
    EXPECT_LE(progress.received, progress.total.value_or(UINT64_MAX));
  ASSERT_GE(view.runs.size(), 2u);
  EXPECT_EQ(view.runs.front().done, 0);
  EXPECT_EQ(view.runs.front().total, 5);
  EXPECT_EQ(view.runs.back().done, 3);
  EXPECT_GE(view.runs.back().bytes, 1001u + 400000u + 1005u);
}

TEST_F(DownloadAlbumTest, RowsOutsideTheListFetchNothingAndATrackListedTwiceIsSavedOnce) {
  const Album album = MakeAlbum("61", 3);
  service_.SetCatalogue({.albums = {album}});
  for (const std::vector<int>& rows : std::vector<std::vector<int>>{{}, {3}, {0, -1}}) {
    RecordingView view;
    EXPECT_EQ(DownloadAlbum(Request(album, rows), view, {}).end, DownloadEnd::BadRange);
    EXPECT_EQ(view.finished, 1);
    EXPECT_TRUE(view.updates.empty());
  }
  EXPECT_TRUE(service_.Requests().empty());

  RecordingView view;
  const DownloadOutcome outcome = DownloadAlbum(Request(album, {2, 0, 2}), view, {});
  EXPECT_EQ(outcome.end, DownloadEnd::Complete);
  EXPECT_EQ(outcome.saved, 2);
  EXPECT_EQ(service_.Requests().size(), 4u);
}

TEST_F(DownloadAlbumTest, AStopBeforeTheStartSavesNothing) {
  const Album album = MakeAlbum("62", 3);
  service_.SetCatalogue({.albums = {album}});
  std::stop_source stop;
  stop.request_stop();
  RecordingView view;
  EXPECT_EQ(DownloadAlbum(Request(album, {0, 1, 2}), view, stop.get_token()).end, DownloadEnd::Stopped);
  EXPECT_EQ(view.finished, 1);
  EXPECT_TRUE(view.updates.empty());
  EXPECT_FALSE(fs::exists(root_ / "Album 62"));
}

// The album folder as a library: what runs share, find and leave behind.
class LibraryRunTest : public DownloadAlbumTest {
 protected:
  fs::path Folder(const Album& album) const { return root_ / album.title; }
  // The names in the album's folder: the lock file left out, temporary files and the index in.
  std::vector<std::string> Names(const Album& album) const { return NamesIn(Folder(album)); }
  static std::vector<std::string> TrackFiles(std::size_t count) {
    std::vector<std::string> names = {std::string(AlbumIndex::kFileName)};
    for (std::size_t n = 1; n <= count; ++n) names.push_back("T" + std::to_string(n) + ".m4a");
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST_F(LibraryRunTest, TwoRunsOnOneFolderFetchEachTrackOnceAndAThirdFetchesNothing) {
  const Album album = MakeAlbum("80", 8);
  service_.SetCatalogue({.albums = {album}});
  for (const int parallel : {1, kParallelTransfers}) {
    SCOPED_TRACE(parallel);
    fs::remove_all(Folder(album));
    service_.ClearRequests();
    // Disjoint halves, and two runs over the same middle tracks.
    for (const auto& [first, second] : std::vector<std::pair<std::vector<int>, std::vector<int>>>{
             {{0, 1, 2, 3}, {4, 5, 6, 7}}, {{0, 1, 2, 3, 4, 5}, {2, 3, 4, 5, 6, 7}}}) {
      fs::remove_all(Folder(album));
      service_.ClearRequests();
      DownloadRequest one = Request(album, first);
      DownloadRequest two = Request(album, second);
      one.parallel = two.parallel = parallel;
      RecordingView viewOne;
      RecordingView viewTwo;
      std::thread other([&] { DownloadAlbum(two, viewTwo, {}); });
      const DownloadOutcome outcome = DownloadAlbum(one, viewOne, {});
      other.join();
      EXPECT_EQ(outcome.end, DownloadEnd::Complete);
      EXPECT_EQ(viewTwo.last.end, DownloadEnd::Complete);
      EXPECT_EQ(outcome.saved + outcome.present, static_cast<int>(first.size()));
      EXPECT_EQ(viewTwo.last.saved + viewTwo.last.present, static_cast<int>(second.size()));
      EXPECT_EQ(outcome.saved + viewTwo.last.saved, 8);  // each track saved by one run only
      EXPECT_EQ(AudioRequests(service_).size(), 8u);
      EXPECT_EQ(Names(album), TrackFiles(8));
      for (std::size_t n = 0; n < 8; ++n) {
        EXPECT_EQ(ReadFile(Folder(album) / ("T" + std::to_string(n + 1) + ".m4a")),
                  SampleService::AudioBytes(album.tracks[n], Quality::High));
      }

      service_.ClearRequests();
      RecordingView third;
      EXPECT_EQ(DownloadAlbum(Request(album, {0, 1, 2, 3, 4, 5, 6, 7}), third, {}).present, 8);
      EXPECT_EQ(AudioRequests(service_).size(), 0u);
    }
  }
}

TEST_F(LibraryRunTest, ALostIndexIsRebuiltFromTheFilesWithoutTheirBodies) {
  const Album album = MakeAlbum("81", 4);
  service_.SetCatalogue({.albums = {album}});
  ASSERT_EQ(DownloadAlbum(Request(album, {0, 1, 2, 3}), *std::make_unique<RecordingView>(), {}).saved, 4);
  for (const char* how : {"deleted", "garbage"}) {
    SCOPED_TRACE(how);
    if (std::string(how) == "deleted") {
      fs::remove(Folder(album) / AlbumIndex::kFileName);
    } else {
      std::ofstream(Folder(album) / AlbumIndex::kFileName, std::ios::trunc) << "\x01garbage{";
    }
    service_.ClearRequests();
    RecordingView view;
    const DownloadOutcome outcome = DownloadAlbum(Request(album, {0, 1, 2, 3}), view, {});
    EXPECT_EQ(outcome.present, 4);
    EXPECT_EQ(view.runs.back().bytes, 0u);  // no body taken
    EXPECT_EQ(view.StatesOf(1), (std::vector<TrackState>{TrackState::Downloading, TrackState::Present}));
    EXPECT_EQ(Names(album), TrackFiles(4));
    EXPECT_EQ(AlbumIndex::Load(Folder(album)).FileOf(album.tracks[2].id, ".m4a"), "T3.m4a");
  }
  // A file of the name but of another length is not the track's: it stays, the track gets "(2)".
  fs::remove(Folder(album) / AlbumIndex::kFileName);
  std::ofstream(Folder(album) / "T1.m4a", std::ios::trunc) << "the user's";
  RecordingView view;
  EXPECT_EQ(DownloadAlbum(Request(album, {0}), view, {}).saved, 1);
  EXPECT_EQ(ReadFile(Folder(album) / "T1.m4a"), "the user's");
  EXPECT_EQ(ReadFile(Folder(album) / "T1 (2).m4a"), SampleService::AudioBytes(album.tracks[0], Quality::High));
  EXPECT_EQ(view.updates.back().file, Folder(album) / "T1 (2).m4a");
}

TEST_F(LibraryRunTest, APartialFileOfAKilledRunIsContinuedWhenItsAnswerIsTheSame) {
  Album album = MakeAlbum("82", 1);
  album.tracks[0].audioSize = 100000;
  service_.SetCatalogue({.albums = {album}});
  const std::string audio = SampleService::AudioBytes(album.tracks[0], Quality::High);
  for (const auto& [validator, range] :
       std::vector<std::pair<std::string, bool>>{{"\"82101-64-100000\"", true}, {"\"an older file\"", false}}) {
    SCOPED_TRACE(validator);
    fs::remove_all(Folder(album));
    fs::create_directories(Folder(album));
    {
      // What a run killed halfway through leaves behind.
      AlbumLibrary library(Folder(album));
      TrackClaim partial = library.Claim(album.tracks[0].id, AudioQuality::High);
      ASSERT_EQ(partial.state(), TrackClaim::State::Mine);
      const std::string half = range ? audio.substr(0, 40000) : std::string(40000, 'x');
      ASSERT_EQ(::write(partial.File().fd, half.data(), half.size()), static_cast<ssize_t>(half.size()));
      partial.NoteOrigin(validator, 100000);
    }
    service_.ClearRequests();
    RecordingView view;
    EXPECT_EQ(DownloadAlbum(Request(album, {0}), view, {}).saved, 1);
    EXPECT_EQ(ReadFile(Folder(album) / "T1.m4a"), audio);
    EXPECT_EQ(AudioRequests(service_).size(), 1u);
    const std::vector<std::string> ranges = service_.Ranges();
    EXPECT_EQ(ranges.back(), "bytes=40000-");  // asked for the rest; the service answers all of another file
    EXPECT_EQ(Names(album), TrackFiles(1));    // no partial file left
  }
}

// One track at a time claims a track's partial file in the folder of the track before while its
// record is on its way; a track that goes elsewhere, or never gets that far, leaves the folder as it was.
TEST_F(LibraryRunTest, PartialFilesClaimedAheadAreLeftAsTheyWereWhenTheirTrackGoesElsewhere) {
  Album album = MakeAlbum("88", 5);
  for (std::size_t n = 2; n < 5; ++n) album.tracks[n].albumTitle = "Other";
  album.tracks[4].audioSize = 100000;
  service_.SetCatalogue({.albums = {album}});
  const fs::path other = root_ / "Other";
  const std::string audio = SampleService::AudioBytes(album.tracks[4], Quality::High);
  for (const int parallel : {1, kParallelTransfers}) {
    SCOPED_TRACE(parallel);
    fs::remove_all(Folder(album));
    fs::remove_all(other);
    fs::create_directories(other);
    fs::path kept;
    {
      // A killed run's first 40000 bytes of track 5.
      AlbumLibrary library(other);
      TrackClaim partial = library.Claim(album.tracks[4].id, AudioQuality::High);
      ASSERT_EQ(partial.state(), TrackClaim::State::Mine);
      ASSERT_EQ(::write(partial.File().fd, audio.data(), 40000), 40000);
      partial.NoteOrigin("\"88105-64-100000\"", 100000);
      kept = partial.File().path;
    }
    service_.SetFault("/tracks/88104", {.kind = Fault::Kind::Status, .status = 404});
    service_.SetFault("/tracks/88105", {.kind = Fault::Kind::Status, .status = 404});
    DownloadRequest request = Request(album, {0, 1, 2, 3, 4});
    request.parallel = parallel;
    EXPECT_EQ(DownloadAlbum(request, *std::make_unique<RecordingView>(), {}).failedRows, (std::vector<int>{3, 4}));
    EXPECT_EQ(Names(album), TrackFiles(2));
    std::vector<std::string> inOther = {std::string(AlbumIndex::kFileName), kept.filename().string(), "T3.m4a"};
    std::sort(inOther.begin(), inOther.end());
    EXPECT_EQ(NamesIn(other), inOther);
    EXPECT_EQ(fs::file_size(kept), 40000u);

    service_.SetFault("/tracks/88104", {.kind = Fault::Kind::Status, .times = 0});
    service_.SetFault("/tracks/88105", {.kind = Fault::Kind::Status, .times = 0});
    service_.ClearRequests();
    EXPECT_EQ(DownloadAlbum(request, *std::make_unique<RecordingView>(), {}).saved, 2);
    EXPECT_EQ(ReadFile(other / "T5.m4a"), audio);
    std::vector<std::string> ranges = service_.Ranges();
    std::erase(ranges, std::string());
    EXPECT_EQ(ranges, std::vector<std::string>{"bytes=40000-"});  // track 5 continued
    EXPECT_FALSE(fs::exists(kept));
  }
}

TEST_F(LibraryRunTest, HighQualityIsNeverReplacedByNormalButNormalIsByHigh) {
  const Album album = MakeAlbum("83", 1);
  service_.SetCatalogue({.albums = {album}});
  const fs::path file = Folder(album) / "T1.m4a";
  DownloadRequest high = Request(album, {0});
  DownloadRequest normal = high;
  normal.quality = AudioQuality::Normal;

  ASSERT_EQ(DownloadAlbum(high, *std::make_unique<RecordingView>(), {}).saved, 1);
  service_.ClearRequests();
  RecordingView kept;
  EXPECT_EQ(DownloadAlbum(normal, kept, {}).present, 1);
  EXPECT_TRUE(kept.updates.back().keptHighQuality);
  EXPECT_EQ(AudioRequests(service_).size(), 0u);
  EXPECT_EQ(ReadFile(file), SampleService::AudioBytes(album.tracks[0], Quality::High));

  fs::remove_all(Folder(album));
  ASSERT_EQ(DownloadAlbum(normal, *std::make_unique<RecordingView>(), {}).saved, 1);
  RecordingView better;
  EXPECT_EQ(DownloadAlbum(high, better, {}).saved, 1);
  EXPECT_FALSE(better.updates.back().keptHighQuality);
  EXPECT_EQ(ReadFile(file), SampleService::AudioBytes(album.tracks[0], Quality::High));
  EXPECT_EQ(Names(album), TrackFiles(1));
}

TEST_F(LibraryRunTest, ANormalQualityRunThatEndsAfterAHighQualityOneLeavesTheHighQualityFile) {
  const Album album = MakeAlbum("89", 1);
  service_.SetCatalogue({.albums = {album}});
  // The normal-quality answer comes only after the high-quality run has saved the track.
  service_.SetFault("/audio/89101-32", {.kind = Fault::Kind::Slow, .delay = std::chrono::milliseconds(1500)});
  DownloadRequest high = Request(album, {0});
  DownloadRequest normal = high;
  normal.quality = AudioQuality::Normal;

  RecordingView kept;
  DownloadOutcome late;
  std::thread slow([&] { late = DownloadAlbum(normal, kept, {}); });
  for (int wait = 0; wait < 1000 && RequestsTo(service_, "/audio/89101-32").empty(); ++wait) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(DownloadAlbum(high, *std::make_unique<RecordingView>(), {}).saved, 1);
  slow.join();
  EXPECT_EQ(late.present, 1);
  EXPECT_EQ(late.saved, 0);
  EXPECT_TRUE(kept.updates.back().keptHighQuality);
  EXPECT_EQ(ReadFile(Folder(album) / "T1.m4a"), SampleService::AudioBytes(album.tracks[0], Quality::High));
  EXPECT_EQ(Names(album), TrackFiles(1));  // no partial file left behind
}

TEST_F(LibraryRunTest, NamesAreNeverHiddenAndNamelessAlbumsNeverShareAFolder) {
  Album first = MakeAlbum("84", 3);
  first.title = "///";
  first.tracks[0].title = ".";
  first.tracks[1].title = "...";
  first.tracks[2].title = "  ";
  Album second = MakeAlbum("85", 1);
  second.title = "///";
  service_.SetCatalogue({.albums = {first, second}});
  DownloadRequest one = Request(first, {0, 1, 2});
  one.albumId = first.id;
  DownloadRequest two = Request(second, {0});
  two.albumId = second.id;
  EXPECT_EQ(DownloadAlbum(one, *std::make_unique<RecordingView>(), {}).saved, 3);
  EXPECT_EQ(DownloadAlbum(two, *std::make_unique<RecordingView>(), {}).saved, 1);
  EXPECT_EQ(ReadFile(root_ / "未命名专辑 84" / "84101.m4a"), SampleService::AudioBytes(first.tracks[0], Quality::High));
  EXPECT_TRUE(fs::exists(root_ / "未命名专辑 84" / "84102.m4a"));
  EXPECT_TRUE(fs::exists(root_ / "未命名专辑 84" / "84103.m4a"));
  EXPECT_EQ(ReadFile(root_ / "未命名专辑 85" / "T1.m4a"), SampleService::AudioBytes(second.tracks[0], Quality::High));
}

// Tracks of one title get "(2)", "(3)" … in track order, whatever the jobs; a name given to a track
// that failed stays its own for the run, and a later run gives each saved track its name again.
TEST_F(LibraryRunTest, TracksOfOneTitleGetNumberedNamesInTrackOrder) {
  Album album = MakeAlbum("87", 5);
  for (Track& track : album.tracks) track.title = "Same";
  service_.SetCatalogue({.albums = {album}});
  service_.SetFault("/audio/87102", {.kind = Fault::Kind::Status, .status = 404});
  for (const int parallel : {1, kParallelTransfers}) {
    SCOPED_TRACE(parallel);
    fs::remove_all(Folder(album));
    DownloadRequest request = Request(album, {0, 1, 2, 3, 4});
    request.parallel = parallel;
    RecordingView view;
    EXPECT_EQ(DownloadAlbum(request, view, {}).failedRows, std::vector<int>{1});
    const std::vector<std::string> files = {"Same (3).m4a", "Same (4).m4a", "Same (5).m4a", "Same.m4a"};
    std::vector<std::string> names = Names(album);
    std::erase(names, std::string(AlbumIndex::kFileName));
    EXPECT_EQ(names, files);
    EXPECT_EQ(ReadFile(Folder(album) / "Same (4).m4a"), SampleService::AudioBytes(album.tracks[3], Quality::High));

    RecordingView again;
    EXPECT_EQ(DownloadAlbum(request, again, {}).present, 4);
    for (const TrackUpdate& update : again.updates) {
      if (update.row == 3) {
        EXPECT_EQ(update.file, Folder(album) / "Same (4).m4a");
      }
    }
  }
}

TEST_F(LibraryRunTest, TheIndexNamesTheAlbumAndAKnownFolderIsKeptWhateverTheTitle) {
  Album album = MakeAlbum("86", 3);
  service_.SetCatalogue({.albums = {album}});
  DownloadRequest request = Request(album, {0});
  request.albumId = album.id;
  ASSERT_EQ(DownloadAlbum(request, *std::make_unique<RecordingView>(), {}).saved, 1);
  EXPECT_EQ(AlbumIndex::Load(Folder(album)).Album(), (IndexedAlbum{"86", "Album 86"}));  // the records' title

  // The windows record the title their list shows. An update names the folder itself: the album
  // renamed on the service still goes where its tracks are.
  album.title = "Album 86, renamed";
  service_.SetCatalogue({.albums = {album}});
  request.rows = {1};
  request.albumTitle = codepage::Utf8ToGb18030("列表里的标题");
  request.albumFolder = root_ / "Album 86";
  ASSERT_EQ(DownloadAlbum(request, *std::make_unique<RecordingView>(), {}).saved, 1);
  EXPECT_FALSE(fs::exists(Folder(album)));
  EXPECT_TRUE(fs::exists(root_ / "Album 86" / "T2.m4a"));
  EXPECT_EQ(AlbumIndex::Load(root_ / "Album 86").Album(),
            (IndexedAlbum{"86", codepage::Utf8ToGb18030("列表里的标题")}));
}

// A record is read whole up to a bound fitted to records; a larger one fails its track alone. Texts
// taken from a record are cut, however long the service makes them.
TEST_F(LibraryRunTest, RecordsAreReadWithinABoundAndTheirTextsCut) {
  Album album = MakeAlbum("87", 3);
  std::string wide;
  for (int i = 0; i < 100000; ++i) wide += "专";
  album.title = wide;
  album.tracks[0].title = std::string(600000, 'x');
  service_.SetCatalogue({.albums = {album}});
  service_.SetFault("/tracks/87102", {.kind = Fault::Kind::Padded, .size = 1000000});  // just under the bound
  service_.SetFault("/tracks/87103", {.kind = Fault::Kind::Padded, .size = 256u << 20});
  DownloadRequest request = Request(album, {0, 1, 2});
  request.albumId = album.id;
  RecordingView view;
  const DownloadOutcome outcome = DownloadAlbum(request, view, {});
  EXPECT_EQ(outcome.saved, 2);
  EXPECT_EQ(outcome.failedRows, std::vector<int>{2});

  std::string folderName;
  for (int i = 0; i < 85; ++i) folderName += "专";  // 255 bytes
  const fs::path folder = root_ / folderName;
  EXPECT_EQ(ReadFile(folder / (std::string(251, 'x') + ".m4a")),
            SampleService::AudioBytes(album.tracks[0], Quality::High));
  EXPECT_TRUE(fs::exists(folder / "T2.m4a"));
  EXPECT_EQ(AlbumIndex::Load(folder).Album(), (IndexedAlbum{"87", codepage::Utf8ToGb18030(wide.substr(0, 512 * 3))}));
}

// The run's halts: a paid track, a full disk, an album folder that takes no files and the caller's
// stop, each with one transfer at a time and with several.
class RunHaltTest : public LibraryRunTest {
 protected:
  // Every track of the album, with `parallel` transfers at once.
  DownloadRequest Whole(const Album& album, int parallel) const {
    std::vector<int> rows(album.tracks.size());
    for (std::size_t row = 0; row < rows.size(); ++row) rows[row] = static_cast<int>(row);
    DownloadRequest request = Request(album, rows);
    request.parallel = parallel;
    return request;
  }
  // The audio asked for of the tracks from row `first` on.
  std::vector<std::string> AudioFrom(const Album& album, std::size_t first) const {
    std::vector<std::string> asked;
    for (std::size_t row = first; row < album.tracks.size(); ++row) {
      const std::vector<std::string> more = RequestsTo(service_, "/audio/" + album.tracks[row].id);
      asked.insert(asked.end(), more.begin(), more.end());
    }
    return asked;
  }
  // Before each case: no album folder (a read-only one included), no request logged.
  void Clear(const Album& album) {
    std::error_code ignored;
    fs::permissions(Folder(album), fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(Folder(album));
    service_.ClearRequests();
  }
};

// A record without the audio of the quality asked for ends the run after the tracks before it, those
// still waiting for a transfer too: its row reads dropped, no audio after it is asked for, and the
// outcome names its row and whether it offers normal quality.
TEST_F(RunHaltTest, APaidTrackEndsTheRunAfterTheTracksBeforeIt) {
  const struct {
    const char* name;
    bool high, normal;  // what the paid track's record offers
    AudioQuality asked;
    bool hasNormal;
  } offers[] = {
      {"normal quality offered", false, true, AudioQuality::High, true},
      {"nothing offered", false, false, AudioQuality::High, false},
      {"normal quality asked, high offered", true, false, AudioQuality::Normal, false},
  };
  for (const int parallel : {1, kParallelTransfers}) {
    for (const auto& offer : offers) {
      SCOPED_TRACE(std::to_string(parallel) + ", " + offer.name);
      Album album = MakeAlbum("90", 8);
      album.tracks[6].hasHighQuality = offer.high;
      album.tracks[6].hasNormalQuality = offer.normal;
      service_.SetCatalogue({.albums = {album}});
      // The first four transfers take a while: with several at once, tracks 5 and 6 wait for a
      // transfer when the paid record is read.
      for (std::size_t row = 0; row < 4; ++row) {
        service_.SetFault("/audio/" + album.tracks[row].id,
                          {.kind = Fault::Kind::Slow, .delay = std::chrono::milliseconds(300)});
      }
      Clear(album);
      DownloadRequest request = Whole(album, parallel);
      request.quality = offer.asked;
      RecordingView view;
      const DownloadOutcome outcome = DownloadAlbum(request, view, {});

      EXPECT_EQ(outcome.end, DownloadEnd::Paid);
      EXPECT_EQ(outcome.paidRow, 6);
      EXPECT_EQ(outcome.paidHasNormal, offer.hasNormal);
      EXPECT_EQ(outcome.saved, 6);
      EXPECT_TRUE(outcome.failedRows.empty());
      EXPECT_EQ(view.last.paidRow, 6);
      for (int row = 0; row < 6; ++row) {
        EXPECT_EQ(view.StatesOf(row), (std::vector<TrackState>{TrackState::Downloading, TrackState::Saved})) << row;
      }
      EXPECT_EQ(view.StatesOf(6), std::vector<TrackState>{TrackState::Dropped});
      EXPECT_TRUE(view.StatesOf(7).empty());
      EXPECT_EQ(AudioRequests(service_).size(), 6u);
      EXPECT_TRUE(AudioFrom(album, 6).empty());
      if (parallel == 1) {
        EXPECT_TRUE(RequestsTo(service_, "/tracks/" + album.tracks[7].id).empty());  // no record fetched ahead
      }
      EXPECT_EQ(Names(album), TrackFiles(6));
    }
  }
}

// A write that finds no room ends the run at once: its track fails, the transfers running are
// aborted, nothing more is fetched, and no partial file is left.
TEST_F(RunHaltTest, AFullDiskEndsTheRunAtOnce) {
  Album album = MakeAlbum("91", 4);
  album.tracks[1].audioSize = 1 << 20;
  service_.SetCatalogue({.albums = {album}});
  // Track 2's answer comes when the tracks after it are on their way, with several transfers at
  // once; theirs would come long after.
  service_.SetFault("/audio/91102", {.kind = Fault::Kind::Slow, .delay = std::chrono::milliseconds(1000)});
  service_.SetFault("/audio/91103", {.kind = Fault::Kind::Slow, .delay = std::chrono::milliseconds(10000)});
  service_.SetFault("/audio/91104", {.kind = Fault::Kind::Slow, .delay = std::chrono::milliseconds(10000)});
  const struct {
    int parallel;
    std::vector<TrackState> after;  // of tracks 3 and 4
  } cases[] = {
      {1, {}},  // never started
      {kParallelTransfers, {TrackState::Downloading, TrackState::Dropped}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.parallel);
    Clear(album);
    RecordingView view;
    DownloadOutcome outcome;
    {
      orvane::testing::ScopedFileSizeLimit limit(256 << 10);  // track 2 does not fit
      outcome = DownloadAlbum(Whole(album, c.parallel), view, {});
    }
    EXPECT_EQ(outcome.end, DownloadEnd::NoSpace);
    EXPECT_EQ(outcome.saved, 1);
    EXPECT_EQ(outcome.failedRows, std::vector<int>{1});
    EXPECT_EQ(view.StatesOf(0), (std::vector<TrackState>{TrackState::Downloading, TrackState::Saved}));
    EXPECT_EQ(view.StatesOf(1), (std::vector<TrackState>{TrackState::Downloading, TrackState::Failed}));
    for (const TrackUpdate& update : view.updates) {
      if (update.state == TrackState::Failed) {
        EXPECT_EQ(update.reason.cause, http::Cause::NoSpace);
      }
    }
    EXPECT_EQ(view.StatesOf(2), c.after);
    EXPECT_EQ(view.StatesOf(3), c.after);
    EXPECT_EQ(RequestsTo(service_, "/audio/91102").size(), 1u);  // not retried
    if (c.parallel == 1) {
      EXPECT_TRUE(AudioFrom(album, 2).empty());
    }
    EXPECT_EQ(Names(album), TrackFiles(1));
  }
}

// An album folder that takes no files ends the run at its first track, before any audio is asked
// for; the outcome names the folder.
class UnwritableFolderTest : public RunHaltTest {
 protected:
  void ExpectTheRunEndsAtTheFolder(const Album& album) {
    for (const int parallel : {1, kParallelTransfers}) {
      SCOPED_TRACE(parallel);
      service_.ClearRequests();
      RecordingView view;
      const DownloadOutcome outcome = DownloadAlbum(Whole(album, parallel), view, {});
      EXPECT_EQ(outcome.end, DownloadEnd::Unwritable);
      EXPECT_EQ(outcome.folder, Folder(album));
      EXPECT_EQ(outcome.saved, 0);
      EXPECT_TRUE(outcome.failedRows.empty());
      EXPECT_EQ(view.StatesOf(0), std::vector<TrackState>{TrackState::Dropped});
      for (int row = 1; row < static_cast<int>(album.tracks.size()); ++row) {
        EXPECT_TRUE(view.StatesOf(row).empty()) << row;
      }
      EXPECT_TRUE(AudioRequests(service_).empty());
    }
  }
};

TEST_F(UnwritableFolderTest, AFileInTheFoldersPlace) {
  const Album album = MakeAlbum("92", 6);
  service_.SetCatalogue({.albums = {album}});
  std::ofstream(Folder(album)) << "a file where the folder would go";
  ExpectTheRunEndsAtTheFolder(album);
  EXPECT_EQ(ReadFile(Folder(album)), "a file where the folder would go");
}

TEST_F(UnwritableFolderTest, AReadOnlyFolder) {
  if (::geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
  const Album album = MakeAlbum("92", 6);
  service_.SetCatalogue({.albums = {album}});
  fs::create_directories(Folder(album));
  fs::permissions(Folder(album), fs::perms::owner_read | fs::perms::owner_exec);
  ExpectTheRunEndsAtTheFolder(album);
  EXPECT_TRUE(fs::is_empty(Folder(album)));
}

// A folder that stops taking files while the run goes on ends it at the first file that cannot be
// written there: that track and those after it are dropped, not failed.
TEST_F(UnwritableFolderTest, AFolderThatStopsTakingFilesMidRun) {
  if (::geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
  const Album album = MakeAlbum("93", 6);
  service_.SetCatalogue({.albums = {album}});
  for (const int parallel : {1, kParallelTransfers}) {
    SCOPED_TRACE(parallel);
    Clear(album);
    RecordingView view;
    // The folder turns read-only as soon as the first track is saved in it.
    view.watch = [&](const RecordingView& seen) {
      if (!seen.updates.empty() && seen.updates.back().state == TrackState::Saved) {
        fs::permissions(Folder(album), fs::perms::owner_read | fs::perms::owner_exec);
      }
    };
    const DownloadOutcome outcome = DownloadAlbum(Whole(album, parallel), view, {});
    fs::permissions(Folder(album), fs::perms::owner_all, fs::perm_options::add);
    EXPECT_EQ(outcome.end, DownloadEnd::Unwritable);
    EXPECT_EQ(outcome.folder, Folder(album));
    EXPECT_EQ(outcome.saved, 1);
    EXPECT_TRUE(outcome.failedRows.empty());
    if (parallel == 1) {
      EXPECT_EQ(view.StatesOf(1), (std::vector<TrackState>{TrackState::Downloading, TrackState::Dropped}));
      for (int row = 2; row < 6; ++row) EXPECT_TRUE(view.StatesOf(row).empty()) << row;
      EXPECT_TRUE(AudioFrom(album, 2).empty());
    }
  }
}

// The caller's stop aborts the transfers running at once: their tracks read stopped, what was saved
// stays, the tracks not started show nothing, nothing more is fetched and no partial file is left.
TEST_F(RunHaltTest, AStopAbortsTheTransfersAndKeepsWhatWasSaved) {
  Album album = MakeAlbum("94", 6);
  // Tracks 2 to 5 send half their audio, then nothing for longer than any test runs.
  for (std::size_t row = 1; row < 5; ++row) {
    album.tracks[row].audioSize = 200000;
    service_.SetFault("/audio/" + album.tracks[row].id,
                      {.kind = Fault::Kind::Stall, .delay = std::chrono::seconds(60)});
  }
  service_.SetCatalogue({.albums = {album}});
  for (const int parallel : {1, kParallelTransfers}) {
    SCOPED_TRACE(parallel);
    Clear(album);
    const int running = std::min(parallel, 4);  // rows 1 to `running` are halfway when the stop comes
    std::atomic<bool> halfway{false};
    RecordingView view;
    view.watch = [&](const RecordingView& seen) {
      int started = 0;
      for (int row = 1; row <= running; ++row) {
        started += std::any_of(seen.progresses.begin(), seen.progresses.end(),
                               [row](const TrackProgress& p) { return p.row == row && p.received > 0; });
      }
      if (started == running) halfway = true;
    };
    std::stop_source stop;
    std::thread stopper([&] {
      for (int wait = 0; wait < 2000 && !halfway; ++wait) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      stop.request_stop();
    });
    const DownloadOutcome outcome = DownloadAlbum(Whole(album, parallel), view, stop.get_token());
    stopper.join();
    ASSERT_TRUE(halfway);
    EXPECT_EQ(outcome.end, DownloadEnd::Stopped);
    EXPECT_EQ(outcome.saved, 1);
    EXPECT_TRUE(outcome.failedRows.empty());
    EXPECT_EQ(view.StatesOf(0), (std::vector<TrackState>{TrackState::Downloading, TrackState::Saved}));
    for (int row = 1; row <= running; ++row) {
      EXPECT_EQ(view.StatesOf(row), (std::vector<TrackState>{TrackState::Downloading, TrackState::Stopped})) << row;
    }
    for (int row = running + 1; row < 6; ++row) EXPECT_TRUE(view.StatesOf(row).empty()) << row;
    EXPECT_TRUE(AudioFrom(album, static_cast<std::size_t>(running) + 1).empty());
    EXPECT_EQ(Names(album), TrackFiles(1));
  }
}

// What a music player reads back of a saved file: title, album, "n/N" and the front covers.
struct ReadBack {
  bool tagged = false;
  std::string title, album, track;  // UTF-8
  std::vector<std::string> covers;
};

ReadBack ReadTags(const fs::path& file, sample::AudioFormat format) {
  ReadBack read;
  const auto utf8 = [](const TagLib::String& text) { return text.to8Bit(true); };
  if (format == sample::AudioFormat::Mp4) {
    TagLib::MP4::File mp4(file.c_str());
    if (!mp4.isValid() || !mp4.tag()->contains("\xa9nam")) return read;
    const TagLib::MP4::Item::IntPair number = mp4.tag()->item("trkn").toIntPair();
    read.track = std::to_string(number.first) + "/" + std::to_string(number.second);
    for (const TagLib::MP4::CoverArt& art : mp4.tag()->item("covr").toCoverArtList()) {
      read.covers.emplace_back(art.data().data(), art.data().size());
    }
    read.tagged = true;
    read.title = utf8(mp4.tag()->title());
    read.album = utf8(mp4.tag()->album());
  } else {
    TagLib::MPEG::File mp3(file.c_str());
    if (!mp3.isValid() || !mp3.hasID3v2Tag()) return read;
    TagLib::ID3v2::Tag* tag = mp3.ID3v2Tag();
    read.tagged = true;
    read.title = utf8(tag->title());
    read.album = utf8(tag->album());
    read.track = utf8(tag->properties()["TRACKNUMBER"].toString());
    for (TagLib::ID3v2::Frame* frame : tag->frameList("APIC")) {
      auto* picture = dynamic_cast<TagLib::ID3v2::AttachedPictureFrame*>(frame);
      if (picture != nullptr && picture->type() == TagLib::ID3v2::AttachedPictureFrame::FrontCover) {
        read.covers.emplace_back(picture->picture().data(), picture->picture().size());
      }
    }
  }
  return read;
}

class TaggedDownloadTest : public DownloadAlbumTest {
 protected:
  // An album of three tracks in `format`, titled in Chinese; rows 2 and 3 are saved.
  Album Make(const std::string& id, sample::AudioFormat format) {
    Album album = MakeAlbum(id, 3);
    album.title = "宋词里的四季 " + id;
    for (Track& track : album.tracks) {
      track.format = format;
      track.title = "第" + track.title + "首";
    }
    return album;
  }
  DownloadRequest Tagged(const Album& album) const {
    DownloadRequest request = Request(album, {1, 2});
    request.writeTags = true;
    request.coverAddress = service_.CoverUrl(album.id);
    return request;
  }
  fs::path FileOf(const Album& album, int row, FileExtension extension = FileExtension::M4a) const {
    return root_ / album.title /
           (album.tracks[static_cast<std::size_t>(row)].title + std::string(ExtensionText(extension)));
  }
};

// The container counts, never the extension: MP3 bytes saved as .m4a get ID3v2, MP4 as .mp3 MP4 tags.
TEST_F(TaggedDownloadTest, SavedTracksCarryTheirTagsAndTheAlbumCover) {
  const struct {
    const char* id;
    sample::AudioFormat format;
    FileExtension extension;
  } cases[] = {
      {"70", sample::AudioFormat::Mp4, FileExtension::M4a},
      {"71", sample::AudioFormat::Mp3, FileExtension::Mp3},
      {"72", sample::AudioFormat::Mp3, FileExtension::M4a},
      {"73", sample::AudioFormat::Mp4, FileExtension::Mp3},
  };
  std::vector<Album> albums;
  for (const auto& c : cases) albums.push_back(Make(c.id, c.format));
  service_.SetCatalogue({.albums = albums});
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    const Album& album = albums[i];
    SCOPED_TRACE(c.id);
    service_.ClearRequests();
    DownloadRequest request = Tagged(album);
    request.extension = c.extension;
    RecordingView view;
    const DownloadOutcome outcome = DownloadAlbum(request, view, {});
    EXPECT_EQ(outcome.end, DownloadEnd::Complete);
    EXPECT_EQ(outcome.saved, 2);
    for (const int row : {1, 2}) {
      EXPECT_EQ(view.StatesOf(row), (std::vector<TrackState>{TrackState::Downloading, TrackState::Saved}));
      const fs::path file = FileOf(album, row, c.extension);
      const ReadBack read = ReadTags(file, c.format);
      ASSERT_TRUE(read.tagged) << row;
      EXPECT_EQ(read.title, album.tracks[static_cast<std::size_t>(row)].title);
      EXPECT_EQ(read.album, album.title);
      EXPECT_EQ(read.track, std::to_string(row + 1) + "/3");
      EXPECT_EQ(read.covers, std::vector<std::string>{sample::media::CoverPng(album.id)});
      EXPECT_NE(ReadFile(file),
                SampleService::AudioBytes(album.tracks[static_cast<std::size_t>(row)], sample::Quality::High));
    }
    EXPECT_EQ(RequestsTo(service_, "/covers/").size(), 1u);

    // The index holds the tagged size: the next run finds both files where they are.
    RecordingView again;
    const DownloadOutcome second = DownloadAlbum(request, again, {});
    EXPECT_EQ(second.present, 2);
    EXPECT_EQ(again.StatesOf(1), std::vector<TrackState>{TrackState::Present});
    EXPECT_EQ(again.StatesOf(2), std::vector<TrackState>{TrackState::Present});
  }
}

TEST_F(TaggedDownloadTest, WithoutTheOptionTheFilesAreTheServicesBytes) {
  const Album mp4 = Make("74", sample::AudioFormat::Mp4);
  const Album mp3 = Make("75", sample::AudioFormat::Mp3);
  service_.SetCatalogue({.albums = {mp4, mp3}});
  for (const Album& album : {mp4, mp3}) {
    DownloadRequest request = Tagged(album);
    request.writeTags = false;
    RecordingView view;
    EXPECT_EQ(DownloadAlbum(request, view, {}).saved, 2);
    for (const int row : {1, 2}) {
      EXPECT_EQ(ReadFile(FileOf(album, row)),
                SampleService::AudioBytes(album.tracks[static_cast<std::size_t>(row)], sample::Quality::High));
    }
  }
  EXPECT_EQ(RequestsTo(service_, "/covers/"), std::vector<std::string>{});
}

// Neither kind of file fails the track: a WAV is saved as it came and reads 已完成; an MP4 TagLib
// cannot read is saved as it came and reads 已完成（未写标签）. A cover that cannot be had leaves the
// tags without one.
TEST_F(TaggedDownloadTest, WhatCannotBeTaggedIsSavedAsItCame) {
  Album album = Make("76", sample::AudioFormat::Mp4);
  album.tracks[1].format = sample::AudioFormat::Wav;
  service_.SetCatalogue({.albums = {album}});
  const std::string mp4 = sample::media::Mp4Sample("broken");
  const std::string corrupt = mp4.substr(0, mp4.find("moov") - 4 + 200);  // moov cut short
  const std::string audio = service_.AudioUrl(album.tracks[2].id, sample::Quality::High);
  service_.SetRaw(audio.substr(audio.find("/audio/")), {.status = 200, .contentType = "audio/mp4", .body = corrupt});
  service_.SetFault("/covers/", {.kind = Fault::Kind::Status, .status = 404});

  RecordingView view;
  const DownloadOutcome outcome = DownloadAlbum(Tagged(album), view, {});
  EXPECT_EQ(outcome.end, DownloadEnd::Complete);
  EXPECT_EQ(outcome.saved, 2);
  EXPECT_EQ(view.StatesOf(1), (std::vector<TrackState>{TrackState::Downloading, TrackState::Saved}));
  EXPECT_EQ(view.StatesOf(2), (std::vector<TrackState>{TrackState::Downloading, TrackState::SavedUntagged}));
  EXPECT_EQ(ReadFile(FileOf(album, 1)), SampleService::AudioBytes(album.tracks[1], sample::Quality::High));
  EXPECT_EQ(ReadFile(FileOf(album, 2)), corrupt);

  // The cover's failure alone: tags without a cover.
  service_.ClearRaw();
  RecordingView tagged;
  DownloadRequest request = Tagged(album);
  request.rows = {0};
  EXPECT_EQ(DownloadAlbum(request, tagged, {}).saved, 1);
  const ReadBack read = ReadTags(FileOf(album, 0), sample::AudioFormat::Mp4);
  EXPECT_TRUE(read.tagged);
  EXPECT_EQ(read.track, "1/3");
  EXPECT_TRUE(read.covers.empty());
}

}  // namespace
}  // namespace orvane
