// The details window, the track-list loader and the download, driven through the real windows
// against the sample service.
#include <gtest/gtest.h>

#include <taglib/mp4coverart.h>
#include <taglib/mp4file.h>
#include <taglib/mp4tag.h>
#include <QCheckBox>
#include <QDesktopServices>
#include <QHeaderView>
#include <QRegularExpression>
#include <QScrollBar>
#include <QStyle>
#include <QTreeWidget>
#include <QUrl>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>

#include "SampleMedia.h"
#include "SampleService.h"
#include "download/DownloadAlbum.h"
#include "gui/CoverImage.h"
#include "gui/DetailsWindow.h"
#include "gui/ReportListView.h"
#include "gui/ResultsWindow.h"
#include "library/AlbumIndex.h"
#include "library/AlbumLibrary.h"
#include "platform/CodePage.h"
#include "support/Albums.h"
#include "support/FileSizeLimit.h"
#include "support/Files.h"
#include "support/GuiTestSupport.h"
#include "support/Requests.h"
#include "support/ScratchFolder.h"

namespace orvane {

// Takes the file addresses the windows hand to the desktop.
class UrlCatcher : public QObject {
  Q_OBJECT
 public:
  std::vector<QUrl> urls;
 public Q_SLOTS:
  void Open(const QUrl& url) { urls.push_back(url); }
};

namespace {

namespace fs = std::filesystem;
using namespace orvane::testing;
using sample::Album;
using sample::Catalogue;
using sample::Fault;
using sample::Quality;
using sample::SampleService;
using sample::Track;

const QString kLoaded = Q("章节列表-已加载完成");

Album MakeAlbum(const std::string& id, int tracks, const std::string& title = "Album") {
  Album album = NumberedAlbum(id, tracks, title);
  album.intro = "About " + title;
  album.plays = "1234";
  return album;
}

// The names in a folder, the album index left out (a stray temporary file is listed).
std::vector<std::string> FilesIn(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator(folder, ignored)) {
    const fs::path name = entry.path().filename();
    if (name != AlbumIndex::kFileName && name != AlbumLibrary::kLockName && name != AlbumLibrary::kJournalName) {
      names.push_back(name.string());
    }
  }
  std::sort(names.begin(), names.end());
  return names;
}

class DetailsWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(root_ / "program");
    config_.folders = DownloadFolders{Program(), root_ / "music"};
    SetParallel(kParallelTransfers);
  }
  void TearDown() override { CloseEverything(); }

  // Windows made from here on download with `parallel` transfers and the usual retries, whose waits
  // are recorded, not slept.
  void SetParallel(int parallel) {
    http::RetryPolicy retry;
    retry.wait = [this](std::chrono::milliseconds delay, const std::stop_token& stop) {
      std::lock_guard lock(waitsMutex_);
      waits_.push_back(delay);
      return !stop.stop_requested();
    };
    config_.tuning = DownloadTuning{parallel, retry};
  }
  std::vector<std::chrono::milliseconds> Waits() {
    std::lock_guard lock(waitsMutex_);
    return waits_;
  }

  void Open(const Album& album) {
    AlbumRow row{codepage::Utf8ToGb18030(album.title),
                 album.plays,
                 album.trackCount.empty() ? std::to_string(album.tracks.size()) : album.trackCount,
                 codepage::Utf8ToGb18030(album.intro),
                 "http://" + service_.Host() + "/album/" + album.id,
                 service_.CoverUrl(album.id)};
    DetailsWindow::OpenAlbumDetails(config_, MakeAlbumResult(row));
  }
  void OpenAndLoad(const Album& album) {
    Open(album);
    ASSERT_TRUE(WaitFor([] { return Chapter() == kLoaded; }));
  }

  static DetailsWindow* Window() { return DetailsWindow::Instance(); }
  static ReportListView* Tracks() { return Window()->VideoList(); }
  static QString Chapter() { return Window() == nullptr ? QString() : Window()->ChapterList()->text(); }
  template <typename T>
  static T* Get(const char* name) {
    return Control<T>(Window(), name);
  }
  static std::string Status(int row) { return Tracks()->Cell(row, 3); }

  // Clicks a download button, waits for the final notice and returns its text and icon.
  std::pair<QString, QMessageBox::Icon> Download(const char* button) {
    QTest::mouseClick(Get<QPushButton>(button), Qt::LeftButton);
    QMessageBox* notice = WaitForNotice(20000);
    if (notice == nullptr) return {QString(), QMessageBox::NoIcon};
    std::pair<QString, QMessageBox::Icon> result{notice->text(), notice->icon()};
    EXPECT_EQ(notice->windowTitle(), Q("提示信息"));
    EXPECT_EQ(notice->parentWidget(), Window());
    EXPECT_FALSE(Get<QPushButton>("按钮1")->isEnabled());  // enabled only after the notice is closed
    Dismiss(notice);
    EXPECT_TRUE(WaitFor([] { return Window()->findChild<QPushButton*>(Q("按钮1"))->isEnabled(); }));
    return result;
  }
  // Opens `first` and starts its whole download, then opens `second`, which gets a window of its own
  // while the first downloads; returns both windows.
  std::pair<QPointer<DetailsWindow>, QPointer<DetailsWindow>> OpenWhileDownloading(const Album& first,
                                                                                   const Album& second) {
    OpenAndLoad(first);
    QPointer<DetailsWindow> one = Window();
    QTest::mouseClick(Get<QPushButton>("按钮1"), Qt::LeftButton);
    EXPECT_TRUE(WaitFor([] { return Status(0) == codepage::Utf8ToGb18030("正在下载"); }));
    OpenAndLoad(second);
    EXPECT_NE(Window(), one);
    return {one, Window()};
  }
  // Dismisses `count` final notices as they come; returns each one's window and text, sorted.
  static std::vector<std::pair<QWidget*, QString>> DismissNotices(int count) {
    std::vector<std::pair<QWidget*, QString>> notices;
    for (int i = 0; i < count; ++i) {
      QMessageBox* notice = WaitForNotice(20000);
      if (notice == nullptr) break;
      notices.emplace_back(notice->parentWidget(), notice->text());
      Dismiss(notice);
    }
    std::sort(notices.begin(), notices.end());
    return notices;
  }
  static std::vector<std::pair<QWidget*, QString>> BothDone(QWidget* one, QWidget* two) {
    std::vector<std::pair<QWidget*, QString>> done = {{one, Q("温馨提示，下载完成！")},
                                                      {two, Q("温馨提示，下载完成！")}};
    std::sort(done.begin(), done.end());
    return done;
  }
  fs::path Program() const { return root_ / "program"; }

  SampleService service_;
  orvane::testing::ScratchFolder scratch_{"details"};
  const fs::path root_ = scratch_.path();
  WindowConfig config_ = HostConfig(service_.Host());  // of the windows made from here on
  std::mutex waitsMutex_;
  std::vector<std::chrono::milliseconds> waits_;
};

TEST_F(DetailsWindowTest, ControlsAsLaidOut) {
  Album album = MakeAlbum("5", 2);
  service_.SetCatalogue({.albums = {album}});
  OpenAndLoad(album);
  EXPECT_EQ(Window()->windowTitle(), Q("详情"));
  EXPECT_EQ(Window()->size(), QSize(500, 650));
  EXPECT_FALSE(Window()->windowFlags() & Qt::WindowMaximizeButtonHint);
  struct Expected {
    const char* name;
    QRect geometry;
    QString text;
  };
  const std::vector<Expected> controls = {
      {"headImg", {20, 20, 140, 140}, {}},
      {"name", {175, 20, 300, 25}, Q("Album")},
      {"details", {175, 55, 300, 25}, Q("1234次播放 | 2")},
      {"resume", {20, 170, 460, 25}, Q("简介：About Album")},
      {"chapterList", {20, 205, 460, 25}, kLoaded},
      {"按钮1", {300, 205, 80, 25}, Q("全本下载")},
      {"按钮2", {390, 205, 80, 25}, Q("部分下载")},
      {"选择框1", {20, 240, 60, 25}, Q("高音质")},
      {"选择框2", {90, 240, 70, 25}, Q("普通音质")},
      {"选择框3", {170, 240, 50, 25}, Q(".m4a")},
      {"选择框4", {230, 240, 50, 25}, Q(".mp3")},
      {"标签1", {290, 240, 15, 25}, Q("从")},
      {"编辑框1", {315, 240, 50, 25}, Q("1")},
      {"标签2", {375, 240, 15, 25}, Q("到")},
      {"编辑框2", {400, 240, 50, 25}, Q("2")},
      {"videoList", {20, 275, 460, 325}, {}},
      {"进度", {20, 612, 190, 25}, QString()},
      {"按钮4", {215, 612, 80, 25}, Q("打开文件夹")},
      {"选择框5", {300, 612, 80, 25}, Q("写入标签")},
      {"按钮3", {390, 612, 80, 25}, Q("停止下载")},
  };
  for (const Expected& control : controls) {
    QWidget* widget = Get<QWidget>(control.name);
    ASSERT_NE(widget, nullptr);
    EXPECT_EQ(widget->geometry(), control.geometry) << control.name;
    QString text;
    if (auto* label = qobject_cast<QLabel*>(widget)) text = label->text();
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) text = button->text();
    if (auto* edit = qobject_cast<QLineEdit*>(widget)) text = edit->text();
    if (!control.text.isNull()) {
      EXPECT_EQ(text, control.text) << control.name;
    }
  }
  EXPECT_TRUE(Get<QCheckBox>("选择框1")->isChecked());
  EXPECT_FALSE(Get<QCheckBox>("选择框2")->isChecked());
  EXPECT_TRUE(Get<QCheckBox>("选择框3")->isChecked());
  EXPECT_FALSE(Get<QCheckBox>("选择框4")->isChecked());
  EXPECT_FALSE(Get<QCheckBox>("选择框5")->isChecked());
  EXPECT_FALSE(Get<QPushButton>("按钮4")->isVisible());  // until a run has saved something
  const QStringList columns = {Q("序号"), Q("名称"), Q("编号"), Q("下载状态")};
  ASSERT_EQ(Tracks()->columnCount(), 4);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(Tracks()->headerItem()->text(i), columns[i]);
  EXPECT_EQ(Tracks()->columnWidth(0), 50);
  EXPECT_EQ(Tracks()->columnWidth(2), 60);
  // The cover arrives off the GUI thread and is shown scaled to fit.
  EXPECT_TRUE(WaitFor([] { return !Get<QLabel>("headImg")->pixmap().isNull(); }));
  EXPECT_LE(Get<QLabel>("headImg")->pixmap().width(), 140);
}

