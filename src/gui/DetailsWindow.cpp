#include "gui/DetailsWindow.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFontMetrics>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QUrl>

#include <algorithm>
#include <optional>
#include <utility>

#include "album/LoadTrackList.h"
#include "download/DownloadAlbum.h"
#include "gui/AlbumLayout.h"
#include "gui/CoverImage.h"
#include "gui/DownloadTexts.h"
#include "gui/GuiBridge.h"
#include "gui/Notice.h"
#include "gui/QtText.h"
#include "gui/ReasonText.h"
#include "gui/ReportListView.h"
#include "gui/TrackRange.h"
#include "gui/WindowSetup.h"
#include "http/HttpFetch.h"
#include "library/DownloadFolder.h"
#include "platform/WorkerPool.h"

namespace orvane {
namespace {

// The open windows, the one that showed an album last at the end.
std::vector<QPointer<DetailsWindow>> g_windows;

constexpr int kCoverSize = 140;
constexpr std::size_t kMaxCoverBytes = 16u << 20;

std::string TrackListLoadingCaption(long long page) {
  return codepage::Utf8ToGb18030("章节列表-正在加载，第") + std::to_string(page) + codepage::Utf8ToGb18030("页内容");
}

// The track-list loader's view of the window. The loader of an earlier album is stopped before the
// rows are emptied, and a stopped worker's calls never run, so its rows never mix with the new ones.
class WindowTrackListView : public TrackListView {
 public:
  WindowTrackListView(QPointer<DetailsWindow> window, std::stop_token stop)
      : window_(std::move(window)), stop_(std::move(stop)) {}

  bool Loading(long long page) override {
    return RunOnGui(window_, stop_, [&] {
      window_->ChapterList()->setText(ToQString(TrackListLoadingCaption(page)));
      window_->ChapterList()->setToolTip(QString());
    });
  }
  bool PageRead(long long /*page*/, const std::vector<TrackRow>& tracks) override {
    if (tracks.empty()) return true;
    return RunOnGui(window_, stop_, [&] { window_->AppendTracks(tracks); });
  }
  void Finished(const PagesEnd& end) override {
    const bool failed = end.kind == PagesEnd::Kind::Failed;
    const char* caption = failed ? "章节列表-加载失败" : "章节列表-已加载完成";
    RunOnGui(window_, stop_, [&] {
      window_->ChapterList()->setText(QString::fromUtf8(caption));
      window_->ChapterList()->setToolTip(failed ? PagesFailureText(end) : QString());
      window_->TrackListEnded(end.kind == PagesEnd::Kind::Complete);
    });
  }

 private:
  QPointer<DetailsWindow> window_;
  std::stop_token stop_;
};

// The download's view of the window. Statuses go only into the rows of the album the download was
// started for; after another album is opened the download goes on without writing them. Progress is
// posted and never waited for; only the final notice holds the worker up.
class WindowDownloadView : public DownloadView {
 public:
  WindowDownloadView(QPointer<DetailsWindow> window, unsigned generation, std::stop_token stop)
      : window_(window), generation_(generation), stop_(stop), poster_(window, stop) {}

  void TrackChanged(const TrackUpdate& update) override {
    const bool inFolder = update.state == TrackState::Saved || update.state == TrackState::SavedUntagged ||
                          update.state == TrackState::Present;
    if (inFolder && albumFolder_.empty()) albumFolder_ = update.file.parent_path();
    SetStatus(update.row, StatusText(update.state),
              update.state == TrackState::Failed ? ReasonText(update.reason) : QString());
    if (update.state != TrackState::Downloading) return;
    poster_.Post(kScrollKey, [window = window_, generation = generation_, row = update.row] {
      if (window->AlbumGeneration() == generation) window->VideoList()->ScrollToRow(row);
    });
  }
  void TrackProgressed(const TrackProgress& progress) override {
    SetStatus(progress.row, ProgressText(progress.received, progress.total));
  }
  void RunProgressed(const RunProgress& progress) override {
    poster_.Post(kRunKey, [window = window_, text = ToQString(RunProgressText(progress))] {
      window->Progress()->setText(text);
    });
  }
  void Finished(const DownloadOutcome& outcome) override {
    poster_.Post(kRunKey, [window = window_, folder = albumFolder_] { window->DownloadEnded(folder); });
    const Notice notice = FinalNotice(outcome);
    if (ShowNoticeAndWait(window_, stop_, ToQString(notice.text), QStringLiteral("提示信息"),
                          notice.kind == NoticeKind::Warning ? QMessageBox::Warning : QMessageBox::Information)) {
      RunOnGui(window_, stop_, [this] { window_->EnableDownloadControls(); });
    }
  }

