// What the details window shows of a download.
#include "gui/DownloadTexts.h"

#include <gtest/gtest.h>

#include "platform/CodePage.h"

namespace orvane {
namespace {

TEST(DownloadTextsTest, StatusesProgressAndNotices) {
  // The expected texts are written here in UTF-8 and compared after conversion to GB18030, the
  // encoding the functions' results are checked in.
  const auto gbk = [](const char* utf8) { return codepage::Utf8ToGb18030(utf8); };
  EXPECT_EQ(StatusText(TrackState::Downloading), gbk("正在下载"));
  EXPECT_EQ(StatusText(TrackState::Saved), gbk("已完成"));
  EXPECT_EQ(StatusText(TrackState::SavedUntagged), gbk("已完成（未写标签）"));
  EXPECT_EQ(StatusText(TrackState::Present), gbk("已存在"));
  EXPECT_EQ(StatusText(TrackState::Failed), gbk("下载失败"));
  EXPECT_EQ(StatusText(TrackState::Stopped), gbk("已停止"));
  EXPECT_EQ(StatusText(TrackState::Dropped), "");

  // Percentages are cut, not rounded: 999 of 1000 shows 99%, and (2^40 - 1) of 2^40 also shows
  // 99%. With no total, or a total of 0, the received bytes show as MB with one decimal: 13107200
  // / 1048576 = 12.5.
  const struct {
    std::uint64_t received;
    std::optional<std::uint64_t> total;
    const char* text;
  } progress[] = {
      {0, 100, "正在下载 0%"},
      {37, 100, "正在下载 37%"},
      {999, 1000, "正在下载 99%"},
      {1000, 1000, "正在下载 100%"},
      {(1ull << 40) - 1, 1ull << 40, "正在下载 99%"},
      {13107200, std::nullopt, "正在下载 12.5 MB"},
      {0, std::nullopt, "正在下载 0.0 MB"},
      {5, 0, "正在下载 0.0 MB"},
  };
  for (const auto& c : progress) EXPECT_EQ(ProgressText(c.received, c.total), gbk(c.text)) << c.text;
  // The fourth field is bytes per second: 1.8 * 1048576 shows as 1.8 MB/s, next to 12 done of 27.
  EXPECT_EQ(RunProgressText({12, 27, 0, 1.8 * 1048576}), gbk("已完成 12/27，1.8 MB/s"));
  EXPECT_EQ(RunProgressText({0, 3, 0, 0}), gbk("已完成 0/3，0.0 MB/s"));

  const struct {
    DownloadEnd end;
    const char* text;
    NoticeKind kind;
  } notices[] = {
      {DownloadEnd::Complete, "温馨提示，下载完成！", NoticeKind::Information},
      {DownloadEnd::SomeFailed, "温馨提示，下载完成，有2个文件下载失败！", NoticeKind::Warning},
      {DownloadEnd::Paid, "温馨提示，该专辑内容为付费，不支持下载！", NoticeKind::Warning},
      {DownloadEnd::Unwritable, "温馨提示，无法写入文件夹：/x/专辑！", NoticeKind::Warning},
      {DownloadEnd::NoSpace, "温馨提示，磁盘空间不足，已停止下载！", NoticeKind::Warning},
      {DownloadEnd::Stopped, "温馨提示，下载已停止！", NoticeKind::Information},
      {DownloadEnd::BadRange, "温馨提示，下载范围有误，请重新输入！", NoticeKind::Warning},
  };
  for (const auto& c : notices) {
    // Every outcome carries two failed rows and a folder. Only SomeFailed puts the count (2) into
    // its text, and only Unwritable names the folder; the other ends leave both out.
    DownloadOutcome outcome;
    outcome.end = c.end;
    outcome.failedRows = {1, 4};
    outcome.folder = "/x/专辑";
    const Notice notice = FinalNotice(outcome);
    EXPECT_EQ(notice.text, gbk(c.text)) << c.text;
    EXPECT_EQ(notice.kind, c.kind) << c.text;
  }
}

}  // namespace
}  // namespace orvane