TEST_F(DetailsWindowTest, LongTextsMoveTheControls) {
  Album album = MakeAlbum("6", 1, std::string(30, 'T'));
  album.intro = std::string(1540, 'i');
  service_.SetCatalogue({.albums = {album}});
  OpenAndLoad(album);
  EXPECT_EQ(Get<QLabel>("name")->geometry(), QRect(175, 20, 300, 40));
  EXPECT_TRUE(Get<QLabel>("name")->wordWrap());
  EXPECT_EQ(Get<QLabel>("details")->y(), 70);
  EXPECT_EQ(Get<QLabel>("resume")->geometry(), QRect(20, 170, 460, 207));
  EXPECT_EQ(Get<QLabel>("chapterList")->y(), 387);
  EXPECT_EQ(Get<QPushButton>("按钮2")->y(), 387);
  EXPECT_EQ(Get<QCheckBox>("选择框4")->y(), 422);
  EXPECT_EQ(Get<QLineEdit>("编辑框2")->y(), 422);
  EXPECT_EQ(Tracks()->geometry(), QRect(20, 457, 460, 143));
}

TEST_F(DetailsWindowTest, CheckBoxPairsKeepExactlyOneTicked) {
  Album album = MakeAlbum("7", 1);
  service_.SetCatalogue({.albums = {album}});
  OpenAndLoad(album);
  const std::vector<std::pair<const char*, const char*>> pairs = {
      {"选择框1", "选择框2"}, {"选择框2", "选择框1"}, {"选择框3", "选择框4"}, {"选择框4", "选择框3"}};
  for (const auto& [clicked, other] : pairs) {
    for (int click = 0; click < 2; ++click) {  // a click on a ticked box leaves it ticked
      QTest::mouseClick(Get<QCheckBox>(clicked), Qt::LeftButton);
      EXPECT_TRUE(Get<QCheckBox>(clicked)->isChecked()) << clicked << " click " << click;
      EXPECT_FALSE(Get<QCheckBox>(other)->isChecked()) << clicked << " click " << click;
    }
  }
}

TEST_F(DetailsWindowTest, ActivatingAResultOpensItAndASecondKeepsTheChoices) {
  Album first = MakeAlbum("8", 3, "First k");
  Album second = MakeAlbum("9", 2, "Second k");
  service_.SetCatalogue({.albums = {first, second}});
  ResultsWindow* results = ResultsWindow::Open(config_);
  results->AppendAlbum({"First k", "1", "3", "a", "http://" + service_.Host() + "/album/8", service_.CoverUrl("8")});
  results->AppendAlbum({"Second k", "2", "2", "b", "http://" + service_.Host() + "/album/9", service_.CoverUrl("9")});
  QTreeWidget* list = results->List();
  list->setCurrentItem(list->topLevelItem(0));
  QTest::keyClick(list, Qt::Key_Return);
  ASSERT_NE(Window(), nullptr);
  ASSERT_TRUE(WaitFor([] { return Chapter() == kLoaded; }));
  EXPECT_EQ(Tracks()->RowCount(), 3);

  QTest::mouseClick(Get<QCheckBox>("选择框2"), Qt::LeftButton);
  QTest::mouseClick(Get<QCheckBox>("选择框4"), Qt::LeftButton);
  Get<QLineEdit>("编辑框1")->setText(Q("2"));
  QWidget* window = Window();

  list->setCurrentItem(list->topLevelItem(1));
  QTest::keyClick(list, Qt::Key_Return);
  EXPECT_EQ(Window(), window);
  EXPECT_EQ(Get<QLabel>("name")->text(), Q("Second k"));
  ASSERT_TRUE(WaitFor([] { return Chapter() == kLoaded && Tracks()->RowCount() == 2; }));
  EXPECT_EQ(Tracks()->columnCount(), 4);
  EXPECT_TRUE(Get<QCheckBox>("选择框2")->isChecked());
  EXPECT_TRUE(Get<QCheckBox>("选择框4")->isChecked());
  EXPECT_EQ(Get<QLineEdit>("编辑框1")->text(), Q("2"));
  EXPECT_EQ(Get<QLineEdit>("编辑框2")->text(), Q("2"));
  EXPECT_EQ(Tracks()->Cell(0, 2), "9101");
}

TEST_F(DetailsWindowTest, LoadsTheTrackListPageByPage) {
  Album album = MakeAlbum("10", 45);
  service_.SetCatalogue({.albums = {album}, .tracksPerPage = 20});
  service_.SetFault("/album/more_tracks?url=%2Falbum%2Fmore_tracks&aid=10&page=2",
                    {.kind = Fault::Kind::Slow, .delay = std::chrono::milliseconds(1500)});
  Open(album);
  ASSERT_TRUE(WaitFor([] { return Chapter() == Q("章节列表-正在加载，第2页内容"); }));
  EXPECT_EQ(Tracks()->RowCount(), 20);
  EXPECT_EQ(Get<QLineEdit>("编辑框2")->text(), Q("20"));
  ASSERT_TRUE(WaitFor([] { return Chapter() == kLoaded; }));
  EXPECT_EQ(Tracks()->RowCount(), 45);
  EXPECT_EQ(Get<QLineEdit>("编辑框2")->text(), Q("45"));
  EXPECT_EQ(Tracks()->Cell(20, 0), "21");  // numbers run on across pages
  EXPECT_EQ(Tracks()->Cell(20, 1), "Track 21");
  EXPECT_EQ(Tracks()->Cell(20, 2), "10121");
  EXPECT_EQ(Tracks()->Cell(20, 3), "");
}

TEST_F(DetailsWindowTest, FollowsAPageJumpAndStopsAtARepeatedPage) {
  Album album = MakeAlbum("11", 60);
  album.nextPages = {{1, 3}, {3, 1}};  // 1 -> 3, then back to 1
  service_.SetCatalogue({.albums = {album}, .tracksPerPage = 20});
  OpenAndLoad(album);
  std::vector<std::string> pages;
  for (const std::string& target : RequestsTo(service_, "/album/more_tracks")) {
    pages.push_back(target.substr(target.rfind('=') + 1));
  }
  EXPECT_EQ(pages, (std::vector<std::string>{"1", "3"}));
  EXPECT_EQ(Tracks()->RowCount(), 40);
  EXPECT_EQ(Tracks()->Cell(20, 1), "Track 41");
}

TEST_F(DetailsWindowTest, AFailedFirstRequestShowsTheFailure) {
  Album album = MakeAlbum("12", 3);
  service_.SetCatalogue({.albums = {album}});
  service_.SetFault("/album/more_tracks", {.kind = Fault::Kind::CutShort});
  Open(album);
  ASSERT_TRUE(WaitFor([] { return Chapter() == Q("章节列表-加载失败"); }));
  EXPECT_EQ(Tracks()->RowCount(), 0);
  EXPECT_EQ(Get<QLineEdit>("编辑框2")->text(), Q("0"));
}

// A page that came back with an error status, as an HTML page or without the track list ends the
// loader as failed, with the rows of the pages before it.
TEST_F(DetailsWindowTest, AnErrorStatusOrABusyPageFailsTheTrackList) {
  Album album = MakeAlbum("13", 45);
  service_.SetCatalogue({.albums = {album}, .tracksPerPage = 20});
  const std::string page = "/album/more_tracks?url=%2Falbum%2Fmore_tracks&aid=13&page=";
  struct Case {
    const char* name;
    std::string target;
    std::optional<Fault> fault;  // else the raw answer
    std::string body;
    int rows;
    QString why;  // the caption's tooltip
  };
  const QString notAPage = Q("应答不是列表页面");
  const std::vector<Case> cases = {
      {"500 on page 2 of 3", page + "2", Fault{.kind = Fault::Kind::Status, .status = 500}, "", 20,
       Q("服务器返回 HTTP 500")},
      {"busy page on page 1", page + "1", Fault{.kind = Fault::Kind::NotJson}, "", 0, notAPage},
      {"busy page on page 3", page + "3", Fault{.kind = Fault::Kind::NotJson}, "", 40, notAPage},
      {"no html", page + "1", std::nullopt, R"({"next_page":0})", 0, notAPage},
      {"not an object", page + "1", std::nullopt, R"(["html"])", 0, notAPage},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    service_.ClearFaults();
    service_.ClearRaw();
    if (c.fault) {
      service_.SetFault(c.target, *c.fault);
    } else {
      service_.SetRaw(c.target, {.contentType = "application/json; charset=utf-8", .body = c.body});
    }
    Open(album);
    ASSERT_TRUE(WaitFor([] { return Chapter() == Q("章节列表-加载失败"); }));
    EXPECT_EQ(Tracks()->RowCount(), c.rows);
    EXPECT_EQ(Get<QLineEdit>("编辑框2")->text(), QString::number(c.rows));
    EXPECT_EQ(Window()->ChapterList()->toolTip(), c.why);
  }
}

