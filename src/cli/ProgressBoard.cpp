/*
 * Keeps per-row transfer state for a download and renders it. Running, Received, Ended and Dropped
 * update running_, sizes_ and ended_, and Ended and Print queue lines in pending_. On a live
 * stream nothing shows until Draw or Clear. Draw moves up over the last live block, clears it,
 * then writes the pending lines, one line per running row and the total. Without live_, Print
 * writes each line at once and Draw and Clear do nothing. After the first failed write healthy_ is
 * false and all output stops.
 */
#include "cli/ProgressBoard.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cmath>

#include "cli/TerminalText.h"

namespace orvane::cli {
namespace {

// Unforced redraws happen at most ten times a second.
constexpr auto kDrawInterval = std::chrono::milliseconds(100);

std::size_t TerminalColumns(std::FILE* out) {
  winsize size{};
  // When out is not a terminal the ioctl fails, and then, as with a reported width of zero, 80
  // columns are assumed.
  if (::ioctl(::fileno(out), TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

}  // namespace

ProgressBoard::ProgressBoard(std::FILE* out, bool live, int trackCount)
    : out_(out), live_(live), trackCount_(trackCount) {}

// A restarted row starts again from zero received; a size it announced earlier stays in sizes_.
void ProgressBoard::Running(int row, const std::string& label) { running_[row] = Track{label, 0, std::nullopt}; }

void ProgressBoard::Received(int row, std::uint64_t received, std::optional<std::uint64_t> total) {
  const auto it = running_.find(row);
  // Reports for a row that has ended or been dropped are ignored, so they cannot bring its live
  // line back.
  if (it == running_.end()) return;
  it->second.received = received;
  it->second.total = total;
  // sizes_ keeps a row's size after it ends, so finished tracks still count toward the mean size.
  if (total) sizes_[row] = *total;
}

void ProgressBoard::Ended(int row, const std::string& line) {
  running_.erase(row);
  // Saved, present and failed tracks all count as ended.
  ++ended_;
  Print(line);
}

void ProgressBoard::Print(const std::string& line) {
  pending_ += line;
  if (!live_) {
    // On a live stream the line waits for the next Draw or Clear, which puts it above the live
    // block.
    Write(pending_);
    pending_.clear();
  }
}

void ProgressBoard::Speed(double bytesPerSecond) { speed_ = bytesPerSecond; }

std::string ProgressBoard::LiveLine(int row, const Track& track) const {
  std::string line = "  " + std::to_string(row + 1) + "  " + track.label + "  " + FormatBytes(track.received);
  if (track.total && *track.total > 0) {
    // Clamped at 100 when more arrives than announced; 750 of 1000 bytes shows 75%.
    line += " / " + FormatBytes(*track.total) + "  " +
            std::to_string(std::min<std::uint64_t>(100, track.received * 100 / *track.total)) + "%";
  }
  return line;
}

std::string ProgressBoard::TotalLine() const {
  double done = ended_;
  for (const auto& [row, track] : running_) {
    // Each running track adds the fraction it has; one without a size adds nothing. With 3 ended,
    // one half done and 45 tracks, done is 3.5 and percent is floor(350 / 45) = 7.
    if (track.total && *track.total > 0) done += std::min(1.0, static_cast<double>(track.received) / *track.total);
  }
  // With no tracks the line shows 100% instead of dividing by zero.
  const int percent = trackCount_ > 0 ? static_cast<int>(std::floor(done * 100 / trackCount_)) : 100;
  std::string line = "[" + std::to_string(ended_) + "/" + std::to_string(trackCount_) + "] " + std::to_string(percent) +
                     "%  " + FormatBytes(static_cast<std::uint64_t>(speed_)) + "/s  ";
  // Time left: what the running tracks still lack, and the tracks not begun at the mean size so far.
  std::uint64_t sizeSum = 0;
  for (const auto& [row, size] : sizes_) sizeSum += size;
  // No estimate until a speed is measured and at least one size is known.
  if (speed_ > 0 && !sizes_.empty()) {
    const double meanSize = static_cast<double>(sizeSum) / static_cast<double>(sizes_.size());
    double remaining = 0;
    for (const auto& [row, track] : running_) {
      const double size = track.total ? static_cast<double>(*track.total) : meanSize;
      remaining += std::max(0.0, size - static_cast<double>(track.received));
    }
    const int notBegun = trackCount_ - ended_ - static_cast<int>(running_.size());
    // Clamped at zero when the counts of rows exceed trackCount_. With 45 tracks, 3 ended and 2
    // running, 40 are not begun. At a 5,000,000-byte mean that adds 200,000,000 bytes, which at
    // 1,000,000 bytes/s gives "3:20 left".
    remaining += std::max(0, notBegun) * meanSize;
    line += FormatDuration(std::chrono::seconds(static_cast<long long>(std::ceil(remaining / speed_)))) + " left";
  } else {
    line += "--:-- left";
  }
  return line;
}

void ProgressBoard::Draw(bool force) {
  if (!live_) return;
  const Clock::time_point now = Clock::now();
  // The first Draw always passes, since lastDraw_ is empty.
  if (!force && lastDraw_ && now - *lastDraw_ < kDrawInterval) return;
  lastDraw_ = now;
  // Back to the first live line and everything below it cleared; then the finished lines, then
  // the live ones, each cut to the width so that none wraps and the count of lines holds.
  std::string text;
  if (drawnLines_ > 0) text += "\x1b[" + std::to_string(drawnLines_) + "F\x1b[J";
  text += pending_;
  pending_.clear();
  // The width is read on each draw, so a resized terminal is followed on the next one.
  const std::size_t columns = TerminalColumns(out_) - 1;
  for (const auto& [row, track] : running_) text += FitToWidth(LiveLine(row, track), columns) + "\n";
  text += FitToWidth(TotalLine(), columns) + "\n";
  // Only live lines are counted: the pending lines scroll above and are never moved over again.
  drawnLines_ = static_cast<int>(running_.size()) + 1;
  Write(text);
}

void ProgressBoard::Clear() {
  if (!live_) return;
  std::string text;
  if (drawnLines_ > 0) text += "\x1b[" + std::to_string(drawnLines_) + "F\x1b[J";
  text += pending_;
  pending_.clear();
  // With nothing drawn, the next Draw starts under the finished lines without moving up.
  drawnLines_ = 0;
  Write(text);
}

void ProgressBoard::Write(const std::string& text) {
  if (text.empty() || !healthy_) return;
  healthy_ = std::fwrite(text.data(), 1, text.size(), out_) == text.size() && std::fflush(out_) == 0;
}

}  // namespace orvane::cli