 private:
  // Keys of the posted calls: a row's status under its row number, these two apart.
  static constexpr int kRunKey = -1;
  static constexpr int kScrollKey = -2;

  // A failed row's tooltip says why; any other status clears it.
  void SetStatus(int row, std::string text, QString why = {}) {
    poster_.Post(row, [window = window_, generation = generation_, row, text = std::move(text), why = std::move(why)] {
      if (window->AlbumGeneration() != generation) return;
      window->VideoList()->SetCell(row, 3, text);
      window->VideoList()->SetCellToolTip(row, 3, why);
    });
  }

  QPointer<DetailsWindow> window_;
  unsigned generation_;
  std::stop_token stop_;
  GuiPoster poster_;
  std::filesystem::path albumFolder_;  // of the first track saved or found there
};

QLabel* PlaceLabel(QWidget* window, const QString& name, int left, int top, int width, const QString& text) {
  auto* label = PlaceControl<QLabel>(window, name, left, top, width, 25, text);
  label->setTextFormat(Qt::PlainText);  // album texts come from the network
  return label;
}

// The widest text a status cell shows.
int WidestStatus(const QFontMetrics& metrics) {
  std::vector<std::string> texts = {ProgressText(100, 100), ProgressText(999'900'000, std::nullopt)};
  for (const TrackState state : {TrackState::Downloading, TrackState::Saved, TrackState::SavedUntagged,
                                 TrackState::Present, TrackState::Failed, TrackState::Stopped}) {
    texts.push_back(StatusText(state));
  }
  int widest = 0;
  for (const std::string& text : texts) widest = std::max(widest, metrics.horizontalAdvance(ToQString(text)));
  return widest;
}

}  // namespace

DetailsWindow* DetailsWindow::Instance() {
  const std::vector<DetailsWindow*> windows = Instances();
  return windows.empty() ? nullptr : windows.back();
}

std::vector<DetailsWindow*> DetailsWindow::Instances() {
  std::erase_if(g_windows, [](const QPointer<DetailsWindow>& window) { return window.isNull(); });
  std::vector<DetailsWindow*> windows;
  windows.reserve(g_windows.size());
  for (const QPointer<DetailsWindow>& window : g_windows) windows.push_back(window);
  return windows;
}

void DetailsWindow::OpenAlbumDetails(const WindowConfig& config, const AlbumResult& album) {
  const std::vector<DetailsWindow*> windows = Instances();
  const auto idle = std::find_if(windows.rbegin(), windows.rend(), [](DetailsWindow* w) { return !w->Downloading(); });
  DetailsWindow* window = nullptr;
  if (idle == windows.rend()) {
    window = new DetailsWindow(config);
    window->show();
  } else {
    window = *idle;
    BringToFront(window);
    std::erase(g_windows, window);
  }
  g_windows.emplace_back(window);
  window->ShowAlbum(album);
}

DetailsWindow::DetailsWindow(WindowConfig config) : config_(std::move(config)) {
  setAttribute(Qt::WA_DeleteOnClose);
  SetUpFixedWindow(this, QStringLiteral("详情"), 500, 650);
  headImg_ = PlaceControl<QLabel>(this, QStringLiteral("headImg"), 20, 20, kCoverSize, kCoverSize);
  headImg_->setAlignment(Qt::AlignCenter);
  name_ = PlaceLabel(this, QStringLiteral("name"), 175, 20, 300, QStringLiteral("标签"));
  details_ = PlaceLabel(this, QStringLiteral("details"), 175, 50, 300, QStringLiteral("标签"));
  resume_ = PlaceLabel(this, QStringLiteral("resume"), 20, 170, 460, QStringLiteral("标签"));
  resume_->setWordWrap(true);
  resume_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  chapterList_ = PlaceLabel(this, QStringLiteral("chapterList"), 20, 205, 460, QStringLiteral("章节列表"));
  whole_ = PlaceControl<QPushButton>(this, QStringLiteral("按钮1"), 300, 205, 80, 25, QStringLiteral("全本下载"));
  range_ = PlaceControl<QPushButton>(this, QStringLiteral("按钮2"), 390, 205, 80, 25, QStringLiteral("部分下载"));
  high_ = PlaceControl<QCheckBox>(this, QStringLiteral("选择框1"), 20, 240, 60, 25, QStringLiteral("高音质"));
  normal_ = PlaceControl<QCheckBox>(this, QStringLiteral("选择框2"), 90, 240, 70, 25, QStringLiteral("普通音质"));
  m4a_ = PlaceControl<QCheckBox>(this, QStringLiteral("选择框3"), 170, 240, 50, 25, QStringLiteral(".m4a"));
  mp3_ = PlaceControl<QCheckBox>(this, QStringLiteral("选择框4"), 230, 240, 50, 25, QStringLiteral(".mp3"));
  from_ = PlaceLabel(this, QStringLiteral("标签1"), 290, 240, 15, QStringLiteral("从"));
  first_ = PlaceControl<QLineEdit>(this, QStringLiteral("编辑框1"), 315, 240, 50, 25);
  to_ = PlaceLabel(this, QStringLiteral("标签2"), 375, 240, 15, QStringLiteral("到"));
  last_ = PlaceControl<QLineEdit>(this, QStringLiteral("编辑框2"), 400, 240, 50, 25);
  videoList_ = PlaceControl<ReportListView>(this, QStringLiteral("videoList"), 20, 300, 460, 25);
  progress_ = PlaceLabel(this, QStringLiteral("进度"), 20, 612, 190, QString());
  openFolder_ =
      PlaceControl<QPushButton>(this, QStringLiteral("按钮4"), 215, 612, 80, 25, QStringLiteral("打开文件夹"));
  openFolder_->hide();
  tags_ = PlaceControl<QCheckBox>(this, QStringLiteral("选择框5"), 300, 612, 80, 25, QStringLiteral("写入标签"));
  stopButton_ = PlaceControl<QPushButton>(this, QStringLiteral("按钮3"), 390, 612, 80, 25, QStringLiteral("停止下载"));
  stopButton_->setEnabled(false);

  // Each box of a pair ticks itself and unticks the other, so exactly one stays ticked.
  const auto pair = [](QCheckBox* clicked, QCheckBox* other) {
    connect(clicked, &QCheckBox::clicked, clicked, [clicked, other] {
      clicked->setChecked(true);
      other->setChecked(false);
    });
  };
  pair(high_, normal_);
  pair(normal_, high_);
  pair(m4a_, mp3_);
  pair(mp3_, m4a_);

  connect(whole_, &QPushButton::clicked, this, &DetailsWindow::StartWholeDownload);
  connect(range_, &QPushButton::clicked, this, &DetailsWindow::StartDownload);
  connect(openFolder_, &QPushButton::clicked, this, &DetailsWindow::OpenSavedFolder);
  connect(stopButton_, &QPushButton::clicked, this, &DetailsWindow::StopDownload);
  Created();
}

DetailsWindow::~DetailsWindow() { StopWorkers(); }

void DetailsWindow::Created() {
  // The status column takes what its widest text needs; the title column gives way and elides, so the
  // columns fit beside the scroll bar of a long list.
  const int margins = 2 * (videoList_->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, videoList_) + 1) + 4;
  const int status = WidestStatus(videoList_->fontMetrics()) + margins;
  const int room =
      videoList_->width() - 2 * videoList_->frameWidth() -
      videoList_->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, videoList_->verticalScrollBar());
  videoList_->InsertColumn(QStringLiteral("序号"), 50);
  videoList_->InsertColumn(QStringLiteral("名称"), std::max(60, room - 50 - 60 - status));
  videoList_->InsertColumn(QStringLiteral("编号"), 60);
  videoList_->InsertColumn(QStringLiteral("下载状态"), status);
  high_->setChecked(true);
  normal_->setChecked(false);
  m4a_->setChecked(true);
  mp3_->setChecked(false);
  tags_->setChecked(false);
  first_->setText(QStringLiteral("1"));
}