TEST_F(DetailsWindowTest, OpeningAnAlbumShowsItsLoadingAtOnce) {
  Album first = MakeAlbum("14", 3, "First");
  Album second = MakeAlbum("15", 2, "Second");
  service_.SetCatalogue({.albums = {first, second}});
  OpenAndLoad(first);
  ASSERT_EQ(Get<QLineEdit>("编辑框2")->text(), Q("3"));
  service_.SetFault("/album/more_tracks?url=%2Falbum%2Fmore_tracks&aid=15&",
                    {.kind = Fault::Kind::Slow, .delay = std::chrono::milliseconds(1000)});
  Open(second);
  // Neither the last album's caption nor its count while the first page is on its way.
  EXPECT_EQ(Chapter(), Q("章节列表-正在加载，第1页内容"));
  EXPECT_EQ(Get<QLineEdit>("编辑框2")->text(), Q("0"));
  ASSERT_TRUE(WaitFor([] { return Chapter() == kLoaded; }));
  EXPECT_EQ(Get<QLineEdit>("编辑框2")->text(), Q("2"));
}

TEST_F(DetailsWindowTest, DownloadsTheWholeAlbum) {
  Album album = MakeAlbum("20", 3, "My Album");
  service_.SetCatalogue({.albums = {album}});
  OpenAndLoad(album);
  const auto [text, icon] = Download("按钮1");
  EXPECT_EQ(text, Q("温馨提示，下载完成！"));
  EXPECT_EQ(icon, QMessageBox::Information);
  for (int row = 0; row < 3; ++row) EXPECT_EQ(Status(row), codepage::Utf8ToGb18030("已完成")) << row;
  const fs::path folder = Program() / "My Album";
  EXPECT_EQ(FilesIn(folder), (std::vector<std::string>{"Track 1.m4a", "Track 2.m4a", "Track 3.m4a"}));
  EXPECT_EQ(ReadFile(folder / "Track 2.m4a"), SampleService::AudioBytes("20102", Quality::High, 3002));
}

// 写入标签 is read in the click: the MP4 album's files carry their tags, the album's cover among
// them, and the same album saved again without it holds the service's bytes.
TEST_F(DetailsWindowTest, TagsAreWrittenOnlyWhenTicked) {
  Album album = MakeAlbum("21", 2, "Tagged");
  for (Track& track : album.tracks) track.format = sample::AudioFormat::Mp4;
  service_.SetCatalogue({.albums = {album}});
  OpenAndLoad(album);
  QTest::mouseClick(Get<QCheckBox>("选择框5"), Qt::LeftButton);
  EXPECT_EQ(Download("按钮1").first, Q("温馨提示，下载完成！"));
  const fs::path folder = Program() / "Tagged";
  for (int row = 0; row < 2; ++row) {
    EXPECT_EQ(Status(row), codepage::Utf8ToGb18030("已完成")) << row;
    const fs::path file = folder / ("Track " + std::to_string(row + 1) + ".m4a");
    TagLib::MP4::File mp4(file.c_str());
    ASSERT_TRUE(mp4.isValid()) << row;
    EXPECT_EQ(mp4.tag()->title().to8Bit(true), "Track " + std::to_string(row + 1));
    EXPECT_EQ(mp4.tag()->album().to8Bit(true), "Tagged");
    EXPECT_EQ(mp4.tag()->item("trkn").toIntPair().first, row + 1);
    EXPECT_EQ(mp4.tag()->item("trkn").toIntPair().second, 2);
    ASSERT_TRUE(mp4.tag()->contains("covr"));
    const TagLib::ByteVector cover = mp4.tag()->item("covr").toCoverArtList().front().data();
    EXPECT_EQ(std::string(cover.data(), cover.size()), sample::media::CoverPng(album.id));
  }

  fs::remove_all(folder);
  QTest::mouseClick(Get<QCheckBox>("选择框5"), Qt::LeftButton);
  EXPECT_EQ(Download("按钮1").first, Q("温馨提示，下载完成！"));
  EXPECT_EQ(ReadFile(folder / "Track 1.m4a"), SampleService::AudioBytes(album.tracks[0], Quality::High));
}

// One transfer at a time takes records and audio of the whole run over one kept connection to the
// host that serves both; parallel transfers keep one each, never one per request.
TEST_F(DetailsWindowTest, ADownloadKeepsItsConnections) {
  for (const int parallel : {1, kParallelTransfers}) {
    SCOPED_TRACE(parallel);
    CloseEverything();  // a window keeps the settings it was made with
    SetParallel(parallel);
    Album album = MakeAlbum("26", 20, "Kept Alive " + std::to_string(parallel));
    service_.SetCatalogue({.albums = {album}});
    OpenAndLoad(album);
    ASSERT_TRUE(WaitFor([] { return !Get<QLabel>("headImg")->pixmap().isNull(); }));  // the cover's fetch is over
    service_.ClearRequests();
    const std::size_t before = service_.Connections();
    EXPECT_EQ(Download("按钮1").first, Q("温馨提示，下载完成！"));
    EXPECT_EQ(TrackRequests(service_).size(), 20u);
    EXPECT_EQ(AudioRequests(service_).size(), 20u);
    EXPECT_EQ(FilesIn(Program() / album.title).size(), 20u);
    const std::size_t connections = service_.Connections() - before;
    if (parallel == 1) {
      EXPECT_EQ(connections, 1u);
    } else {
      EXPECT_LE(connections, 2u * static_cast<std::size_t>(parallel));
    }
  }
}

TEST_F(DetailsWindowTest, DownloadsARangeInNormalQualityAsMp3) {
  Album album = MakeAlbum("21", 3, "Range");
  service_.SetCatalogue({.albums = {album}});
  OpenAndLoad(album);
  QTest::mouseClick(Get<QCheckBox>("选择框2"), Qt::LeftButton);
  QTest::mouseClick(Get<QCheckBox>("选择框4"), Qt::LeftButton);
  Get<QLineEdit>("编辑框1")->setText(Q("2"));
  Get<QLineEdit>("编辑框2")->setText(Q("2"));
  EXPECT_EQ(Download("按钮2").first, Q("温馨提示，下载完成！"));
  EXPECT_EQ(TrackRequests(service_), std::vector<std::string>{"/tracks/21102.json"});
  EXPECT_EQ(Status(0), "");
  EXPECT_EQ(Status(1), codepage::Utf8ToGb18030("已完成"));
  EXPECT_EQ(FilesIn(Program() / "Range"), std::vector<std::string>{"Track 2.mp3"});
  EXPECT_EQ(ReadFile(Program() / "Range" / "Track 2.mp3"), SampleService::AudioBytes("21102", Quality::Normal, 3002));
}

TEST_F(DetailsWindowTest, BadRangesDownloadNothing) {
  Album album = MakeAlbum("22", 3);
  service_.SetCatalogue({.albums = {album}});
  OpenAndLoad(album);
  const std::vector<std::pair<const char*, const char*>> ranges = {
      {"0", "2"}, {"3", "2"}, {"1", "4"}, {"x", "2"}, {"1", ""}};
  for (const auto& [first, last] : ranges) {
    Get<QLineEdit>("编辑框1")->setText(Q(first));
    Get<QLineEdit>("编辑框2")->setText(Q(last));
    const auto [text, icon] = Download("按钮2");
    EXPECT_EQ(text, Q("温馨提示，下载范围有误，请重新输入！")) << first << ".." << last;
    EXPECT_EQ(icon, QMessageBox::Warning);
  }
  EXPECT_TRUE(TrackRequests(service_).empty());
  EXPECT_FALSE(fs::exists(Program() / "Album"));
}

TEST_F(DetailsWindowTest, APaidTrackEndsTheDownloadAtItsRow) {
  Album album = MakeAlbum("23", 3, "Paid");
  album.tracks[1].hasHighQuality = false;  // the normal-quality path alone does not help
  service_.SetCatalogue({.albums = {album}});
  OpenAndLoad(album);
  const auto [text, icon] = Download("按钮1");
  EXPECT_EQ(text, Q("温馨提示，该专辑内容为付费，不支持下载！"));
  EXPECT_EQ(icon, QMessageBox::Warning);
  EXPECT_EQ(Status(0), codepage::Utf8ToGb18030("已完成"));
  EXPECT_EQ(Status(1), "");  // cleared: nothing is downloading
  EXPECT_EQ(Status(2), "");
  EXPECT_EQ(AudioRequests(service_), std::vector<std::string>{"/audio/23101-64.m4a"});
  EXPECT_EQ(FilesIn(Program() / "Paid"), std::vector<std::string>{"Track 1.m4a"});
}

TEST_F(DetailsWindowTest, FailedTracksAreCountedAndExistingFilesKept) {
  Album album = MakeAlbum("24", 3, "Kept");
  service_.SetCatalogue({.albums = {album}});
  OpenAndLoad(album);
  ASSERT_EQ(Download("按钮1").first, Q("温馨提示，下载完成！"));
  // Files that no longer have the size they were saved with are fetched again.
  for (const char* name : {"Track 1.m4a", "Track 2.m4a", "Track 3.m4a"}) {
    std::ofstream(Program() / "Kept" / name, std::ios::binary | std::ios::app) << "edited";
  }
  const std::string before = ReadFile(Program() / "Kept" / "Track 1.m4a");

  // Track 1's audio now fails, track 2's record is no JSON, track 3 is fine.
  service_.SetFault("/audio/24101", {.kind = Fault::Kind::Status, .status = 500});
  service_.SetFault("/tracks/24102.json", {.kind = Fault::Kind::NotJson});
  service_.ClearRequests();
  const auto [text, icon] = Download("按钮1");
  EXPECT_EQ(text, Q("温馨提示，下载完成，有2个文件下载失败！"));
  EXPECT_EQ(icon, QMessageBox::Warning);
  EXPECT_EQ(Status(0), codepage::Utf8ToGb18030("下载失败"));
  EXPECT_EQ(Status(1), codepage::Utf8ToGb18030("下载失败"));
  EXPECT_EQ(Status(2), codepage::Utf8ToGb18030("已完成"));
  // A failed row's tooltip says why; the others have none.
  EXPECT_EQ(Tracks()->CellToolTip(0, 3), Q("服务器返回 HTTP 500"));
  EXPECT_EQ(Tracks()->CellToolTip(1, 3), Q("应答不是所需的内容"));
  EXPECT_EQ(Tracks()->CellToolTip(2, 3), QString());
  EXPECT_EQ(RequestsTo(service_, "/audio/24101").size(), 4u);   // a 500 is retried three times
  EXPECT_EQ(RequestsTo(service_, "/tracks/24102").size(), 1u);  // a page that is no record is not
  EXPECT_EQ(ReadFile(Program() / "Kept" / "Track 1.m4a"), before);
  EXPECT_EQ(FilesIn(Program() / "Kept"), (std::vector<std::string>{"Track 1.m4a", "Track 2.m4a", "Track 3.m4a"}));
}

