#pragma once
// The details window "详情": one album's cover, texts and track list, and the download controls. A
// window keeps its album while it downloads: another album then opens in a window of its own.
#include <QWidget>

#include <filesystem>
#include <stop_token>
#include <string>
#include <vector>

#include "gui/AlbumResult.h"
#include "gui/WindowConfig.h"
#include "service/TrackListPages.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace orvane {

class ReportListView;

class DetailsWindow : public QWidget {
  Q_OBJECT
 public:
  // Shows the album in the window used last that runs no download (brought to the front, with its own
  // config), or in a new one made with `config`; lays it out for its texts and starts loading its
  // track list.
  static void OpenAlbumDetails(const WindowConfig& config, const AlbumResult& album);
  static DetailsWindow* Instance();                // the window that showed an album last; nullptr when none is open
  static std::vector<DetailsWindow*> Instances();  // the open windows, the one used last at the end

  void DisableDownloadControls();
  // The run and its notice are over: the controls are usable and the window may show another album.
  void EnableDownloadControls();
  // The run is over: 停止下载 disabled (the nine controls wait for the final notice); 进度 names
  // the album folder the run saved in, or is empty when it saved nothing.
  void DownloadEnded(const std::filesystem::path& albumFolder);
  // The track list has ended; a whole download needs it complete (every page in).
  void TrackListEnded(bool complete);
  // From the click of a download button until its final notice is closed.
  bool Downloading() const { return downloading_; }
  std::filesystem::path SavedFolder() const { return savedFolder_; }

  // Counts the albums shown in this window; rows of videoList belong to the current one.
  unsigned AlbumGeneration() const { return generation_; }
  // Tracks of the album shown, loaded on from the ones before; the range then ends at the last.
  void AppendTracks(const std::vector<TrackRow>& tracks);
  ReportListView* VideoList() const { return videoList_; }
  QLabel* ChapterList() const { return chapterList_; }
  QLabel* Progress() const { return progress_; }

 protected:
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;  // Esc closes the window unless it downloads

 private:
  explicit DetailsWindow(WindowConfig config);
  ~DetailsWindow() override;
  void Created();
  void ShowAlbum(const AlbumResult& album);
  void LayOut(const AlbumRow& album);
  void FetchCover(const std::string& address);
  void StartWholeDownload();
  void StartDownload();
  void StopDownload();
  // 进度 reads "已保存到" and the folder, with 打开文件夹 beside it; empty: both go.
  void ShowSavedFolder(const std::filesystem::path& albumFolder);
  void OpenSavedFolder();  // in the desktop's file manager (打开文件夹)
  // The nine download controls, in their order: 按钮1, 按钮2, 编辑框1, 编辑框2, 选择框1 to 选择框5.
  void SetDownloadControlsEnabled(bool enabled);
  void StopWorkers();

  const WindowConfig config_;
  QLabel* headImg_;
  QLabel* name_;
  QLabel* details_;
  QLabel* resume_;
  QLabel* chapterList_;
  QPushButton* whole_;
  QPushButton* range_;
  QCheckBox* high_;
  QCheckBox* normal_;
  QCheckBox* m4a_;
  QCheckBox* mp3_;
  QCheckBox* tags_;
  QLabel* from_;
  QLineEdit* first_;
  QLabel* to_;
  QLineEdit* last_;
  ReportListView* videoList_;
  QLabel* progress_;
  QPushButton* openFolder_;
  QPushButton* stopButton_;

  unsigned generation_ = 0;
  AlbumResult album_;  // the album shown: its id and title for its folder's index, its cover for tags
  // The album's tracks of the rows of videoList, in row order: the window reads them here, never from
  // the cells.
  std::vector<TrackRow> tracks_;
  enum class ListState { Loading, Complete, Partial };
  ListState list_ = ListState::Loading;  // of the album's track list
  bool downloading_ = false;
  std::filesystem::path savedFolder_;  // where the last run saved the album; empty: nowhere
  std::stop_source cover_;
  std::stop_source loader_;
  std::stop_source download_;     // the worker: the window closes, the program ends
  std::stop_source downloadRun_;  // its run: 停止下载, or the worker's stop
};

}  // namespace orvane
