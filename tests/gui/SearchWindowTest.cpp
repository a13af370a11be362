// The main window, the results window and the search, driven through the real windows against the
// sample service.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>

#include "SampleService.h"
#include "gui/DetailsWindow.h"
#include "gui/MainWindow.h"
#include "gui/ReportListView.h"
#include "gui/ResultsWindow.h"
#include "search/SearchAlbums.h"
#include "support/Albums.h"
#include "support/GuiTestSupport.h"
#include "support/Requests.h"
#include "support/ScratchFolder.h"

namespace orvane {
namespace {

using namespace orvane::testing;
using sample::Album;
using sample::Catalogue;
using sample::Fault;
using sample::SampleService;

const QString kLoaded = Q("搜索结果-已加载完成");

Catalogue Albums(int count, const std::string& word) {
  Catalogue catalogue;
  catalogue.albumsPerPage = 10;
  for (int i = 1; i <= count; ++i) {
    Album album;
    album.id = std::to_string(1000 + i);
    album.title = "Album " + word + " " + std::to_string(i);
    album.intro = "Intro of " + std::to_string(i);
    album.plays = std::to_string(i * 100);
    album.trackCount = std::to_string(i);
    catalogue.albums.push_back(album);
  }
  return catalogue;
}

class SearchWindowTest : public ::testing::Test {
 protected:
  void SetUp() override { Reopen(HostConfig(service_.Host())); }
  void TearDown() override { CloseEverything(); }

  // A main window made with `config` in place of the open one.
  void Reopen(const WindowConfig& config) {
    delete main_.data();
    main_ = new MainWindow(config);
    main_->show();
  }
  QLineEdit* Keyword() { return Control<QLineEdit>(main_, "编辑框1"); }
  QPushButton* Button() { return Control<QPushButton>(main_, "按钮1"); }

  void Search(const QString& keyword) {
    Keyword()->setText(keyword);
    QTest::mouseClick(Button(), Qt::LeftButton);
  }
  static ReportListView* List() {
    ResultsWindow* results = ResultsWindow::Instance();
    return results == nullptr ? nullptr : results->List();
  }
  static QString Caption() {
    ResultsWindow* results = ResultsWindow::Instance();
    return results == nullptr ? QString() : results->windowTitle();
  }
  // Waits for the search to end with `caption` and the button usable again.
  bool WaitForEnd(const QString& caption) {
    return WaitFor([&] { return Caption() == caption && Button()->isEnabled(); });
  }
  static std::string Cell(int row, int column) { return List()->Cell(row, column); }