// A page that names text, HTML, JSON or XML is no audio, whatever its status: it never replaces a
// saved track, and the run goes on and counts it.
TEST_F(DetailsWindowTest, AnAudioAnswerThatIsATextPageIsAFailedFetch) {
  Album album = MakeAlbum("44", 2, "Busy");
  service_.SetCatalogue({.albums = {album}});
  OpenAndLoad(album);
  ASSERT_EQ(Download("按钮1").first, Q("温馨提示，下载完成！"));
  const fs::path folder = Program() / "Busy";
  const std::string saved = ReadFile(folder / "Track 1.m4a");
  const std::string audio = "/audio/44101-64.m4a";

  struct Case {
    std::string contentType;  // empty: the service's busy page, an HTML page with text/html
    bool audio;
  };
  const std::vector<Case> cases = {
      {"", false},
      {"text/plain", false},
      {"TEXT/HTML; charset=GBK", false},
      {"application/json", false},
      {"application/xml", false},
      {"application/xhtml+xml", false},
      {"audio/mp4", true},
      {"application/octet-stream", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.contentType);
    service_.ClearFaults();
    service_.ClearRaw();
    // Not the size it was saved with: fetched again.
    std::ofstream(folder / "Track 1.m4a", std::ios::binary | std::ios::trunc) << saved << "edited";
    if (c.contentType.empty()) {
      service_.SetFault(audio, {.kind = Fault::Kind::NotJson});
    } else {
      service_.SetRaw(audio, {.status = 200, .contentType = c.contentType, .body = "<p>系统繁忙</p>"});
    }
    OpenAndLoad(album);
    const auto [text, icon] = Download("按钮1");
    EXPECT_EQ(Status(1), codepage::Utf8ToGb18030("已存在"));
    if (c.audio) {
      EXPECT_EQ(text, Q("温馨提示，下载完成！"));
      EXPECT_EQ(ReadFile(folder / "Track 1.m4a"), "<p>系统繁忙</p>");
      continue;
    }
    EXPECT_EQ(text, Q("温馨提示，下载完成，有1个文件下载失败！"));
    EXPECT_EQ(Status(0), codepage::Utf8ToGb18030("下载失败"));
    EXPECT_EQ(ReadFile(folder / "Track 1.m4a"), saved + "edited");
    EXPECT_EQ(FilesIn(folder), (std::vector<std::string>{"Track 1.m4a", "Track 2.m4a"}));
  }
}

TEST_F(DetailsWindowTest, NamesFromTheNetworkStayInsideTheProgramFolder) {
  Album album = MakeAlbum("25", 4, "Names");
  album.tracks[0].title = "a/b";
  album.tracks[1].title = "a:b";
  album.tracks[2].title = "\\/:*?|<>\"";
  album.tracks[3].title = "第一集";
  for (Track& track : album.tracks) track.albumTitle = "../../escaped";
  service_.SetCatalogue({.albums = {album}});
  OpenAndLoad(album);
  EXPECT_EQ(Download("按钮1").first, Q("温馨提示，下载完成！"));
  EXPECT_EQ(FilesIn(root_), std::vector<std::string>{"program"});
  EXPECT_EQ(FilesIn(Program()), std::vector<std::string>{"escaped"});  // never hidden
  EXPECT_EQ(FilesIn(Program() / "escaped"),
            (std::vector<std::string>{"25103.m4a", "ab (2).m4a", "ab.m4a", "第一集.m4a"}));
}

TEST_F(DetailsWindowTest, TracksWithTheSameTitleNeverOverwriteEachOther) {
  Album album = MakeAlbum("40", 2, "Twins");
  album.tracks[0].title = album.tracks[1].title = "X";
  service_.SetCatalogue({.albums = {album}});
  OpenAndLoad(album);
  const fs::path folder = Program() / "Twins";
  const std::string first = SampleService::AudioBytes("40101", Quality::High, 3001);
  const std::string second = SampleService::AudioBytes("40102", Quality::High, 3002);
  const auto downloadRange = [&](const char* from, const char* to) {
    Get<QLineEdit>("编辑框1")->setText(Q(from));
    Get<QLineEdit>("编辑框2")->setText(Q(to));
    EXPECT_EQ(Download("按钮2").first, Q("温馨提示，下载完成！"));
  };
  downloadRange("1", "2");
  EXPECT_EQ(ReadFile(folder / "X.m4a"), first);
  EXPECT_EQ(ReadFile(folder / "X (2).m4a"), second);
  const AlbumIndex index = AlbumIndex::Load(folder);
  ASSERT_EQ(index.Size(), 2u);
  ASSERT_NE(index.Find("X (2).m4a"), nullptr);
  EXPECT_EQ(index.Find("X (2).m4a")->trackId, "40102");
  EXPECT_EQ(index.Find("X (2).m4a")->size, 3002u);

  // Track 2 alone, later, goes back under its own name.
  downloadRange("2", "2");
  EXPECT_EQ(FilesIn(folder), (std::vector<std::string>{"X (2).m4a", "X.m4a"}));
  EXPECT_EQ(ReadFile(folder / "X.m4a"), first);
  EXPECT_EQ(ReadFile(folder / "X (2).m4a"), second);

  // An index that is not the program's is ignored: track 1 takes back the file of its name only as
  // long as its audio, and the index written anew knows it for the next time.
  std::ofstream(folder / AlbumIndex::kFileName, std::ios::trunc) << "{\"X.m4a\": \"mine\"}";
  downloadRange("1", "1");
  EXPECT_EQ(Status(0), codepage::Utf8ToGb18030("已存在"));
  EXPECT_EQ(AlbumIndex::Load(folder).FileOf("40101", ".m4a"), "X.m4a");
  std::ofstream(folder / AlbumIndex::kFileName, std::ios::trunc) << "{\"X.m4a\": \"mine\"}";
  std::ofstream(folder / "X.m4a", std::ios::app) << "edited";
  downloadRange("1", "1");
  downloadRange("1", "1");
  EXPECT_EQ(FilesIn(folder), (std::vector<std::string>{"X (2).m4a", "X (3).m4a", "X.m4a"}));
  EXPECT_EQ(ReadFile(folder / "X (3).m4a"), first);
  EXPECT_EQ(ReadFile(folder / "X (2).m4a"), second);
}

TEST_F(DetailsWindowTest, AnIndexNeverLeadsOutOfTheAlbumFolder) {
  Album album = MakeAlbum("41", 1, "Inside");
  service_.SetCatalogue({.albums = {album}});
  const fs::path folder = Program() / "Inside";
  fs::create_directories(folder);
  std::ofstream(root_ / "outside.m4a") << "mine";
  const std::string entry = R"({"track": "41101", "quality": "high", "size": 4})";
  std::ofstream(folder / AlbumIndex::kFileName)
      << R"({"format": "orvane-album-index", "version": 1, "files": {"../../outside.m4a": )" << entry
      << R"(, "/tmp/x.m4a": )" << entry << R"(, "..": )" << entry << "}}";
  OpenAndLoad(album);
  EXPECT_EQ(Download("按钮1").first, Q("温馨提示，下载完成！"));
  EXPECT_EQ(ReadFile(root_ / "outside.m4a"), "mine");
  EXPECT_EQ(FilesIn(root_), (std::vector<std::string>{"outside.m4a", "program"}));
  EXPECT_EQ(FilesIn(folder), std::vector<std::string>{"Track 1.m4a"});
  EXPECT_EQ(AlbumIndex::Load(folder).Size(), 1u);
}

// Every parallel transfer is aborted and no temporary file stays; the files saved stay.
TEST_F(DetailsWindowTest, ClosingTheWindowMidDownloadLeavesNoTemporaryFile) {
  Album album = MakeAlbum("26", 5, "Closed");
  for (int i = 1; i < 5; ++i) album.tracks[static_cast<std::size_t>(i)].audioSize = 1 << 20;
  service_.SetCatalogue({.albums = {album}});
  for (const char* stalled : {"/audio/26102", "/audio/26103", "/audio/26104", "/audio/26105"}) {
    service_.SetFault(stalled, {.kind = Fault::Kind::Stall, .delay = std::chrono::milliseconds(30000)});
  }
  OpenAndLoad(album);
  QTest::mouseClick(Get<QPushButton>("按钮1"), Qt::LeftButton);
  // Half of each stalled answer is in its temporary file.
  ASSERT_TRUE(WaitFor([] {
    for (int row = 1; row < 5; ++row) {
      if (Status(row) != codepage::Utf8ToGb18030("正在下载 50%")) return false;
    }
    return true;
  }));
  EXPECT_EQ(FilesIn(Program() / "Closed").size(), 5u);  // four temporary files beside track 1
  Window()->close();
  EXPECT_TRUE(WorkerPool::Instance().WaitIdle(std::chrono::seconds(5)));
  EXPECT_EQ(FilesIn(Program() / "Closed"), std::vector<std::string>{"Track 1.m4a"});
  EXPECT_EQ(OpenNotice(), nullptr);
}

