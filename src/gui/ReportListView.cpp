/*
 * Builds a flat list with a header on top of QTreeWidget, in which each cell holds its text twice:
 * the converted Qt string it shows, and the exact GB18030 bytes under a data role. Cell returns
 * those stored bytes rather than converting the shown text back. Rows are top-level items
 * addressed by index. The setters do nothing for a missing row or an out-of-range column, and Cell
 * returns an empty string for them.
 */
#include "gui/ReportListView.h"

#include <QHeaderView>

#include "gui/QtText.h"

namespace orvane {
namespace {
// The role under which SetCell stores a cell's raw bytes and Cell reads them back.
constexpr int kBytesRole = Qt::UserRole;
}

ReportListView::ReportListView(QWidget* parent) : QTreeWidget(parent) {
  // Starts with no columns; each InsertColumn appends one after the last.
  setColumnCount(0);
  setRootIsDecorated(false);
  setItemsExpandable(false);
  setUniformRowHeights(true);
  setAllColumnsShowFocus(true);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSortingEnabled(false);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  header()->setSectionsMovable(true);
  header()->setStretchLastSection(false);
}

void ReportListView::InsertColumn(const QString& title, int width) {
  const int column = columnCount();
  setColumnCount(column + 1);
  headerItem()->setText(column, title);
  setColumnWidth(column, width);
  // A width of 0 also hides the column, yet SetCell still fills it.
  if (width == 0) setColumnHidden(column, true);
}

int ReportListView::AppendRow() {
  new QTreeWidgetItem(this);  // appended last; the list owns it
  return topLevelItemCount() - 1;
}

void ReportListView::SetCell(int row, int column, const std::string& gbk) {
  QTreeWidgetItem* item = topLevelItem(row);
  if (item == nullptr || column < 0 || column >= columnCount()) return;
  item->setText(column, ToQString(gbk));
  item->setData(column, kBytesRole, QByteArray(gbk.data(), static_cast<qsizetype>(gbk.size())));
}

void ReportListView::SetCellToolTip(int row, int column, const QString& text) {
  QTreeWidgetItem* item = topLevelItem(row);
  if (item != nullptr && column >= 0 && column < columnCount()) item->setToolTip(column, text);
}

QString ReportListView::CellToolTip(int row, int column) const {
  const QTreeWidgetItem* item = topLevelItem(row);
  return item == nullptr ? QString() : item->toolTip(column);
}

std::string ReportListView::Cell(int row, int column) const {
  const QTreeWidgetItem* item = topLevelItem(row);
  if (item == nullptr || column < 0 || column >= columnCount()) return {};
  const QByteArray bytes = item->data(column, kBytesRole).toByteArray();
  return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

int ReportListView::SelectedRow() const {
  const QList<QTreeWidgetItem*> items = selectedItems();
  return items.isEmpty() ? -1 : indexOfTopLevelItem(items.front());
}

void ReportListView::ScrollToRow(int row) {
  if (QTreeWidgetItem* item = topLevelItem(row)) scrollToItem(item);
}

}  // namespace orvane
