#pragma once
// What the details window shows of a download, in GB18030: row statuses, the run's progress line and
// the notice it ends with.
#include <cstdint>
#include <optional>
#include <string>

#include "download/DownloadAlbum.h"

namespace orvane {

// "正在下载", "已完成", "已完成（未写标签）", "已存在", "下载失败", "已停止", or empty.
std::string StatusText(TrackState state);

// "正在下载 37%", or "正在下载 12.5 MB" while the size is unknown.
std::string ProgressText(std::uint64_t received, std::optional<std::uint64_t> total);

// "已完成 12/27，1.8 MB/s".
std::string RunProgressText(const RunProgress& progress);

enum class NoticeKind { Information, Warning };

struct Notice {
  std::string text;
  NoticeKind kind = NoticeKind::Information;
};

Notice FinalNotice(const DownloadOutcome& outcome);

}  // namespace orvane