void DetailsWindow::ShowAlbum(const AlbumResult& album) {
  ++generation_;
  loader_.request_stop();
  videoList_->RemoveAllRows();
  tracks_.clear();
  list_ = ListState::Loading;
  ShowSavedFolder({});  // the last run's folder is another album's
  album_ = album;
  const AlbumRow& row = album.row;
  FetchCover(row.cover);
  name_->setText(ToQString(row.title));
  details_->setText(ToQString(row.plays + codepage::Utf8ToGb18030("次播放 | ") + row.tracks));
  resume_->setText(ToQString(codepage::Utf8ToGb18030("简介：") + row.intro));
  LayOut(row);
  // The last album's caption and count would read as this album's until its first page arrives.
  chapterList_->setText(ToQString(TrackListLoadingCaption(1)));
  last_->setText(QStringLiteral("0"));

  QPointer<DetailsWindow> self(this);
  loader_ = WorkerPool::Instance().Start([self, service = config_.service, albumId = album_.id](std::stop_token stop) {
    WindowTrackListView view(self, stop);
    LoadTrackList(view, service, albumId, stop);
  });
}

void DetailsWindow::AppendTracks(const std::vector<TrackRow>& tracks) {
  for (const TrackRow& track : tracks) {
    const int row = videoList_->AppendRow();
    videoList_->SetCell(row, 0, std::to_string(row + 1));
    videoList_->SetCell(row, 1, track.title);
    videoList_->SetCell(row, 2, track.id);
    tracks_.push_back(track);
  }
  // The default range covers every track loaded so far.
  last_->setText(QString::number(tracks_.size()));
}