  SampleService service_{Albums(25, "k")};
  QPointer<MainWindow> main_;
};

TEST_F(SearchWindowTest, MainWindowAsLaidOut) {
  EXPECT_EQ(main_->windowTitle(), Q("Orvane-专辑下载工具"));
  EXPECT_EQ(main_->size(), QSize(500, 300));
  EXPECT_EQ(main_->minimumSize(), main_->maximumSize());
  EXPECT_FALSE(main_->windowFlags() & Qt::WindowMaximizeButtonHint);
  EXPECT_TRUE(main_->windowFlags() & Qt::WindowMinimizeButtonHint);

  auto* help = Control<QLabel>(main_, "标签1");
  EXPECT_EQ(help->geometry(), QRect(20, 40, 450, 130));
  EXPECT_EQ(help->text(),
            Q("请输入专辑、声音、作者进行搜索\r\n\r\n不支持登录及付费内容下载\r\n\r\n"
              "本软件不得用于商业用途，仅做学习交流\r\n\r\n首发论坛：Quillmoor\r\n\r\n\r\n当前版本：v2.0"));
  EXPECT_EQ(Keyword()->geometry(), QRect(75, 200, 260, 30));
  EXPECT_TRUE(Keyword()->text().isEmpty());
  EXPECT_EQ(Button()->geometry(), QRect(340, 200, 80, 30));
  EXPECT_EQ(Button()->text(), Q("搜索"));
  EXPECT_TRUE(Button()->isEnabled());
}

TEST_F(SearchWindowTest, KeywordsThatCannotBeSearchedOnlyShowANotice) {
  const std::vector<std::pair<QString, QString>> cases = {
      {QString(), Q("请输入专辑、声音、作者进行查询！")},
      {Q("  \t　"), Q("请输入专辑、声音、作者进行查询！")},  // blanks alone, a full-width one among them
  };
  main_->move(main_->x() + 150, main_->y() - 100);  // away from the screen's centre
  for (const auto& [keyword, text] : cases) {
    SCOPED_TRACE(text.toStdString());
    Search(keyword);
    QMessageBox* notice = WaitForNotice();
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(notice->windowTitle(), Q("温馨提示："));
    EXPECT_LE((notice->geometry().center() - main_->geometry().center()).manhattanLength(), 2);
    EXPECT_EQ(notice->text(), text);
    EXPECT_EQ(notice->icon(), QMessageBox::Information);
    EXPECT_EQ(ResultsWindow::Instance(), nullptr);
    EXPECT_TRUE(Button()->isEnabled());
    Dismiss(notice);
    EXPECT_TRUE(WaitFor([] { return OpenNotice() == nullptr; }));
  }
  EXPECT_TRUE(service_.Requests().empty());
}

TEST_F(SearchWindowTest, LoadsEveryPageWithProgressCaptions) {
  // Page 2 answers late, so the caption of the page being loaded can be seen.
  service_.SetFault("/search/album/kw/k/page/2/",
                    {.kind = Fault::Kind::Slow, .delay = std::chrono::milliseconds(1500)});
  Search(Q("k"));
  ASSERT_TRUE(WaitFor([] { return List() != nullptr && List()->RowCount() == 10; }));
  EXPECT_TRUE(WaitFor([] { return Caption() == Q("搜索结果-正在加载，第2页内容"); }));
  EXPECT_FALSE(Button()->isEnabled());

  ASSERT_TRUE(WaitForEnd(kLoaded));
  EXPECT_TRUE(Button()->isEnabled());
  EXPECT_EQ(List()->RowCount(), 25);
  EXPECT_EQ(RequestsTo(service_, "/search/"), (std::vector<std::string>{"/search/album/kw/k/page/1/sc/true.ajax",
                                                                        "/search/album/kw/k/page/2/sc/true.ajax",
                                                                        "/search/album/kw/k/page/3/sc/true.ajax"}));
  EXPECT_EQ(service_.Connections(), 1u);  // every page over one kept connection
  // Columns of one row, the keyword's highlight gone from the title.
  EXPECT_EQ(Cell(0, 0), "Album k 1");
  EXPECT_EQ(Cell(0, 1), "100");
  EXPECT_EQ(Cell(0, 2), "1");
  EXPECT_EQ(Cell(0, 3), "Intro of 1");
  EXPECT_EQ(Cell(0, 4), "http://" + service_.Host() + "/album/1001");
  EXPECT_EQ(Cell(0, 5), service_.CoverUrl("1001"));
  EXPECT_EQ(Cell(24, 0), "Album k 25");

  ReportListView* list = List();
  EXPECT_EQ(list->columnCount(), 6);
  EXPECT_EQ(list->headerItem()->text(0), Q("名称"));
  EXPECT_EQ(list->headerItem()->text(5), Q("图片"));
  EXPECT_EQ(list->columnWidth(0), 150);
  EXPECT_EQ(list->columnWidth(3), 300);
  EXPECT_TRUE(list->isColumnHidden(4));
  EXPECT_TRUE(list->isColumnHidden(5));
  EXPECT_EQ(list->geometry(), QRect(8, 8, 624, 376));
  EXPECT_EQ(ResultsWindow::Instance()->size(), QSize(648, 420));
}

// Pages written by hand, for the markers' letter case and the cleaning of texts.
TEST_F(SearchWindowTest, CutsEntriesByteForByte) {
  const std::string entry =
      R"(<li class=\"x\" SOUND_IDS=\"1,2\">\n<a href=\"/album/77\" class=\"pic\">)"
      R"(<img class=\"search-album-pic\" src='http://covers.invalid/77.jpg' alt=\"\"></a>\n)"
      R"(<a href=\"/album/77\" class=\"search-album-tit elli-multi link4\"  >\n  <SPAN class=\"c09\">Key</SPAN>)"
      R"( Mixed  Title\n </a>\n<p class=\"elli c02\"> about <span CLASS=\"c09\">key</Span>s\n</p>)"
      R"(<i class=\"iconfont icon-soundslight\">5</i></li>)";
  // Page 1 names a next page but has no album list: no rows, and the search goes on.
  service_.SetRaw("/search/album/kw/Key/page/1/sc/true.ajax",
                  {.body = R"({"html":"<div>nothing</div><a rel='next' href='/p/2'>next</a>"})"});
  service_.SetRaw("/search/album/kw/Key/page/2/sc/true.ajax",
                  {.body = R"({"html":"<ul class=\"search-album-lists cl\">\n)" + entry + R"(\n</ul>"})"});
  Search(Q("Key"));
  ASSERT_TRUE(WaitForEnd(kLoaded));
  ASSERT_EQ(List()->RowCount(), 1);
  EXPECT_EQ(Cell(0, 0), "Key Mixed  Title");
  EXPECT_EQ(Cell(0, 1), "0");  // no play count
  EXPECT_EQ(Cell(0, 2), "5");
  EXPECT_EQ(Cell(0, 3), "about keys");
  EXPECT_EQ(Cell(0, 4), "http://" + service_.Host() + "/album/77");
  EXPECT_EQ(Cell(0, 5), "http://covers.invalid/77.jpg");
  EXPECT_EQ(RequestsTo(service_, "/search/").size(), 2u);
}

// The service searches exactly what was typed: each keyword finds its own album only.
TEST_F(SearchWindowTest, KeywordKeepsItsMeaningInTheAddress) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"a?b", "a%3Fb"},
      {"100%", "100%25"},
      {"%41", "%2541"},
      {"a/b", "a%2Fb"},
      {"a#b", "a%23b"},
      {"x y", "x%20y"},
      {"中文", "%E4%B8%AD%E6%96%87"},
      {"a\"b", "a%22b"},
      {"<a>", "%3Ca%3E"},
      {"a^b`c", "a%5Eb%60c"},
      {"{a|b}", "%7Ba%7Cb%7D"},
      {"a\\b", "a%5Cb"},
      {"专辑😀", "%E4%B8%93%E8%BE%91%F0%9F%98%80"},
      {"a&b=c+d;e", "a&b=c+d;e"},  // other printable ASCII goes as it is
  };
  Catalogue catalogue;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    Album album;
    album.id = std::to_string(2000 + i);
    album.title = "Album" + cases[i].first;
    catalogue.albums.push_back(album);
  }
  service_.SetCatalogue(catalogue);
  for (const auto& [keyword, segment] : cases) {
    SCOPED_TRACE(keyword);
    service_.ClearRequests();
    Search(QString::fromStdString(keyword));
    ASSERT_TRUE(WaitForEnd(kLoaded));
    EXPECT_EQ(RequestsTo(service_, "/search/"),
              std::vector<std::string>{"/search/album/kw/" + segment + "/page/1/sc/true.ajax"});
    ASSERT_EQ(List()->RowCount(), 1);
    EXPECT_EQ(Cell(0, 0), codepage::Utf8ToGb18030("Album" + keyword));
  }
}

