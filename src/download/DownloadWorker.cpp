#include "download/DownloadWorker.h"

#include <filesystem>
#include <system_error>

#include <unistd.h>

#include "download/AlbumIndex.h"
#include "download/FileNames.h"
#include "http/HttpFetch.h"
#include "platform/CodePage.h"
#include "script/JsonDocument.h"
#include "service/TrackRecords.h"
#include "text/NumberText.h"
#include "text/TextHelpers.h"
#include "web/WebRequest.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;

struct Messages {
  std::string downloading = codepage::Utf8ToGbk("正在下载");
  std::string done = codepage::Utf8ToGbk("已完成");
  std::string failed = codepage::Utf8ToGbk("下载失败");
  std::string badRange = codepage::Utf8ToGbk("温馨提示，下载范围有误，请重新输入！");
  std::string paid = codepage::Utf8ToGbk("温馨提示，该专辑内容为付费，不支持下载！");
  std::string noSpace = codepage::Utf8ToGbk("温馨提示，磁盘空间不足，已停止下载！");
  std::string finished = codepage::Utf8ToGbk("温馨提示，下载完成！");
  std::string Unwritable(const fs::path& folder) const {
    // Paths are UTF-8 on this system; messages are GBK.
    return codepage::Utf8ToGbk("温馨提示，无法写入文件夹：" + folder.string() + "！");
  }
  std::string FinishedWithFailures(int failures) const {
    return codepage::Utf8ToGbk("温馨提示，下载完成，有" + std::to_string(failures) + "个文件下载失败！");
  }
};

const Messages& Text() {
  static const Messages messages;
  return messages;
}

// Creates the album folder when missing; false when it cannot be made, is not a folder or cannot
// take files (a read-only file system, no permission).
bool PrepareFolder(const fs::path& folder) {
  std::error_code error;
  fs::create_directory(folder, error);
  return fs::is_directory(folder, error) && ::access(folder.c_str(), W_OK | X_OK) == 0;
}

enum class Outcome { Saved, Failed, Paid, Unwritable, NoSpace, Stopped };

struct Run {
  DownloadView& view;
  const std::stop_token& stop;
  const DownloadRequest& request;
  JsonDocument document;
  TrackFileNamer names;
  fs::path unwritableFolder;
  // Records and audio of the whole run over kept connections, one per host.
  http::Session session;

  // A track the album's index knows keeps its recorded name. A new one never takes a name that the
  // index gives to another track, nor one of a file the index does not know (the user's own, or one
  // saved while the index was lost): both stay as they are.
  std::string FileName(const AlbumIndex& index, const fs::path& folder, const std::string& trackId) {
    const std::string extension = request.m4a ? ".m4a" : ".mp3";
    if (std::optional<std::string> recorded = index.FileOf(trackId, extension)) {
      names.Reserve(*recorded);
      return *recorded;
    }
    return names.Name(document.GetText(record::kTitle), trackId, extension, [&](const std::string& candidate) {
      std::error_code error;
      return index.Find(candidate) != nullptr || fs::exists(fs::symlink_status(folder / candidate, error));
    });
  }

  // Records the saved file in the album's index. A failure to write the index fails nothing: the
  // file is saved, and a name the index does not know is never given to another track.
  void Remember(AlbumIndex& index, const fs::path& folder, const std::string& name, const std::string& trackId) {
    std::error_code error;
    const std::uintmax_t size = fs::file_size(folder / name, error);
    index.Record(name, {trackId, request.highQuality ? AudioQuality::High : AudioQuality::Normal, error ? 0 : size});
    index.Save(folder);
  }