// While a run goes on its rows show how far each track is and 进度 shows the run; 停止下载 aborts
// the transfers, keeps what was saved, leaves rows not started as they were and ends with a notice.
TEST_F(DetailsWindowTest, ProgressShowsInTheRowsAndTheRunCanBeStopped) {
  Album album = MakeAlbum("50", 6, "Watched");
  for (int i = 1; i < 5; ++i) album.tracks[static_cast<std::size_t>(i)].audioSize = 200000;
  service_.SetCatalogue({.albums = {album}});
  for (int n = 2; n <= 5; ++n) {
    service_.SetFault("/audio/5010" + std::to_string(n),
                      {.kind = Fault::Kind::Stall, .delay = std::chrono::milliseconds(30000)});
  }
  OpenAndLoad(album);
  QLabel* progress = Get<QLabel>("进度");
  QPushButton* stop = Get<QPushButton>("按钮3");
  EXPECT_EQ(progress->text(), QString());
  EXPECT_FALSE(stop->isEnabled());

  QTest::mouseClick(Get<QPushButton>("按钮1"), Qt::LeftButton);
  EXPECT_TRUE(stop->isEnabled());
  ASSERT_TRUE(WaitFor([] {
    for (int row = 1; row < 5; ++row) {
      if (Status(row) != codepage::Utf8ToGb18030("正在下载 50%")) return false;
    }
    return Status(0) == codepage::Utf8ToGb18030("已完成");
  }));
  EXPECT_EQ(Status(5), "");  // four transfers at once: the sixth waits
  ASSERT_TRUE(WaitFor([progress] { return progress->text().startsWith(Q("已完成 1/6，")); }));
  EXPECT_TRUE(QRegularExpression(Q("^已完成 1/6，\\d+\\.\\d MB/s$")).match(progress->text()).hasMatch())
      << progress->text().toStdString();
  EXPECT_FALSE(Get<QPushButton>("按钮1")->isEnabled());
  EXPECT_FALSE(Get<QCheckBox>("选择框5")->isEnabled());

  QTest::mouseClick(stop, Qt::LeftButton);
  QMessageBox* notice = WaitForNotice(20000);
  ASSERT_NE(notice, nullptr);
  EXPECT_EQ(notice->text(), Q("温馨提示，下载已停止！"));
  EXPECT_EQ(notice->icon(), QMessageBox::Information);
  EXPECT_FALSE(stop->isEnabled());
  EXPECT_TRUE(progress->text().startsWith(Q("已保存到 "))) << progress->text().toStdString();
  EXPECT_FALSE(Get<QPushButton>("按钮1")->isEnabled());
  EXPECT_EQ(Status(0), codepage::Utf8ToGb18030("已完成"));
  for (int row = 1; row < 5; ++row) EXPECT_EQ(Status(row), codepage::Utf8ToGb18030("已停止")) << row;
  EXPECT_EQ(Status(5), "");
  EXPECT_EQ(FilesIn(Program() / "Watched"), std::vector<std::string>{"Track 1.m4a"});
  EXPECT_EQ(RequestsTo(service_, "/audio/50106").size(), 0u);
  Dismiss(notice);
  EXPECT_TRUE(WaitFor([] { return Get<QPushButton>("按钮1")->isEnabled(); }));
  for (const char* control : {"按钮2", "编辑框1", "编辑框2", "选择框1", "选择框2", "选择框3", "选择框4", "选择框5"}) {
    EXPECT_TRUE(Get<QWidget>(control)->isEnabled()) << control;
  }
  EXPECT_FALSE(stop->isEnabled());
}

TEST_F(DetailsWindowTest, TheRowBeingDownloadedIsScrolledIntoView) {
  Album album = MakeAlbum("51", 60, "Long");
  album.tracks[57].audioSize = 200000;
  service_.SetCatalogue({.albums = {album}});
  service_.SetFault("/audio/51158", {.kind = Fault::Kind::Stall, .delay = std::chrono::milliseconds(30000)});
  OpenAndLoad(album);
  QTreeWidgetItem* item = Tracks()->topLevelItem(57);
  ASSERT_FALSE(Tracks()->viewport()->rect().intersects(Tracks()->visualItemRect(item)));
  Get<QLineEdit>("编辑框1")->setText(Q("58"));
  Get<QLineEdit>("编辑框2")->setText(Q("58"));
  QTest::mouseClick(Get<QPushButton>("按钮2"), Qt::LeftButton);
  ASSERT_TRUE(WaitFor([] { return Status(57) == codepage::Utf8ToGb18030("正在下载 50%"); }));
  EXPECT_TRUE(Tracks()->viewport()->rect().contains(Tracks()->visualItemRect(item)));
}

// A record and an audio answer that fail once with 503 are asked for again after the wait the
// policy gives (about 1 s) or the server asks for, and the track is saved.
TEST_F(DetailsWindowTest, ATrackThatFailsOnceIsSavedOnItsRetry) {
  Album album = MakeAlbum("52", 1, "Retried");
  service_.SetCatalogue({.albums = {album}});
  service_.SetFault("/tracks/52101", {.kind = Fault::Kind::Status, .status = 503, .times = 1});
  service_.SetFault("/audio/52101", {.kind = Fault::Kind::Status, .status = 503, .times = 1, .retryAfter = "2"});
  OpenAndLoad(album);
  EXPECT_EQ(Download("按钮1").first, Q("温馨提示，下载完成！"));
  EXPECT_EQ(Status(0), codepage::Utf8ToGb18030("已完成"));
  EXPECT_EQ(ReadFile(Program() / "Retried" / "Track 1.m4a"), SampleService::AudioBytes("52101", Quality::High, 3001));
  EXPECT_EQ(RequestsTo(service_, "/tracks/52101").size(), 2u);
  EXPECT_EQ(RequestsTo(service_, "/audio/52101").size(), 2u);
  const std::vector<std::chrono::milliseconds> waits = Waits();
  ASSERT_EQ(waits.size(), 2u);
  EXPECT_GE(waits[0], std::chrono::milliseconds(900));
  EXPECT_LE(waits[0], std::chrono::milliseconds(1100));
  EXPECT_EQ(waits[1], std::chrono::seconds(2));
}

// An audio answer cut in the middle goes on from where it was cut, and the file is the whole one.
TEST_F(DetailsWindowTest, AnAudioAnswerCutInTheMiddleIsResumed) {
  Album album = MakeAlbum("53", 1, "Resumed");
  album.tracks[0].audioSize = 300001;
  service_.SetCatalogue({.albums = {album}});
  service_.SetFault("/audio/53101", {.kind = Fault::Kind::CutShort, .times = 1});
  OpenAndLoad(album);
  service_.ClearRequests();
  EXPECT_EQ(Download("按钮1").first, Q("温馨提示，下载完成！"));
  EXPECT_EQ(ReadFile(Program() / "Resumed" / "Track 1.m4a"), SampleService::AudioBytes("53101", Quality::High, 300001));
  std::vector<std::string> ranges;
  const std::vector<std::string> targets = service_.Requests();
  const std::vector<std::string> all = service_.Ranges();
  for (std::size_t i = 0; i < targets.size(); ++i) {
    if (targets[i].starts_with("/audio/")) ranges.push_back(all[i]);
  }
  EXPECT_EQ(ranges, (std::vector<std::string>{"", "bytes=150000-"}));
}

// A second download of the same album fetches no audio: every file is there, in the quality asked
// for, with the size it was saved with. Anything else is fetched again.
TEST_F(DetailsWindowTest, WhatIsAlreadyThereIsNotFetchedAgain) {
  Album album = MakeAlbum("54", 4, "Again");
  service_.SetCatalogue({.albums = {album}});
  OpenAndLoad(album);
  ASSERT_EQ(Download("按钮1").first, Q("温馨提示，下载完成！"));
  const fs::path folder = Program() / "Again";

  service_.ClearRequests();
  OpenAndLoad(album);
  EXPECT_EQ(Download("按钮1").first, Q("温馨提示，下载完成！"));
  EXPECT_TRUE(AudioRequests(service_).empty());
  for (int row = 0; row < 4; ++row) EXPECT_EQ(Status(row), codepage::Utf8ToGb18030("已存在")) << row;

  // Track 1 edited, track 2 gone, track 3 a link where the file was.
  std::ofstream(folder / "Track 1.m4a", std::ios::binary | std::ios::app) << "x";
  fs::remove(folder / "Track 2.m4a");
  fs::rename(folder / "Track 3.m4a", root_ / "Track 3.m4a");
  fs::create_symlink(root_ / "Track 3.m4a", folder / "Track 3.m4a");
  service_.ClearRequests();
  OpenAndLoad(album);
  EXPECT_EQ(Download("按钮1").first, Q("温馨提示，下载完成！"));
  EXPECT_EQ(Sorted(AudioRequests(service_)),
            (std::vector<std::string>{"/audio/54101-64.m4a", "/audio/54102-64.m4a", "/audio/54103-64.m4a"}));
  for (int row = 0; row < 3; ++row) EXPECT_EQ(Status(row), codepage::Utf8ToGb18030("已完成")) << row;
  EXPECT_EQ(Status(3), codepage::Utf8ToGb18030("已存在"));
  for (int n = 1; n <= 3; ++n) {
    const std::string id = "5410" + std::to_string(n);
    EXPECT_EQ(ReadFile(folder / ("Track " + std::to_string(n) + ".m4a")),
              SampleService::AudioBytes(id, Quality::High, 3000 + static_cast<std::size_t>(n)));
  }
  EXPECT_FALSE(fs::is_symlink(folder / "Track 3.m4a"));

  // Normal quality never replaces high quality.
  service_.ClearRequests();
  OpenAndLoad(album);
  QTest::mouseClick(Get<QCheckBox>("选择框2"), Qt::LeftButton);
  EXPECT_EQ(Download("按钮1").first, Q("温馨提示，下载完成！"));
  EXPECT_TRUE(AudioRequests(service_).empty());
  EXPECT_EQ(FilesIn(folder), (std::vector<std::string>{"Track 1.m4a", "Track 2.m4a", "Track 3.m4a", "Track 4.m4a"}));
  EXPECT_EQ(ReadFile(folder / "Track 4.m4a"), SampleService::AudioBytes("54104", Quality::High, 3004));
  service_.ClearRequests();
  OpenAndLoad(album);
  EXPECT_EQ(Download("按钮1").first, Q("温馨提示，下载完成！"));
  EXPECT_TRUE(AudioRequests(service_).empty());
}

