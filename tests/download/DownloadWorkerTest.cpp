// The download run as any face sees it: what it tells its view, and the outcome, against the sample
// service; and the texts the details window makes of them.
#include "download/DownloadWorker.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "SampleService.h"
#include "download/DownloadTexts.h"
#include "platform/CodePage.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using sample::Album;
using sample::Fault;
using sample::Quality;
using sample::SampleService;
using sample::Track;

// Everything the run told its view, and on which threads.
class RecordingView final : public DownloadView {
 public:
  // Each callback first notes whether it ran off the thread that built the view, then keeps its
  // argument in arrival order.
  void TrackChanged(const TrackUpdate& update) override {
    Called();
    updates.push_back(update);
  }
  void TrackProgressed(const TrackProgress& progress) override {
    Called();
    progresses.push_back(progress);
  }
  void RunProgressed(const RunProgress& progress) override {
    Called();
    runs.push_back(progress);
  }
  void Finished(const DownloadOutcome& outcome) override {
    Called();
    ++finished;
    last = outcome;
  }
  // Gives the states one row went through, in the order they were reported, so a test can compare
  // a row's whole history.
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
  // Set once any callback runs on a thread other than the one that constructed the view. The tests
  // expect it to stay false.
  bool otherThread = false;

 private:
  void Called() {
    if (std::this_thread::get_id() != owner_) otherThread = true;
  }
  // Taken when the view is constructed, which is on the test's own thread.
  std::thread::id owner_ = std::this_thread::get_id();
};

class DownloadWorkerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("orvane-run-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_);
    ::setenv("ORVANE_MAIN_HOST", service_.Host().c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv("ORVANE_MAIN_HOST");
    fs::remove_all(root_);
  }

  // Requests every track of the album, with rows indexing that list from 0. The three zero delays
  // let a failing fetch be retried three times without slowing the test.
  DownloadRequest Request(const Album& album, std::vector<int> rows) const {
    DownloadRequest request;
    for (const Track& track : album.tracks) request.trackIds.push_back(track.id);
    request.rows = std::move(rows);
    request.baseFolder = root_;
    request.retry.delays = {std::chrono::milliseconds(0), std::chrono::milliseconds(0), std::chrono::milliseconds(0)};
    return request;
  }
  // Track ids are the album id followed by 100 + n, and audio sizes are 1000 + n. For album "60",
  // track 1 is "60101" of 1001 bytes. The title "Album 60" becomes the folder name.
  static Album MakeAlbum(const std::string& id, int tracks) {
    Album album;
    album.id = id;
    album.title = "Album " + id;
    for (int n = 1; n <= tracks; ++n) {
      Track track;
      track.id = id + std::to_string(100 + n);
      track.title = "T" + std::to_string(n);
      track.audioSize = 1000 + static_cast<std::size_t>(n);
      album.tracks.push_back(track);
    }
    return album;
  }

  SampleService service_;
  fs::path root_;
};

TEST_F(DownloadWorkerTest, TellsItsViewEveryStepFromTheCallersThread) {
  Album album = MakeAlbum("60", 5);
  album.tracks[2].audioSize = 400000;
  service_.SetCatalogue({.albums = {album}});
  // Row 1's audio answers 404, so that row starts and then fails. Row 3's record answers 404, so
  // it fails before it is ever shown as downloading.
  service_.SetFault("/audio/60102", {.kind = Fault::Kind::Status, .status = 404});
  service_.SetFault("/tracks/60104", {.kind = Fault::Kind::Status, .status = 404});
  // Track 3 stalls halfway once, long enough for its progress to be reported, then goes on.
  service_.SetFault("/audio/60103", {.kind = Fault::Kind::Stall, .delay = std::chrono::milliseconds(1000), .times = 1});
  RecordingView view;
  const DownloadOutcome outcome = DownloadWorker(Request(album, {0, 1, 2, 3, 4}), view, {});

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
    // Every update except row 3's names the file under the album folder, including failed row 1.
    // Row 3 never got a file name.
    const fs::path expected = update.row == 3 ? fs::path() : root_ / "Album 60" / ("T" + std::to_string(update.row + 1) + ".m4a");
    EXPECT_EQ(update.file, expected) << update.row;
  }

  // Row 2 is 400000 bytes and stalls at half, so a report of 200000 of 400000 must have arrived.
  const TrackProgress half{2, 200000, 400000};
  EXPECT_TRUE(std::any_of(view.progresses.begin(), view.progresses.end(), [&](const TrackProgress& p) {
    return p.row == half.row && p.received == half.received && p.total == half.total;
  }));
  // A total that is unknown compares as the largest value, so only a known total can fail the
  // check.
  for (const TrackProgress& progress : view.progresses) EXPECT_LE(progress.received, progress.total.value_or(UINT64_MAX));
  ASSERT_GE(view.runs.size(), 2u);
  EXPECT_EQ(view.runs.front().done, 0);
  EXPECT_EQ(view.runs.front().total, 5);
  EXPECT_EQ(view.runs.back().done, 3);
  // The three saved tracks are rows 0, 2 and 4, of 1001, 400000 and 1005 bytes.
  EXPECT_GE(view.runs.back().bytes, 1001u + 400000u + 1005u);
}

