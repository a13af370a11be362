/*
 * Keeps at most one results window through a guarded pointer: Open creates and shows it, or brings
 * the existing one forward. Each appended album fills six cells of a new row and is pushed onto
 * albums_. Rows and albums are appended and cleared together, so row n is always albums_[n], and
 * activating a row reads its album from there.
 */
#include "gui/ResultsWindow.h"

#include <QKeyEvent>
#include <QPointer>

#include <utility>

#include "gui/DetailsWindow.h"
#include "gui/ReportListView.h"
#include "gui/WindowSetup.h"

namespace orvane {
namespace {
// Qt nulls this pointer when the window is deleted, which WA_DeleteOnClose does on close, so the
// next Open builds a fresh window.
QPointer<ResultsWindow> g_instance;
}

ResultsWindow* ResultsWindow::Open(const WindowConfig& config) {
  if (g_instance.isNull()) {
    g_instance = new ResultsWindow(config);
    g_instance->show();
  } else {
    BringToFront(g_instance);
  }
  return g_instance;
}

ResultsWindow* ResultsWindow::Instance() { return g_instance; }

ResultsWindow::ResultsWindow(WindowConfig config) : config_(std::move(config)) {
  setAttribute(Qt::WA_DeleteOnClose);
  SetUpFixedWindow(this, QStringLiteral("搜索结果"), 648, 420);
  list_ = PlaceControl<ReportListView>(this, QStringLiteral("超级列表框1"), 8, 8, 624, 376);
  InitResultsList();
  connect(list_, &QTreeWidget::itemActivated, this, [this](QTreeWidgetItem* item) {
    const int row = list_->indexOfTopLevelItem(item);
    // Album uses at(), which throws for a row outside albums_; this check skips such a row, or -1,
    // instead.
    if (row >= 0 && static_cast<std::size_t>(row) < albums_.size())
      DetailsWindow::OpenAlbumDetails(config_, Album(row));
  });
}

void ResultsWindow::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    close();
    return;
  }
  QWidget::keyPressEvent(event);
}

void ResultsWindow::InitResultsList() {
  list_->InsertColumn(QStringLiteral("名称"), 150);
  list_->InsertColumn(QStringLiteral("播放"), 80);
  list_->InsertColumn(QStringLiteral("专辑"), 80);
  list_->InsertColumn(QStringLiteral("简介"), 300);
  // Hidden columns of the album's link and cover; the window reads its albums from albums_, not from
  // the cells.
  list_->InsertColumn(QStringLiteral("地址"), 0);
  list_->InsertColumn(QStringLiteral("图片"), 0);
}

void ResultsWindow::AppendAlbum(const AlbumRow& album) {
  const int row = list_->AppendRow();
  list_->SetCell(row, 0, album.title);
  list_->SetCell(row, 1, album.plays);
  list_->SetCell(row, 2, album.tracks);
  list_->SetCell(row, 3, album.intro);
  list_->SetCell(row, 4, album.link);
  list_->SetCell(row, 5, album.cover);
  albums_.push_back(MakeAlbumResult(album));
}

void ResultsWindow::RemoveAllAlbums() {
  list_->RemoveAllRows();
  albums_.clear();
}

}  // namespace orvane
