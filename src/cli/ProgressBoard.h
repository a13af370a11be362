#pragma once
// A download's progress on one stream. On a terminal: the lines of finished tracks scroll up, and
// below them one live line per running track and a total line, redrawn in place. Elsewhere (a pipe,
// a file): only the lines of finished tracks.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <map>
#include <optional>
#include <string>

namespace orvane::cli {

class ProgressBoard {
 public:
  using Clock = std::chrono::steady_clock;

  // `live`: draw the live lines (`out` is a terminal). `trackCount`: tracks of the run.
  ProgressBoard(std::FILE* out, bool live, int trackCount);

  // A track's transfer began (again); `label` names it on its live line.
  void Running(int row, const std::string& label);
  void Received(int row, std::uint64_t received, std::optional<std::uint64_t> total);
  // A track is done with (saved, present or failed): `line` is printed for good, its live line goes.
  void Ended(int row, const std::string& line);
  // `line` printed for good above the live lines (at once when there are none).
  void Print(const std::string& line);
  // A track's transfer ended without a result of its own (a stop, the end of the run): its live
  // line goes, and nothing is printed.
  void Dropped(int row) { running_.erase(row); }
  // The run has `count` tracks more (its track list grew).
  void AddTracks(int count) { trackCount_ += count; }
  // The run's bytes per second, as the download measures it.
  void Speed(double bytesPerSecond);
  // Draws now if the last drawing is older than a tenth of a second, or when `force`.
  void Draw(bool force = false);
  // Removes the live lines, leaving the finished tracks' lines.
  void Clear();

  // The total line as it would be drawn ("[3/45] 27%  1.20 MB/s  0:42 left").
  std::string TotalLine() const;
  // False once `out` could not be written.
  bool Healthy() const { return healthy_; }

 private:
  struct Track {
    std::string label;
    std::uint64_t received = 0;
    std::optional<std::uint64_t> total;
  };
  std::string LiveLine(int row, const Track& track) const;
  void Write(const std::string& text);

  std::FILE* out_;
  bool live_;
  int trackCount_;
  int ended_ = 0;
  std::map<int, Track> running_;        // by row, so lines keep track order
  std::map<int, std::uint64_t> sizes_;  // announced sizes by row, for the time left
  double speed_ = 0;
  std::string pending_;  // finished lines not yet written
  int drawnLines_ = 0;   // live lines on the screen
  std::optional<Clock::time_point> lastDraw_;
  bool healthy_ = true;
};

}  // namespace orvane::cli