// Titles outside code page 936 and the JSON escapes of the page reach the cells as written.
TEST_F(SearchWindowTest, CellsHoldEveryCharacterAsTheServiceWroteIt) {
  const std::vector<std::string> titles = {
      "Sleep \xF0\x9F\x98\xB4 Sounds",
      "\xED\x95\x9C\xEA\xB5\xAD\xEC\x96\xB4",
      "Cafe\xCC\x81",
      "\xF0\xA0\x80\x80 \xE5\x8F\xA4\xE7\xB1\x8D x\xC2\xB2",
      "三国演义 €·—",
      "Line\nBreak\tTab \"q\" \\",
  };
  Catalogue catalogue;
  for (std::size_t i = 0; i < titles.size(); ++i) {
    Album album;
    album.id = std::to_string(3100 + i);
    album.title = titles[i] + " k";
    album.intro = "intro " + titles[i];
    catalogue.albums.push_back(album);
  }
  service_.SetCatalogue(catalogue);
  Search(Q("k"));
  ASSERT_TRUE(WaitForEnd(kLoaded));
  ASSERT_EQ(List()->RowCount(), static_cast<int>(titles.size()));
  for (std::size_t i = 0; i < titles.size(); ++i) {
    const int row = static_cast<int>(i);
    EXPECT_EQ(Cell(row, 0), codepage::Utf8ToGb18030(titles[i] + " k")) << titles[i];
    EXPECT_EQ(Cell(row, 3), codepage::Utf8ToGb18030("intro " + titles[i])) << titles[i];
    EXPECT_EQ(ToQString(Cell(row, 0)), QString::fromStdString(titles[i] + " k")) << titles[i];
  }
}