// Names come out as with one transfer at a time, whatever order the transfers end in; rows go to
// 已完成 each on its own.
TEST_F(DetailsWindowTest, ParallelTransfersSaveWhatOneAtATimeSaves) {
  Album album = MakeAlbum("55", 9, "Same");
  const std::vector<std::string> titles = {"X", "X", "Y", "X", "a/b", "ab", "", "Y", "X"};
  for (std::size_t i = 0; i < titles.size(); ++i) album.tracks[i].title = titles[i];
  album.tracks[0].audioSize = 200000;
  service_.SetCatalogue({.albums = {album}});
  struct Result {
    std::vector<std::string> files;
    std::vector<std::string> contents;
    std::vector<std::string> statuses;
  };
  const auto run = [&](int parallel, const fs::path& program) {
    CloseEverything();  // a window keeps the settings it was made with
    SetParallel(parallel);
    config_.folders = DownloadFolders{program, root_ / "music"};
    // Track 1 stalls halfway once, then goes on from there.
    service_.SetFault("/audio/55101",
                      {.kind = Fault::Kind::Stall, .delay = std::chrono::milliseconds(1500), .times = 1});
    OpenAndLoad(album);
    QTest::mouseClick(Get<QPushButton>("按钮1"), Qt::LeftButton);
    if (parallel > 1) {
      EXPECT_TRUE(WaitFor([] {
        return Status(0) == codepage::Utf8ToGb18030("正在下载 50%") && Status(1) == codepage::Utf8ToGb18030("已完成");
      })) << "track 2 is saved while track 1 is on its way";
    }
    QMessageBox* notice = WaitForNotice(20000);
    EXPECT_NE(notice, nullptr);
    if (notice != nullptr) {
      EXPECT_EQ(notice->text(), Q("温馨提示，下载完成！"));
      Dismiss(notice);
    }
    EXPECT_TRUE(WaitFor([] { return Get<QPushButton>("按钮1")->isEnabled(); }));
    Result result;
    result.files = FilesIn(program / "Same");
    for (const std::string& file : result.files) result.contents.push_back(ReadFile(program / "Same" / file));
    for (int row = 0; row < 9; ++row) result.statuses.push_back(Status(row));
    return result;
  };
  fs::create_directories(root_ / "one");
  fs::create_directories(root_ / "four");
  const Result one = run(1, root_ / "one");
  const Result four = run(kParallelTransfers, root_ / "four");
  EXPECT_EQ(one.files, (std::vector<std::string>{"55107.m4a", "X (2).m4a", "X (3).m4a", "X (4).m4a", "X.m4a",
                                                 "Y (2).m4a", "Y.m4a", "ab (2).m4a", "ab.m4a"}));
  EXPECT_EQ(four.files, one.files);
  EXPECT_EQ(four.contents, one.contents);
  EXPECT_EQ(four.statuses, one.statuses);
  EXPECT_EQ(ReadFile(root_ / "four" / "Same" / "X.m4a"), SampleService::AudioBytes("55101", Quality::High, 200000));
}

// No audio starts after the first track without an audio address; the transfers already running
// end; then the warning.
TEST_F(DetailsWindowTest, APaidTrackEndsAParallelRunAfterTheRunningTransfers) {
  Album album = MakeAlbum("56", 8, "Paid Later");
  album.tracks[3].hasHighQuality = false;
  service_.SetCatalogue({.albums = {album}});
  service_.SetFault("/audio/56102", {.kind = Fault::Kind::Slow, .delay = std::chrono::milliseconds(1000)});
  OpenAndLoad(album);
  service_.ClearRequests();
  const auto [text, icon] = Download("按钮1");
  EXPECT_EQ(text, Q("温馨提示，该专辑内容为付费，不支持下载！"));
  EXPECT_EQ(icon, QMessageBox::Warning);
  EXPECT_EQ(Sorted(AudioRequests(service_)),
            (std::vector<std::string>{"/audio/56101-64.m4a", "/audio/56102-64.m4a", "/audio/56103-64.m4a"}));
  for (int row = 0; row < 3; ++row) EXPECT_EQ(Status(row), codepage::Utf8ToGb18030("已完成")) << row;
  for (int row = 3; row < 8; ++row) EXPECT_EQ(Status(row), "") << row;
  EXPECT_EQ(FilesIn(Program() / "Paid Later"), (std::vector<std::string>{"Track 1.m4a", "Track 2.m4a", "Track 3.m4a"}));
}

TEST_F(DetailsWindowTest, ALateCoverOfAnEarlierAlbumIsDropped) {
  Album first = MakeAlbum("30", 1, "First");
  Album second = MakeAlbum("31", 1, "Second");
  service_.SetCatalogue({.albums = {first, second}});
  const auto path = [this](const std::string& id) {
    const std::string url = service_.CoverUrl(id);
    return url.substr(url.find(service_.Host()) + service_.Host().size());
  };
  service_.SetFault(path("30"), {.kind = Fault::Kind::Slow, .delay = std::chrono::milliseconds(800)});
  service_.SetFault(path("31"), {.kind = Fault::Kind::Status, .status = 404});
  Open(first);
  Open(second);
  QTest::qWait(1500);  // the first album's cover has arrived by now
  EXPECT_TRUE(Get<QLabel>("headImg")->pixmap().isNull());
}

TEST_F(DetailsWindowTest, AFullDiskEndsTheRunAtOnce) {
  Album album = MakeAlbum("43", 3, "Full");
  service_.SetCatalogue({.albums = {album}});
  OpenAndLoad(album);
  ASSERT_EQ(Download("按钮1").first, Q("温馨提示，下载完成！"));
  const fs::path folder = Program() / "Full";

  album.tracks[1].audioSize = 1 << 20;
  service_.SetCatalogue({.albums = {album}});
  OpenAndLoad(album);  // rows without a status again
  // Tracks 2 and 3 are fetched again (their files were edited); track 3's answer is on its way
  // when track 2 fills the disk.
  std::ofstream(folder / "Track 2.m4a", std::ios::binary | std::ios::app) << "edited";
  std::ofstream(folder / "Track 3.m4a", std::ios::binary | std::ios::app) << "edited";
  const std::string second = ReadFile(folder / "Track 2.m4a");
  const std::string third = ReadFile(folder / "Track 3.m4a");
  service_.SetFault("/audio/43103", {.kind = Fault::Kind::Slow, .delay = std::chrono::milliseconds(5000)});
  service_.ClearRequests();
  std::pair<QString, QMessageBox::Icon> notice;
  {
    ScopedFileSizeLimit limit(256 << 10);  // track 2 no longer fits
    notice = Download("按钮1");
  }
  EXPECT_EQ(notice.first, Q("温馨提示，磁盘空间不足，已停止下载！"));
  EXPECT_EQ(notice.second, QMessageBox::Warning);
  EXPECT_EQ(RequestsTo(service_, "/audio/43102").size(), 1u);  // a full disk is not retried
  EXPECT_EQ(Status(0), codepage::Utf8ToGb18030("已存在"));
  EXPECT_EQ(Status(1), codepage::Utf8ToGb18030("下载失败"));
  EXPECT_EQ(Status(2), "");  // aborted at once: it would fail the same way
  // No partial file is left, and the files there before are kept.
  EXPECT_EQ(FilesIn(folder), (std::vector<std::string>{"Track 1.m4a", "Track 2.m4a", "Track 3.m4a"}));
  EXPECT_EQ(ReadFile(folder / "Track 2.m4a"), second);
  EXPECT_EQ(ReadFile(folder / "Track 3.m4a"), third);
}

TEST_F(DetailsWindowTest, AFolderThatCannotBeMadeEndsTheRunWithAWarning) {
  Album album = MakeAlbum("27", 2, "Blocked");
  service_.SetCatalogue({.albums = {album}});
  std::ofstream(Program() / "Blocked") << "a file where the folder would go";
  OpenAndLoad(album);
  const auto [text, icon] = Download("按钮1");
  EXPECT_EQ(text, Q("温馨提示，无法写入文件夹：") + QString::fromStdString((Program() / "Blocked").string()) + Q("！"));
  EXPECT_EQ(icon, QMessageBox::Warning);
  EXPECT_TRUE(AudioRequests(service_).empty());  // the run ends at the first track
  EXPECT_EQ(Status(0), "");                      // cleared: nothing is downloading
  EXPECT_EQ(ReadFile(Program() / "Blocked"), "a file where the folder would go");
}

// An installed program (in a bin folder, writable or not) or a program folder that takes no files
// sends albums to the music folder.
TEST_F(DetailsWindowTest, AnInstalledProgramSendsAlbumsToTheMusicFolder) {
  Album album = MakeAlbum("32", 2, "Elsewhere");
  service_.SetCatalogue({.albums = {album}});
  // A regular file stands for a folder that takes no files: even root cannot make files in it.
  std::ofstream(root_ / "installed") << "not a folder";
  fs::create_directories(root_ / "usr" / "bin");
  for (const fs::path& program : {root_ / "installed", root_ / "usr" / "bin"}) {
    SCOPED_TRACE(program.string());
    fs::remove_all(root_ / "music");
    CloseEverything();  // a window keeps the settings it was made with
    config_.folders = DownloadFolders{program, root_ / "music"};
    OpenAndLoad(album);
    EXPECT_EQ(Download("按钮1").first, Q("温馨提示，下载完成！"));
    EXPECT_EQ(FilesIn(root_ / "music" / "Orvane" / "Elsewhere"),
              (std::vector<std::string>{"Track 1.m4a", "Track 2.m4a"}));
    EXPECT_EQ(Window()->SavedFolder(), root_ / "music" / "Orvane" / "Elsewhere");
  }
  EXPECT_EQ(ReadFile(root_ / "installed"), "not a folder");
  EXPECT_TRUE(fs::is_empty(root_ / "usr" / "bin"));
}

