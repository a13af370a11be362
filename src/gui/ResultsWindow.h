#pragma once
// The results window "搜索结果": one list of albums, filled by the search worker. An activated row
// (double click, or Enter on the selected row) opens its album in a details window.
#include <QWidget>

#include "gui/WindowConfig.h"
#include "service/SearchPages.h"

namespace orvane {

class ReportListView;

class ResultsWindow : public QWidget {
  Q_OBJECT
 public:
  // Opens the single instance: creates it with `config` (columns inserted once per creation) or brings
  // it to the front as it is.
  static ResultsWindow* Open(const WindowConfig& config);
  static ResultsWindow* Instance();  // nullptr when closed

  ReportListView* List() const { return list_; }
  void AppendAlbum(const AlbumRow& row);
  AlbumRow Album(int row) const;

 protected:
  void keyPressEvent(QKeyEvent* event) override;  // Esc closes the window

 private:
  explicit ResultsWindow(WindowConfig config);
  void InitResultsList();

  const WindowConfig config_;  // for the details windows it opens
  ReportListView* list_;
};

}  // namespace orvane