TEST_F(SearchWindowTest, AFailedPageEndsTheSearchAsFailed) {
  service_.SetFault("/search/album/kw/k/page/2/", {.kind = Fault::Kind::CutShort});
  Search(Q("k"));
  ASSERT_TRUE(WaitForEnd(Q("搜索结果-加载失败")));
  EXPECT_TRUE(Button()->isEnabled());
  EXPECT_EQ(List()->RowCount(), 10);  // the rows of page 1 stay
}

TEST_F(SearchWindowTest, ASearchThatFindsNothingSaysSo) {
  Search(Q("nothing"));
  ASSERT_TRUE(WaitForEnd(Q("搜索结果-未找到相关专辑")));
  EXPECT_EQ(List()->RowCount(), 0);
  // A complete list says it is complete.
  Search(Q("k"));
  ASSERT_TRUE(WaitForEnd(kLoaded));
}

TEST_F(SearchWindowTest, EscClosesTheResults) {
  Search(Q("k"));
  ASSERT_TRUE(WaitForEnd(kLoaded));
  QPointer<ResultsWindow> results = ResultsWindow::Instance();
  List()->setCurrentItem(List()->topLevelItem(0));
  QTest::keyClick(List(), Qt::Key_Escape);
  EXPECT_TRUE(WaitFor([&] { return results.isNull() || !results->isVisible(); }));
  EXPECT_TRUE(main_->isVisible());
}

TEST_F(SearchWindowTest, AFailedFirstPageLeavesAnEmptyList) {
  Reopen(HostConfig("127.0.0.1:1"));  // nothing listens there
  Search(Q("k"));
  ASSERT_TRUE(WaitForEnd(Q("搜索结果-加载失败")));
  EXPECT_EQ(ResultsWindow::Instance()->toolTip(), Q("无法连接服务器"));
  EXPECT_EQ(List()->RowCount(), 0);
  EXPECT_TRUE(Button()->isEnabled());
}

