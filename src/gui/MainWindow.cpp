#include "gui/MainWindow.h"

#include <QCloseEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>

#include <utility>

#include "gui/GuiBridge.h"
#include "gui/Notice.h"
#include "gui/QtText.h"
#include "gui/ReasonText.h"
#include "gui/ReportListView.h"
#include "gui/ResultsWindow.h"
#include "gui/WindowSetup.h"
#include "platform/CodePage.h"
#include "platform/WorkerPool.h"
#include "search/SearchAlbums.h"

namespace orvane {
namespace {

const QString kHelpText = QStringLiteral(
    "请输入专辑、声音、作者进行搜索\r\n\r\n不支持登录及付费内容下载\r\n\r\n本软件不得用于商业用途，仅做学习交流\r\n\r\n"
    "首发论坛：Quillmoor\r\n\r\n\r\n当前版本：v2.0");

std::string SearchLoadingCaption(int page) {
  return codepage::Utf8ToGb18030("搜索结果-正在加载，第") + std::to_string(page) + codepage::Utf8ToGb18030("页内容");
}

std::string SearchEndCaption(const PagesEnd& end, int rows) {
  switch (end.kind) {
    case PagesEnd::Kind::Complete:
      return codepage::Utf8ToGb18030(rows == 0 ? "搜索结果-未找到相关专辑" : "搜索结果-已加载完成");
    case PagesEnd::Kind::Capped:  // says that the list was cut, not that it is complete
      return codepage::Utf8ToGb18030("搜索结果-已加载前" + std::to_string(kMaxSearchPages) + "页");
    case PagesEnd::Kind::Failed:  // rows of earlier pages stay; the list is incomplete
      break;
  }
  return codepage::Utf8ToGb18030("搜索结果-加载失败");
}

// The search worker's view of the results window and the main window's search button.
class WindowSearchView : public SearchView {
 public:
  WindowSearchView(QPointer<QPushButton> button, QPointer<ResultsWindow> results, std::stop_token stop)
      : button_(std::move(button)), results_(std::move(results)), stop_(std::move(stop)) {}

  bool Loading(int page) override {
    return RunOnGui(results_, stop_, [&] {
      results_->setWindowTitle(ToQString(SearchLoadingCaption(page)));
      results_->setToolTip(QString());
    });
  }
  bool PageRead(int /*page*/, const std::vector<AlbumRow>& albums) override {
    if (albums.empty()) return true;
    return RunOnGui(results_, stop_, [&] {
      for (const AlbumRow& album : albums) results_->AppendAlbum(album);
    });
  }
  void Finished(const PagesEnd& end) override {
    if (RunOnGui(results_, stop_, [&] {
          results_->setWindowTitle(ToQString(SearchEndCaption(end, results_->List()->RowCount())));
          // A caption takes no tooltip of its own: the window's tells why the search failed.
          results_->setToolTip(end.kind == PagesEnd::Kind::Failed ? PagesFailureText(end) : QString());
        })) {
      RunOnGui(button_, stop_, [this] { button_->setEnabled(true); });
    }
  }

 private:
  QPointer<QPushButton> button_;
  QPointer<ResultsWindow> results_;
  std::stop_token stop_;
};

// Picks the largest font size, up to 12 pixels, at which every line of the label fits its height.
void FitLines(QLabel* label) {
  const int lines = static_cast<int>(label->text().count(QLatin1Char('\n'))) + 1;
  QFont font = label->font();
  for (int pixels = 12; pixels >= 8; --pixels) {
    font.setPixelSize(pixels);
    if (QFontMetrics(font).lineSpacing() * lines <= label->height()) break;
  }
  label->setFont(font);
}

}  // namespace

MainWindow::MainWindow(WindowConfig config) : config_(std::move(config)) {
  setAttribute(Qt::WA_DeleteOnClose);
  SetUpFixedWindow(this, QStringLiteral("Orvane-专辑下载工具"), 500, 300);
  help_ = PlaceControl<QLabel>(this, QStringLiteral("标签1"), 20, 40, 450, 130, kHelpText);
  help_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  FitLines(help_);
  keyword_ = PlaceControl<QLineEdit>(this, QStringLiteral("编辑框1"), 75, 200, 260, 30);
  search_ = PlaceControl<QPushButton>(this, QStringLiteral("按钮1"), 340, 200, 80, 30, QStringLiteral("搜索"));
  connect(search_, &QPushButton::clicked, this, &MainWindow::StartSearch);
  connect(keyword_, &QLineEdit::returnPressed, this, [this] {
    if (search_->isEnabled()) StartSearch();
  });
}

MainWindow::~MainWindow() { running_.request_stop(); }

void MainWindow::StartSearch() {
  if (keyword_->text().trimmed().isEmpty()) {  // blanks alone find nothing either
    ShowNotice(QStringLiteral("请输入专辑、声音、作者进行查询！"), QStringLiteral("温馨提示："),
               QMessageBox::Information, this);
    return;
  }
  ResultsWindow* results = ResultsWindow::Open(config_);
  running_.request_stop();  // a search of a closed results window may still be winding down
  results->RemoveAllAlbums();
  results->setWindowTitle(ToQString(SearchLoadingCaption(1)));  // not the last search's final caption
  search_->setEnabled(false);
  connect(results, &QObject::destroyed, this, &MainWindow::CancelSearch, Qt::UniqueConnection);
  running_ = WorkerPool::Instance().Start([service = config_.service, keyword = ToGb18030(keyword_->text()),
                                           button = QPointer<QPushButton>(search_),
                                           window = QPointer<ResultsWindow>(results)](std::stop_token stop) {
    WindowSearchView view(button, window, stop);
    SearchAlbums(view, service, keyword, stop);
  });
}

void MainWindow::CancelSearch() {
  running_.request_stop();
  search_->setEnabled(true);
}

void MainWindow::closeEvent(QCloseEvent* event) {
  running_.request_stop();
  QWidget::closeEvent(event);
}

}  // namespace orvane
