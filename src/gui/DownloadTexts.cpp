/*
 * Turns download states and figures into the GB18030 texts the details window shows. Each Chinese
 * literal is written in UTF-8 and converted on each call, and megabytes are formatted with
 * std::to_chars, so the decimal point does not depend on the locale.
 */
#include "gui/DownloadTexts.h"

#include <algorithm>
#include <charconv>

#include "platform/CodePage.h"

namespace orvane {
namespace {

std::string Text(const char* utf8) { return codepage::Utf8ToGb18030(utf8); }

// Megabytes of 2^20 bytes with one decimal, the same in every locale.
std::string Megabytes(double bytes) {
  char text[32];
  // Example: 13107200 bytes is 12.5 MiB and reads "12.5 MB".
  const auto result = std::to_chars(text, text + sizeof(text), bytes / (1024.0 * 1024.0), std::chars_format::fixed, 1);
  return std::string(text, result.ptr) + " MB";
}

}  // namespace

std::string StatusText(TrackState state) {
  switch (state) {
    case TrackState::Downloading: return Text("正在下载");
    case TrackState::Saved: return Text("已完成");
    case TrackState::SavedUntagged: return Text("已完成（未写标签）");
    case TrackState::Present: return Text("已存在");
    case TrackState::Failed: return Text("下载失败");
    case TrackState::Stopped: return Text("已停止");
    // Dropped rows get an empty status. So does any value outside the enum, which falls through to
    // the empty return below.
    case TrackState::Dropped: break;
  }
  return {};
}

std::string ProgressText(std::uint64_t received, std::optional<std::uint64_t> total) {
  // An unknown or zero total shows bytes received instead of a percentage, which also avoids
  // dividing by zero.
  if (total && *total > 0) {
    // Rounded down: 100% only once every byte is in.
    const std::uint64_t percent =
        received >= *total
            ? 100
            : std::min<std::uint64_t>(
                  99, static_cast<std::uint64_t>(static_cast<double>(received) * 100.0 / static_cast<double>(*total)));
    return Text("正在下载 ") + std::to_string(percent) + "%";
  }
  return Text("正在下载 ") + Megabytes(static_cast<double>(received));
}

std::string RunProgressText(const RunProgress& progress) {
  return Text("已完成 ") + std::to_string(progress.done) + "/" + std::to_string(progress.total) + Text("，") +
         Megabytes(progress.bytesPerSecond) + "/s";
}

Notice FinalNotice(const DownloadOutcome& outcome) {
  switch (outcome.end) {
    case DownloadEnd::Complete: return {Text("温馨提示，下载完成！"), NoticeKind::Information};
    case DownloadEnd::SomeFailed:
      // The count is spliced into the UTF-8 sentence before the whole string is converted.
      return {codepage::Utf8ToGb18030("温馨提示，下载完成，有" + std::to_string(outcome.failedRows.size()) +
                                      "个文件下载失败！"),
              NoticeKind::Warning};
    case DownloadEnd::Paid: return {Text("温馨提示，该专辑内容为付费，不支持下载！"), NoticeKind::Warning};
    // Paths are UTF-8 on this system; messages are GB18030.
    case DownloadEnd::Unwritable:
      return {codepage::Utf8ToGb18030("温馨提示，无法写入文件夹：" + outcome.folder.string() + "！"),
              NoticeKind::Warning};
    case DownloadEnd::NoSpace: return {Text("温馨提示，磁盘空间不足，已停止下载！"), NoticeKind::Warning};
    case DownloadEnd::Stopped: return {Text("温馨提示，下载已停止！"), NoticeKind::Information};
    case DownloadEnd::BadRange: return {Text("温馨提示，下载范围有误，请重新输入！"), NoticeKind::Warning};
  }
  // An enum value outside the cases gives empty text with the Information kind.
  return {};
}

}  // namespace orvane