// A page that came back with an error status or as an HTML page in place of the service's text
// ends the search as failed, never as a complete (or empty) list.
TEST_F(SearchWindowTest, AnErrorStatusOrABusyPageIsAFailedPage) {
  struct Case {
    const char* name;
    std::string keyword;
    std::string failingPage;  // prefix of the faulty page's target; empty: no fault
    Fault fault;
    int rows;     // rows of the pages before it, kept
    QString why;  // the results window's tooltip
  };
  const std::string page = "/search/album/kw/k/page/";
  const std::vector<Case> cases = {
      {"503 on page 2 of 3",
       "k",
       page + "2/",
       {.kind = Fault::Kind::Status, .status = 503},
       10,
       Q("服务器返回 HTTP 503")},
      {"503 on page 1", "k", page + "1/", {.kind = Fault::Kind::Status, .status = 503}, 0, Q("服务器返回 HTTP 503")},
      {"busy page on page 1", "k", page + "1/", {.kind = Fault::Kind::NotJson}, 0, Q("应答不是列表页面")},
      {"busy page on page 3", "k", page + "3/", {.kind = Fault::Kind::NotJson}, 20, Q("应答不是列表页面")},
      {"cut short on page 1", "k", page + "1/", {.kind = Fault::Kind::CutShort}, 0, Q("数据传输中断")},
      // The service refuses a request line this long with 414 and no page at all.
      {"very long keyword", std::string(9000, 'k'), "", {}, 0, Q("服务器返回 HTTP 414")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    service_.ClearFaults();
    if (!c.failingPage.empty()) service_.SetFault(c.failingPage, c.fault);
    Search(QString::fromStdString(c.keyword));
    ASSERT_FALSE(Button()->isEnabled());  // enabled again only after the final caption
    ASSERT_TRUE(WaitForEnd(Q("搜索结果-加载失败")));
    EXPECT_EQ(List()->RowCount(), c.rows);
    EXPECT_EQ(ResultsWindow::Instance()->toolTip(), c.why);
  }
  // The next search that ends well says nothing of the last one's failure.
  service_.ClearFaults();
  Search(Q("k"));
  ASSERT_TRUE(WaitForEnd(kLoaded));
  EXPECT_EQ(ResultsWindow::Instance()->toolTip(), QString());
}

// A page that trickles in ends the search within its bounds, retried once, with the reason.
TEST_F(SearchWindowTest, ATricklingPageEndsTheSearchAsTooSlow) {
  Reopen(HostConfig(service_.Host(),
                    [](ServiceConfig& service) { service.bounds.lowSpeedTime = std::chrono::milliseconds(500); }));
  service_.SetFault("/search/album/kw/k/page/1/",
                    {.kind = Fault::Kind::Trickle, .delay = std::chrono::milliseconds(100)});
  Search(Q("k"));
  ASSERT_TRUE(WaitForEnd(Q("搜索结果-加载失败")));
  EXPECT_EQ(ResultsWindow::Instance()->toolTip(), Q("传输过慢"));
  EXPECT_EQ(RequestsTo(service_, "/search/").size(), 2u);
}

TEST_F(SearchWindowTest, ASearchCutAtThePageCapSaysSo) {
  Catalogue catalogue = Albums(kMaxSearchPages + 1, "k");
  catalogue.albumsPerPage = 1;
  service_.SetCatalogue(catalogue);
  Search(Q("k"));
  ASSERT_TRUE(
      WaitInEventLoop([&] { return Caption() == Q("搜索结果-已加载前1000页") && Button()->isEnabled(); }, 60000));
  EXPECT_EQ(List()->RowCount(), kMaxSearchPages);
  EXPECT_EQ(RequestsTo(service_, "/search/").size(), static_cast<std::size_t>(kMaxSearchPages));
}

TEST_F(SearchWindowTest, ASecondSearchReusesTheWindow) {
  Search(Q("k"));
  ASSERT_TRUE(WaitForEnd(kLoaded));
  QWidget* first = ResultsWindow::Instance();
  service_.SetCatalogue(Albums(3, "k"));
  service_.SetFault("/search/album/kw/k/page/1/", {.kind = Fault::Kind::Slow, .delay = std::chrono::milliseconds(500)});
  Search(Q("k"));
  EXPECT_EQ(List()->RowCount(), 0);                         // emptied at once
  EXPECT_EQ(Caption(), Q("搜索结果-正在加载，第1页内容"));  // not the last search's final caption
  ASSERT_TRUE(WaitFor([] { return List()->RowCount() == 3; }));
  ASSERT_TRUE(WaitForEnd(kLoaded));
  EXPECT_EQ(ResultsWindow::Instance(), first);
  EXPECT_EQ(List()->columnCount(), 6);
}

TEST_F(SearchWindowTest, ClosingTheResultsMidSearchEndsIt) {
  // Page 2 would take far longer than the test: only a cancelled transfer lets the worker end soon.
  service_.SetFault("/search/album/kw/k/page/2/", {.kind = Fault::Kind::Slow, .delay = std::chrono::seconds(60)});
  Search(Q("k"));
  ASSERT_TRUE(WaitFor([] { return List() != nullptr && List()->RowCount() == 10; }));
  ResultsWindow::Instance()->close();
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(Button()->isEnabled());  // usable again at once
  EXPECT_TRUE(WorkerPool::Instance().WaitIdle(std::chrono::seconds(2)));

  service_.SetCatalogue(Albums(2, "z"));
  Search(Q("z"));
  ASSERT_TRUE(WaitForEnd(kLoaded));
  EXPECT_TRUE(WorkerPool::Instance().WaitIdle(std::chrono::seconds(5)));
  QApplication::processEvents();
  EXPECT_EQ(List()->RowCount(), 2);  // nothing of the first search mixed in
  EXPECT_EQ(Cell(0, 0), "Album z 1");
}

// A result opens its album in the details window, once however many searches the results window
// shows.
TEST_F(SearchWindowTest, ActivatingAResultOpensItsDetailsOnce) {
  Search(Q("k"));
  ASSERT_TRUE(WaitForEnd(kLoaded));
  Search(Q("k"));
  ASSERT_TRUE(WaitForEnd(kLoaded));
  List()->setCurrentItem(List()->topLevelItem(1));
  QTest::keyClick(List(), Qt::Key_Return);
  ASSERT_NE(DetailsWindow::Instance(), nullptr);
  EXPECT_EQ(Control<QLabel>(DetailsWindow::Instance(), "name")->text(), Q("Album k 2"));
  EXPECT_EQ(DetailsWindow::Instance()->AlbumGeneration(), 1u);
}

// The settings the main window is made with reach the windows it opens: an album of its results loads
// its track list from the main window's host and saves into its download folder.
TEST_F(SearchWindowTest, TheWindowsItOpensKeepTheMainWindowsSettings) {
  const ScratchFolder scratch("search");
  service_.SetCatalogue({.albums = {NumberedAlbum("4001", 2, "Album k 1")}});
  WindowConfig config = HostConfig(service_.Host());
  config.folders = {scratch.path(), scratch / "music"};
  Reopen(config);
  Search(Q("k"));
  ASSERT_TRUE(WaitForEnd(kLoaded));
  List()->setCurrentItem(List()->topLevelItem(0));
  QTest::keyClick(List(), Qt::Key_Return);
  QPointer<DetailsWindow> details = DetailsWindow::Instance();
  ASSERT_NE(details, nullptr);
  ASSERT_TRUE(WaitFor([&] { return details->ChapterList()->text() == Q("章节列表-已加载完成"); }));
  EXPECT_EQ(details->VideoList()->RowCount(), 2);
  QTest::mouseClick(Control<QPushButton>(details, "按钮1"), Qt::LeftButton);
  QMessageBox* notice = WaitForNotice(20000);
  ASSERT_NE(notice, nullptr);
  EXPECT_EQ(notice->text(), Q("温馨提示，下载完成！"));
  Dismiss(notice);
  EXPECT_EQ(details->SavedFolder(), scratch / "Album k 1");
  EXPECT_TRUE(std::filesystem::exists(scratch / "Album k 1" / "Track 2.m4a"));
}

TEST_F(SearchWindowTest, EnterInTheKeywordBoxSearches) {
  Keyword()->setText(Q("k"));
  QTest::keyClick(Keyword(), Qt::Key_Return);
  ASSERT_TRUE(WaitForEnd(kLoaded));
  EXPECT_EQ(List()->RowCount(), 25);
}

TEST_F(SearchWindowTest, TheProgramEndsWithItsLastWindow) {
  Search(Q("k"));
  ASSERT_TRUE(WaitForEnd(kLoaded));
  // The real event loop: closing the main window leaves it running for the results window, closing
  // that one ends it. A stray loop is ended with 99 after a while.
  bool ranOnAfterMainClosed = false;
  QApplication::setQuitOnLastWindowClosed(true);
  QTimer::singleShot(0, [this, &ranOnAfterMainClosed] {
    main_->close();
    QTimer::singleShot(100, [&ranOnAfterMainClosed] {
      ranOnAfterMainClosed = true;
      ResultsWindow::Instance()->close();
    });
  });
  QTimer::singleShot(10000, [] { QApplication::exit(99); });
  const int result = QApplication::exec();
  QApplication::setQuitOnLastWindowClosed(false);
  EXPECT_TRUE(ranOnAfterMainClosed);
  EXPECT_EQ(result, 0);
}

}  // namespace
}  // namespace orvane