TEST_F(DetailsWindowTest, WhenNeitherFolderTakesFilesTheWarningNamesTheFolderTried) {
  Album album = MakeAlbum("33", 1, "Nowhere");
  service_.SetCatalogue({.albums = {album}});
  std::ofstream(root_ / "installed") << "not a folder";
  std::ofstream(root_ / "music") << "not a folder either";
  config_.folders = DownloadFolders{root_ / "installed", root_ / "music"};
  OpenAndLoad(album);
  const auto [text, icon] = Download("按钮1");
  EXPECT_EQ(text, Q("温馨提示，无法写入文件夹：") +
                      QString::fromStdString((root_ / "music" / "Orvane" / "Nowhere").string()) + Q("！"));
  EXPECT_EQ(icon, QMessageBox::Warning);
}

// Another album opened while one downloads gets a window of its own: each window keeps its album,
// rows, 进度 and run, and ends with its own files and notice. Closing a window stops its run only; a
// window whose run is over is used again.
TEST_F(DetailsWindowTest, AnAlbumOpenedMidRunGetsItsOwnWindow) {
  Album first = MakeAlbum("28", 2, "First");
  Album second = MakeAlbum("29", 3, "Second");
  Album third = MakeAlbum("34", 3, "Third");
  Album fourth = MakeAlbum("35", 1, "Fourth");
  third.tracks[1].audioSize = 1 << 20;
  service_.SetCatalogue({.albums = {first, second, third, fourth}});
  service_.SetFault("/audio/28101", {.kind = Fault::Kind::Slow, .delay = std::chrono::milliseconds(1500)});
  service_.SetFault("/audio/34102", {.kind = Fault::Kind::Stall, .delay = std::chrono::milliseconds(30000)});
  const auto [one, two] = OpenWhileDownloading(first, second);
  ASSERT_NE(two, one);
  EXPECT_EQ(DetailsWindow::Instances().size(), 2u);
  EXPECT_EQ(Control<QLabel>(one, "name")->text(), Q("First"));
  EXPECT_EQ(one->VideoList()->RowCount(), 2);
  EXPECT_FALSE(Control<QPushButton>(one, "按钮1")->isEnabled());
  QTest::mouseClick(Get<QPushButton>("按钮1"), Qt::LeftButton);  // both albums download at once
  EXPECT_EQ(DismissNotices(2), BothDone(one, two));
  EXPECT_EQ(FilesIn(Program() / "First"), (std::vector<std::string>{"Track 1.m4a", "Track 2.m4a"}));
  EXPECT_EQ(FilesIn(Program() / "Second"), (std::vector<std::string>{"Track 1.m4a", "Track 2.m4a", "Track 3.m4a"}));
  for (int row = 0; row < 2; ++row) EXPECT_EQ(one->VideoList()->Cell(row, 3), codepage::Utf8ToGb18030("已完成")) << row;
  for (int row = 0; row < 3; ++row) EXPECT_EQ(two->VideoList()->Cell(row, 3), codepage::Utf8ToGb18030("已完成")) << row;
  EXPECT_EQ(one->SavedFolder(), Program() / "First");
  EXPECT_EQ(two->SavedFolder(), Program() / "Second");
  ASSERT_TRUE(WaitFor([&] { return !one->Downloading() && !two->Downloading(); }));

  // No run: the window used last shows the next album. Its run stalls; the next album goes to the
  // other window, whose run is not touched when the stalled one's window is closed.
  OpenAndLoad(third);
  EXPECT_EQ(Window(), two);
  EXPECT_EQ(DetailsWindow::Instances().size(), 2u);
  QTest::mouseClick(Get<QPushButton>("按钮1"), Qt::LeftButton);
  ASSERT_TRUE(WaitFor([&] { return two->VideoList()->Cell(1, 3) == codepage::Utf8ToGb18030("正在下载 50%"); }));
  service_.SetFault("/audio/35101", {.kind = Fault::Kind::Slow, .delay = std::chrono::milliseconds(1500)});
  OpenAndLoad(fourth);
  EXPECT_EQ(Window(), one);
  QTest::mouseClick(Get<QPushButton>("按钮1"), Qt::LeftButton);
  two->close();
  QMessageBox* notice = WaitForNotice(20000);
  ASSERT_NE(notice, nullptr);
  EXPECT_EQ(notice->parentWidget(), one);
  EXPECT_EQ(notice->text(), Q("温馨提示，下载完成！"));
  Dismiss(notice);
  EXPECT_TRUE(WaitFor([] { return WorkerPool::Instance().WaitIdle(std::chrono::milliseconds(0)); }));
  EXPECT_TRUE(two.isNull());
  EXPECT_EQ(FilesIn(Program() / "Fourth"), std::vector<std::string>{"Track 1.m4a"});
  std::vector<std::string> left = FilesIn(Program() / "Third");  // no temporary file of the stopped run
  EXPECT_EQ(std::count(left.begin(), left.end(), "Track 2.m4a"), 0);
  for (const std::string& name : left) EXPECT_TRUE(name.ends_with(".m4a")) << name;
}

// The same album opened again while it downloads gets a second window; both runs save into the one
// album folder, each track once, and both end with every row saved or found there.
TEST_F(DetailsWindowTest, TwoWindowsOnOneAlbumShareItsFolder) {
  Album album = MakeAlbum("63", 4, "Shared");
  service_.SetCatalogue({.albums = {album}});
  service_.SetFault("/audio/63101", {.kind = Fault::Kind::Slow, .delay = std::chrono::milliseconds(1500)});
  const auto [one, two] = OpenWhileDownloading(album, album);
  ASSERT_NE(two, one);
  QTest::mouseClick(Get<QPushButton>("按钮1"), Qt::LeftButton);
  EXPECT_EQ(DismissNotices(2), BothDone(one, two));
  const std::vector<std::string> names = {"Track 1.m4a", "Track 2.m4a", "Track 3.m4a", "Track 4.m4a"};
  EXPECT_EQ(FilesIn(Program() / "Shared"), names);
  std::vector<std::string> audio = AudioRequests(service_);
  std::sort(audio.begin(), audio.end());
  EXPECT_EQ(std::unique(audio.begin(), audio.end()), audio.end()) << "a track was fetched twice";
  const std::vector<std::string> done = {codepage::Utf8ToGb18030("已完成"), codepage::Utf8ToGb18030("已存在")};
  for (DetailsWindow* window : {one.data(), two.data()}) {
    EXPECT_EQ(window->SavedFolder(), Program() / "Shared");
    for (int row = 0; row < 4; ++row) {
      EXPECT_NE(std::find(done.begin(), done.end(), window->VideoList()->Cell(row, 3)), done.end()) << row;
    }
  }
}

// A run starts with every row blank and leaves the rows it never reached blank: after a finished run
// and the album's folder deleted, a second run stopped at its first track reads nothing of the first.
TEST_F(DetailsWindowTest, RowsTellOnlyTheRunTheyBelongTo) {
  SetParallel(1);
  Album album = MakeAlbum("57", 4, "Again and Again");
  service_.SetCatalogue({.albums = {album}});
  OpenAndLoad(album);
  ASSERT_EQ(Download("按钮1").first, Q("温馨提示，下载完成！"));
  for (int row = 0; row < 4; ++row) ASSERT_EQ(Status(row), codepage::Utf8ToGb18030("已完成"));
  fs::remove_all(Program() / "Again and Again");

  service_.SetFault("/audio/57101", {.kind = Fault::Kind::Stall, .delay = std::chrono::milliseconds(30000)});
  album.tracks[0].audioSize = 200000;
  service_.SetCatalogue({.albums = {album}});
  QTest::mouseClick(Get<QPushButton>("按钮1"), Qt::LeftButton);
  for (int row = 0; row < 4; ++row) EXPECT_EQ(Status(row), "") << row;
  EXPECT_EQ(Get<QLabel>("进度")->text().startsWith(Q("已保存到")), false);
  EXPECT_FALSE(Get<QPushButton>("按钮4")->isVisible());
  ASSERT_TRUE(WaitFor([] { return Status(0) == codepage::Utf8ToGb18030("正在下载 50%"); }));
  for (int row = 1; row < 4; ++row) EXPECT_EQ(Status(row), "") << row;

  QTest::mouseClick(Get<QPushButton>("按钮3"), Qt::LeftButton);
  QMessageBox* notice = WaitForNotice(20000);
  ASSERT_NE(notice, nullptr);
  EXPECT_EQ(notice->text(), Q("温馨提示，下载已停止！"));
  EXPECT_EQ(Status(0), codepage::Utf8ToGb18030("已停止"));
  for (int row = 1; row < 4; ++row) EXPECT_EQ(Status(row), "") << row;
  EXPECT_TRUE(FilesIn(Program() / "Again and Again").empty());
  EXPECT_EQ(Get<QLabel>("进度")->text(), QString());  // nothing was saved
  EXPECT_FALSE(Get<QPushButton>("按钮4")->isVisible());
  Dismiss(notice);
}

