#pragma once
// The results window "搜索结果": one list of albums, filled by the search worker. An activated row
// (double click, or Enter on the selected row) opens its album in a details window.
#include <QWidget>

#include <vector>

#include "gui/AlbumResult.h"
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
  void AppendAlbum(const AlbumRow& album);
  void RemoveAllAlbums();
  const AlbumResult& Album(int row) const { return albums_.at(static_cast<std::size_t>(row)); }

 protected:
  void keyPressEvent(QKeyEvent* event) override;  // Esc closes the window

 private:
  explicit ResultsWindow(WindowConfig config);
  void InitResultsList();

  const WindowConfig config_;  // for the details windows it opens
  ReportListView* list_;
  // The albums of the list's rows, in row order: the window reads them here, never from the cells.
  std::vector<AlbumResult> albums_;
};

}  // namespace orvane