  // One track: record, folder, audio, file, status.
  Outcome Track(int row, const std::string& trackId) {
    http::Failure failure = http::Failure::None;
    const std::string record = WebRequest(TrackRecordUrl(trackId),
                                          {.stop = stop, .session = &session, .failure = &failure});
    if (stop.stop_requested()) return Outcome::Stopped;
    const bool parsed = failure == http::Failure::None && document.Parse(Utf8ToGbk(record));
    if (!view.SetStatus(row, Text().downloading)) return Outcome::Stopped;
    // Only a record that was read and lacks the address is paid content; an unreadable one is a failure.
    if (!parsed) return Outcome::Failed;
    const std::string audio = document.GetText(record::AudioField(request.highQuality));
    if (audio.empty()) return Outcome::Paid;

    const fs::path folder = AlbumFolder(request.baseFolder, document.GetText(record::kAlbumTitle));
    if (!PrepareFolder(folder)) {
      unwritableFolder = folder;
      return Outcome::Unwritable;
    }
    AlbumIndex index = AlbumIndex::Load(folder);
    const std::string name = FileName(index, folder, trackId);
    // A text page (an error or busy page answered with 200) is no audio file.
    const auto isAudio = [](std::string_view contentType) { return !IsTextType(contentType); };
    switch (FetchToFile(audio, folder / name, {.stop = stop, .session = &session, .acceptType = isAudio})) {
      case SaveResult::Saved:
        Remember(index, folder, name, trackId);
        return Outcome::Saved;
      case SaveResult::Cancelled:
        return Outcome::Stopped;
      case SaveResult::NoSpace:
        return Outcome::NoSpace;
      case SaveResult::WriteFailed:
        if (!PrepareFolder(folder)) {
          unwritableFolder = folder;
          return Outcome::Unwritable;
        }
        return Outcome::Failed;
      case SaveResult::FetchFailed:
        return Outcome::Failed;
    }
    return Outcome::Failed;
  }
};

}  // namespace

void DownloadWorker(DownloadView& view, const DownloadRequest& request, const std::stop_token& stop) {
  if (!view.DisableControls()) return;

  const long long first = ReadWholeNumber(request.firstText);
  const long long last = ReadWholeNumber(request.lastText);
  const auto rowCount = static_cast<long long>(request.trackIds.size());
  if (first < 1 || last < first || last > rowCount) {
    if (view.ShowNotice(Text().badRange, NoticeKind::Warning)) view.EnableControls();
    return;
  }

  Run run{view, stop, request, {}, {}, {}, {}};
  int failures = 0;
  Outcome outcome = Outcome::Saved;
  for (long long n = first; n <= last; ++n) {
    const int row = static_cast<int>(n - 1);
    outcome = run.Track(row, request.trackIds[static_cast<std::size_t>(row)]);
    if (outcome == Outcome::Saved) {
      if (!view.SetStatus(row, Text().done)) return;
    } else if (outcome == Outcome::Failed) {
      ++failures;
      if (!view.SetStatus(row, Text().failed)) return;
    } else if (outcome == Outcome::NoSpace) {
      // Every later track would fail the same way.
      if (!view.SetStatus(row, Text().failed)) return;
      break;
    } else {
      // The run ends here: no row may go on claiming a download that is not running.
      if (outcome != Outcome::Stopped && !view.SetStatus(row, {})) return;
      break;
    }
  }

  bool closed = false;
  switch (outcome) {
    case Outcome::Stopped:
      return;
    case Outcome::Paid:
      closed = view.ShowNotice(Text().paid, NoticeKind::Warning);
      break;
    case Outcome::Unwritable:
      closed = view.ShowNotice(Text().Unwritable(run.unwritableFolder), NoticeKind::Warning);
      break;
    case Outcome::NoSpace:
      closed = view.ShowNotice(Text().noSpace, NoticeKind::Warning);
      break;
    case Outcome::Saved:
    case Outcome::Failed:
      closed = failures == 0 ? view.ShowNotice(Text().finished, NoticeKind::Information)
                                 : view.ShowNotice(Text().FinishedWithFailures(failures), NoticeKind::Warning);
      break;
  }
  if (closed) view.EnableControls();
}

}  // namespace orvane