void DetailsWindow::LayOut(const AlbumRow& album) {
  const AlbumLayout layout = LayOutAlbum(album.title.size(), album.intro.size());
  name_->setGeometry(175, 20, 300, layout.nameHeight);
  name_->setWordWrap(layout.nameWordWrap);
  name_->setAlignment(layout.nameWordWrap ? Qt::AlignLeft | Qt::AlignTop : Qt::AlignLeft | Qt::AlignVCenter);
  details_->move(details_->x(), layout.detailsTop);
  resume_->setGeometry(20, layout.resumeTop, 460, layout.resumeHeight);
  for (QWidget* control : std::initializer_list<QWidget*>{chapterList_, whole_, range_}) {
    control->move(control->x(), layout.chapterListTop);
  }
  for (QWidget* control : std::initializer_list<QWidget*>{from_, to_, first_, last_, high_, normal_, m4a_, mp3_}) {
    control->move(control->x(), layout.optionsTop);
  }
  videoList_->setGeometry(20, layout.videoListTop, 460, layout.videoListHeight);
}

void DetailsWindow::FetchCover(const std::string& address) {
  cover_.request_stop();
  headImg_->clear();
  if (address.empty()) return;
  QPointer<DetailsWindow> self(this);
  // The fetch is stopped when another album is opened, so a late cover never reaches the picture.
  cover_ = WorkerPool::Instance().Start([self, address](std::stop_token stop) {
    const std::optional<std::string> bytes = FetchBytes(address, {.stop = stop, .maxBytes = kMaxCoverBytes});
    if (!bytes) return;
    const QImage image = CoverImage(*bytes, kCoverSize);
    if (image.isNull()) return;
    RunOnGui(self, stop, [&] { self->headImg_->setPixmap(QPixmap::fromImage(image)); });
  });
}

void DetailsWindow::StartWholeDownload() {
  // A whole album is every track of it: a list still loading or cut short is not.
  if (list_ != ListState::Complete) {
    ShowNotice(list_ == ListState::Loading ? QStringLiteral("温馨提示，章节列表正在加载，请稍候！")
                                           : QStringLiteral("温馨提示，章节列表未完整加载，请重新打开专辑！"),
               QStringLiteral("提示信息"), QMessageBox::Information, this);
    return;
  }
  first_->setText(QStringLiteral("1"));
  last_->setText(QString::number(tracks_.size()));
  StartDownload();
}