TEST_F(DownloadWorkerTest, RowsOutsideTheListFetchNothingAndATrackListedTwiceIsSavedOnce) {
  const Album album = MakeAlbum("61", 3);
  service_.SetCatalogue({.albums = {album}});
  // The cases are no rows, a row one past the three-track list, and a negative row beside a valid
  // one. Each is refused whole before anything is fetched.
  for (const std::vector<int>& rows : std::vector<std::vector<int>>{{}, {3}, {0, -1}}) {
    RecordingView view;
    EXPECT_EQ(DownloadWorker(Request(album, rows), view, {}).end, DownloadEnd::BadRange);
    EXPECT_EQ(view.finished, 1);
    EXPECT_TRUE(view.updates.empty());
  }
  EXPECT_TRUE(service_.Requests().empty());

  RecordingView view;
  // Row 2 given twice is fetched once. Two tracks each need a record and an audio request, which
  // makes four requests in all.
  const DownloadOutcome outcome = DownloadWorker(Request(album, {2, 0, 2}), view, {});
  EXPECT_EQ(outcome.end, DownloadEnd::Complete);
  EXPECT_EQ(outcome.saved, 2);
  EXPECT_EQ(service_.Requests().size(), 4u);
}

TEST_F(DownloadWorkerTest, AStopBeforeTheStartSavesNothing) {
  const Album album = MakeAlbum("62", 3);
  service_.SetCatalogue({.albums = {album}});
  std::stop_source stop;
  // The stop is requested before the run begins, so not even a folder is made.
  stop.request_stop();
  RecordingView view;
  EXPECT_EQ(DownloadWorker(Request(album, {0, 1, 2}), view, stop.get_token()).end, DownloadEnd::Stopped);
  EXPECT_EQ(view.finished, 1);
  EXPECT_TRUE(view.updates.empty());
  EXPECT_FALSE(fs::exists(root_ / "Album 62"));
}

// Bounds are typed text, 1-based and inclusive, checked against a list of 3. A leading space or
// trailing letters after the digits still parse. Zero, a reversed range, a bound past the end, no
// number and a negative bound give no rows.
TEST(RangeRowsTest, TypedRangesInsideTheList) {
  const struct {
    std::string first, last;
    std::vector<int> rows;
  } cases[] = {
      {"1", "3", {0, 1, 2}}, {"2", "2", {1}},  {" 2", "3abc", {1, 2}}, {"0", "2", {}}, {"3", "2", {}},
      {"1", "4", {}},        {"x", "2", {}},   {"1", "", {}},          {"-1", "1", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(RangeRows(c.first, c.last, 3), c.rows) << c.first << ".." << c.last;
}

TEST(DownloadTextsTest, StatusesProgressAndNotices) {
  // The texts are compared as GBK bytes, so each expectation is converted from UTF-8 first.
  const auto gbk = [](const char* utf8) { return codepage::Utf8ToGbk(utf8); };
  EXPECT_EQ(StatusText(TrackState::Downloading), gbk("正在下载"));
  EXPECT_EQ(StatusText(TrackState::Saved), gbk("已完成"));
  EXPECT_EQ(StatusText(TrackState::Present), gbk("已存在"));
  EXPECT_EQ(StatusText(TrackState::Failed), gbk("下载失败"));
  EXPECT_EQ(StatusText(TrackState::Stopped), gbk("已停止"));
  EXPECT_EQ(StatusText(TrackState::Cleared), "");

  const struct {
    std::uint64_t received;
    std::optional<std::uint64_t> total;
    const char* text;
  } progress[] = {
      {0, 100, "正在下载 0%"},          {37, 100, "正在下载 37%"},
      {999, 1000, "正在下载 99%"},      {1000, 1000, "正在下载 100%"},
      {(1ull << 40) - 1, 1ull << 40, "正在下载 99%"},
      {13107200, std::nullopt, "正在下载 12.5 MB"}, {0, std::nullopt, "正在下载 0.0 MB"},
      {5, 0, "正在下载 0.0 MB"},
  };
  for (const auto& c : progress) EXPECT_EQ(ProgressText(c.received, c.total), gbk(c.text)) << c.text;
  // The fourth field, 1.8 × 1048576, shows as a rate of 1.8 MB/s beside 12 of 27 done.
  EXPECT_EQ(RunProgressText({12, 27, 0, 1.8 * 1048576}), gbk("已完成 12/27，1.8 MB/s"));
  EXPECT_EQ(RunProgressText({0, 3, 0, 0}), gbk("已完成 0/3，0.0 MB/s"));

  const struct {
    DownloadEnd end;
    const char* text;
    NoticeKind kind;
  } notices[] = {
      {DownloadEnd::Complete, "温馨提示，下载完成！", NoticeKind::Information},
      {DownloadEnd::SomeFailed, "温馨提示，下载完成，有2个文件下载失败！", NoticeKind::Warning},
      {DownloadEnd::Paid, "温馨提示，该专辑内容为付费，不支持下载！", NoticeKind::Warning},
      {DownloadEnd::Unwritable, "温馨提示，无法写入文件夹：/x/专辑！", NoticeKind::Warning},
      {DownloadEnd::NoSpace, "温馨提示，磁盘空间不足，已停止下载！", NoticeKind::Warning},
      {DownloadEnd::Stopped, "温馨提示，下载已停止！", NoticeKind::Information},
      {DownloadEnd::BadRange, "温馨提示，下载范围有误，请重新输入！", NoticeKind::Warning},
  };
  for (const auto& c : notices) {
    DownloadOutcome outcome;
    outcome.end = c.end;
    // Two failed rows give the count of 2 in the SomeFailed notice. The folder is named only in
    // the Unwritable one.
    outcome.failedRows = {1, 4};
    outcome.folder = "/x/专辑";
    const Notice notice = FinalNotice(outcome);
    EXPECT_EQ(notice.text, gbk(c.text)) << c.text;
    EXPECT_EQ(notice.kind, c.kind) << c.text;
  }
}

}  // namespace
}  // namespace orvane