// "全本下载" saves a whole album or nothing: a track list still loading or cut short by a failed
// page is refused with a notice over the window; "部分下载" of the rows that are in goes on.
TEST_F(DetailsWindowTest, AWholeDownloadNeedsTheWholeTrackList) {
  Album album = MakeAlbum("58", 45, "Partial");
  service_.SetCatalogue({.albums = {album}, .tracksPerPage = 20});
  const std::string page2 = "/album/more_tracks?url=%2Falbum%2Fmore_tracks&aid=58&page=2";
  service_.SetFault(page2, {.kind = Fault::Kind::Slow, .delay = std::chrono::milliseconds(1500)});
  Open(album);
  Window()->move(Window()->x() - 200, Window()->y() + 50);  // away from the screen's centre
  ASSERT_TRUE(WaitFor([] { return Chapter() == Q("章节列表-正在加载，第2页内容"); }));
  const auto refused = [this](const QString& text) {
    QTest::mouseClick(Get<QPushButton>("按钮1"), Qt::LeftButton);
    QMessageBox* notice = WaitForNotice();
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(notice->text(), text);
    EXPECT_EQ(notice->windowTitle(), Q("提示信息"));
    EXPECT_EQ(notice->icon(), QMessageBox::Information);
    EXPECT_LE((notice->geometry().center() - Window()->geometry().center()).manhattanLength(), 2);
    Dismiss(notice);
    EXPECT_TRUE(Get<QPushButton>("按钮1")->isEnabled());
    EXPECT_FALSE(Window()->Downloading());
  };
  refused(Q("温馨提示，章节列表正在加载，请稍候！"));

  service_.SetFault(page2, {.kind = Fault::Kind::Status, .status = 500});
  Open(album);
  ASSERT_TRUE(WaitFor([] { return Chapter() == Q("章节列表-加载失败"); }));
  ASSERT_EQ(Tracks()->RowCount(), 20);
  refused(Q("温馨提示，章节列表未完整加载，请重新打开专辑！"));
  EXPECT_TRUE(TrackRequests(service_).empty());
  EXPECT_FALSE(fs::exists(Program() / "Partial"));

  Get<QLineEdit>("编辑框1")->setText(Q("1"));
  Get<QLineEdit>("编辑框2")->setText(Q("20"));
  EXPECT_EQ(Download("按钮2").first, Q("温馨提示，下载完成！"));
  EXPECT_EQ(FilesIn(Program() / "Partial").size(), 20u);
}

// The status column shows its widest texts whole, beside the scroll bar of a long list: the title
// column gives way.
TEST_F(DetailsWindowTest, StatusTextsShowWhole) {
  Album album = MakeAlbum("59", 40, std::string(80, 'L'));
  service_.SetCatalogue({.albums = {album}});
  OpenAndLoad(album);
  ASSERT_TRUE(WaitFor([] { return Tracks()->verticalScrollBar()->isVisible(); }));
  const QFontMetrics metrics = Tracks()->fontMetrics();
  const int margins = 2 * (Tracks()->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, Tracks()) + 1);
  for (const char* text : {"正在下载 100%", "已完成（未写标签）", "正在下载 953.6 MB", "下载失败"}) {
    Tracks()->SetCell(0, 3, codepage::Utf8ToGb18030(text));
    const QRect cell = Tracks()->visualRect(Tracks()->model()->index(0, 3));
    EXPECT_GE(cell.width(), metrics.horizontalAdvance(Q(text)) + margins) << text;
    EXPECT_LE(cell.right(), Tracks()->viewport()->width()) << text;
  }
  int total = 0;
  for (int column = 0; column < 4; ++column) total += Tracks()->columnWidth(column);
  EXPECT_LE(total, Tracks()->viewport()->width());
  EXPECT_EQ(Tracks()->horizontalScrollBar()->maximum(), 0);
}

// After a run 进度 names the album's folder, and 打开文件夹 hands that folder to the desktop; another
// album in the window clears both. A long path keeps its start (which base folder) and its end (which
// album), the home folder reads "~", and a folder gone since the run is a warning, not a silent click.
TEST_F(DetailsWindowTest, TheStripSaysWhereTheAlbumWasSaved) {
  Album album = MakeAlbum("60", 2, "Where");
  Album other = MakeAlbum("61", 1, "Other");
  Album longer = MakeAlbum("64", 1, "Long " + std::string(60, 'L') + " End");
  service_.SetCatalogue({.albums = {album, other, longer}});
  OpenAndLoad(album);
  // HOME changes only while no worker runs: libcurl reads the environment.
  const auto idle = [] {
    return WaitFor([] { return WorkerPool::Instance().WaitIdle(std::chrono::milliseconds(0)); });
  };
  const char* savedHome = std::getenv("HOME");
  const std::string home = savedHome == nullptr ? "" : savedHome;
  ASSERT_TRUE(idle());
  ::setenv("HOME", root_.c_str(), 1);
  const auto [text, icon] = Download("按钮1");
  ASSERT_TRUE(idle());
  ::setenv("HOME", home.c_str(), 1);
  EXPECT_EQ(text, Q("温馨提示，下载完成！"));
  const fs::path folder = Program() / "Where";
  EXPECT_EQ(Window()->SavedFolder(), folder);
  QLabel* progress = Get<QLabel>("进度");
  EXPECT_EQ(progress->text(), Q("已保存到 ~/program/Where"));
  EXPECT_EQ(progress->toolTip(), QString::fromStdString(folder.string()));
  QPushButton* open = Get<QPushButton>("按钮4");
  ASSERT_TRUE(open->isVisible());

  UrlCatcher catcher;
  QDesktopServices::setUrlHandler(Q("file"), &catcher, "Open");
  QTest::mouseClick(open, Qt::LeftButton);
  EXPECT_EQ(catcher.urls, std::vector<QUrl>{QUrl::fromLocalFile(QString::fromStdString(folder.string()))});

  // Saved earlier counts as saved: a run that finds every file there names the folder too.
  EXPECT_EQ(Download("按钮1").first, Q("温馨提示，下载完成！"));
  EXPECT_EQ(Window()->SavedFolder(), folder);
  EXPECT_TRUE(progress->text().endsWith(Q("/Where"))) << progress->text().toStdString();
  EXPECT_LE(progress->fontMetrics().horizontalAdvance(progress->text()), progress->width());

  fs::remove_all(folder);
  QTest::mouseClick(open, Qt::LeftButton);
  QMessageBox* notice = WaitForNotice();
  ASSERT_NE(notice, nullptr);
  EXPECT_EQ(notice->text(), Q("温馨提示，无法打开文件夹：") + QString::fromStdString(folder.string()) + Q("！"));
  EXPECT_EQ(notice->icon(), QMessageBox::Warning);
  Dismiss(notice);
  QDesktopServices::unsetUrlHandler(Q("file"));
  EXPECT_EQ(catcher.urls.size(), 1u);

  OpenAndLoad(longer);
  EXPECT_EQ(progress->text(), QString());
  EXPECT_FALSE(open->isVisible());
  EXPECT_EQ(Download("按钮1").first, Q("温馨提示，下载完成！"));
  const QString shown = progress->text();
  const QString path = QString::fromStdString(Window()->SavedFolder().string());
  EXPECT_TRUE(shown.startsWith(Q("已保存到 ") + path.left(4))) << shown.toStdString();
  EXPECT_TRUE(shown.endsWith(Q("LLL End"))) << shown.toStdString();
  EXPECT_LE(progress->fontMetrics().horizontalAdvance(shown), progress->width());

  OpenAndLoad(other);
  EXPECT_EQ(progress->text(), QString());
  EXPECT_FALSE(open->isVisible());
}

// Esc closes the window, but not while it downloads.
TEST_F(DetailsWindowTest, EscClosesAWindowThatDoesNotDownload) {
  Album album = MakeAlbum("62", 1, "Esc");
  album.tracks[0].audioSize = 200000;
  service_.SetCatalogue({.albums = {album}});
  service_.SetFault("/audio/62101", {.kind = Fault::Kind::Stall, .delay = std::chrono::milliseconds(30000)});
  OpenAndLoad(album);
  QPointer<DetailsWindow> window = Window();
  QTest::mouseClick(Get<QPushButton>("按钮1"), Qt::LeftButton);
  ASSERT_TRUE(WaitFor([] { return Status(0) == codepage::Utf8ToGb18030("正在下载 50%"); }));
  QTest::keyClick(Tracks(), Qt::Key_Escape);
  QTest::qWait(100);
  ASSERT_FALSE(window.isNull());
  EXPECT_TRUE(window->isVisible());
  QTest::mouseClick(Get<QPushButton>("按钮3"), Qt::LeftButton);
  Dismiss(WaitForNotice(20000));
  ASSERT_TRUE(WaitFor([&] { return !window->Downloading(); }));
  QTest::keyClick(Tracks(), Qt::Key_Escape);
  EXPECT_TRUE(WaitFor([&] { return window.isNull() || !window->isVisible(); }));
}

// The cover is scaled to fit its square, decoded straight to that size where its format allows; a
// picture that would take too much memory to decode whole (a small file can describe one) is no
// cover, and neither are bytes that hold no picture.
TEST(CoverImageTest, FitsTheSquareOrIsRefused) {
  struct Case {
    const char* name;
    std::string bytes;
    QSize size;  // empty: no image
  };
  const std::vector<Case> cases = {
      {"the service's cover", sample::media::CoverPng("1"), {140, 140}},
      {"a wide picture", sample::media::BlackPng(2000, 1000), {140, 70}},
      {"a small picture", sample::media::BlackPng(70, 35), {140, 70}},
      {"a picture of 100 MB decoded to its small size", sample::media::BlackPng(5000, 5000), {140, 140}},
      {"a picture of 40 MB with no smaller decoding", sample::media::BlackBmp(3200, 3200), {}},
      {"a picture of 2 MB with no smaller decoding", sample::media::BlackBmp(1000, 500), {140, 70}},
      {"no picture", "<html>busy</html>", {}},
      {"a picture cut short", sample::media::CoverPng("1").substr(0, 200), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QImage image = CoverImage(c.bytes, 140);
    EXPECT_EQ(image.isNull() ? QSize() : image.size(), c.size);
  }
}

}  // namespace
}  // namespace orvane

#include "DetailsWindowTest.moc"