void DetailsWindow::StartDownload() {
  // Disabled here already, so a second click cannot start a second download.
  DisableDownloadControls();
  downloading_ = true;
  stopButton_->setEnabled(true);
  ShowSavedFolder({});
  // Every row starts this run blank: a status left by an earlier run would read as this run's.
  for (int row = 0; row < videoList_->RowCount(); ++row) videoList_->SetCell(row, 3, std::string());
  // Read now, in the click: by the time the worker runs another album may fill the list.
  DownloadRequest request;
  request.service = config_.service;
  request.albumId = album_.id;
  request.albumTitle = album_.row.title;
  for (const TrackRow& track : tracks_) request.trackIds.push_back(track.id);
  request.rows = RangeRows(ToGb18030(first_->text()), ToGb18030(last_->text()), request.trackIds.size());
  request.quality = high_->isChecked() ? AudioQuality::High : AudioQuality::Normal;
  request.extension = m4a_->isChecked() ? FileExtension::M4a : FileExtension::Mp3;
  request.baseFolder = ProgramDownloadFolder(config_.folders.program, config_.folders.music);
  request.writeTags = tags_->isChecked();
  if (request.writeTags) request.coverAddress = album_.row.cover;
  request.parallel = config_.tuning.parallel;
  request.retry = config_.tuning.retry;

  downloadRun_ = std::stop_source();
  QPointer<DetailsWindow> self(this);
  download_ = WorkerPool::Instance().Start(
      [self, generation = generation_, request = std::move(request), run = downloadRun_](std::stop_token stop) mutable {
        // Closing the window or ending the program stops the run as 停止下载 does; the view, on
        // the worker's own stop, then stays quiet.
        std::stop_callback forward(stop, [&run] { run.request_stop(); });
        WindowDownloadView view(self, generation, stop);
        DownloadAlbum(request, view, run.get_token());
      });
}

void DetailsWindow::StopDownload() {
  stopButton_->setEnabled(false);
  downloadRun_.request_stop();
}

void DetailsWindow::DownloadEnded(const std::filesystem::path& albumFolder) {
  stopButton_->setEnabled(false);
  ShowSavedFolder(albumFolder);
}

void DetailsWindow::ShowSavedFolder(const std::filesystem::path& albumFolder) {
  savedFolder_ = albumFolder;
  openFolder_->setVisible(!albumFolder.empty());
  if (albumFolder.empty()) {
    progress_->clear();
    progress_->setToolTip(QString());
    return;
  }
  // The start tells which folder (beside the program, the music folder) and the end which album, so
  // a long path loses its middle; the home folder reads "~". The tooltip holds the path whole.
  const QString folder = QFile::decodeName(albumFolder.c_str());
  QString shown = folder;
  const QString home = QDir::homePath();
  if (home != QDir::rootPath() && folder.startsWith(home + QLatin1Char('/'))) {
    shown = QLatin1Char('~') + folder.mid(home.size());
  }
  const QString prefix = QStringLiteral("已保存到 ");
  const QFontMetrics metrics = progress_->fontMetrics();
  progress_->setText(
      prefix + metrics.elidedText(shown, Qt::ElideMiddle, progress_->width() - metrics.horizontalAdvance(prefix)));
  progress_->setToolTip(folder);
}

void DetailsWindow::OpenSavedFolder() {
  // Moved or deleted since, or no file manager to hand it to: say so rather than do nothing.
  std::error_code error;
  if (std::filesystem::is_directory(savedFolder_, error) &&
      QDesktopServices::openUrl(QUrl::fromLocalFile(QFile::decodeName(savedFolder_.c_str())))) {
    return;
  }
  ShowNotice(
      QStringLiteral("温馨提示，无法打开文件夹：") + QFile::decodeName(savedFolder_.c_str()) + QStringLiteral("！"),
      QStringLiteral("提示信息"), QMessageBox::Warning, this);
}

void DetailsWindow::TrackListEnded(bool complete) { list_ = complete ? ListState::Complete : ListState::Partial; }

void DetailsWindow::DisableDownloadControls() { SetDownloadControlsEnabled(false); }

void DetailsWindow::EnableDownloadControls() {
  downloading_ = false;
  SetDownloadControlsEnabled(true);
}

void DetailsWindow::SetDownloadControlsEnabled(bool enabled) {
  for (QWidget* control :
       std::initializer_list<QWidget*>{whole_, range_, first_, last_, high_, normal_, m4a_, mp3_, tags_}) {
    control->setEnabled(enabled);
  }
}

void DetailsWindow::StopWorkers() {
  cover_.request_stop();
  loader_.request_stop();
  download_.request_stop();
}

void DetailsWindow::closeEvent(QCloseEvent* event) {
  StopWorkers();
  QWidget::closeEvent(event);
}

void DetailsWindow::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape && !downloading_) {
    close();
    return;
  }
  QWidget::keyPressEvent(event);
}

}  // namespace orvane
