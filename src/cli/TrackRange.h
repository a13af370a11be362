#pragma once
// Which tracks of an album to download: "3", "2-7", "5-" or a comma list of those ("1-3,7,10-").
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::cli {

struct TrackSpan {
  long long first = 1;            // track numbers count from 1
  std::optional<long long> last;  // nullopt: to the album's last track

  bool operator==(const TrackSpan&) const = default;
};

struct TrackRange {
  std::vector<TrackSpan> spans;  // as written
  std::string text;              // as written, for messages

  bool operator==(const TrackRange&) const = default;
};

// nullopt, with `error` saying what is wrong, for anything but the forms above (blanks, signs,
// empty pieces, 0, a span that runs backwards).
std::optional<TrackRange> ParseTrackRange(std::string_view text, std::string& error);

// The rows (track number - 1) a range names in an album of `trackCount` tracks, each once and in
// track order; the whole album without a range. nullopt, with `error`, when the range reaches past
// the album's last track or the album has none.
std::optional<std::vector<int>> RowsOfRange(const std::optional<TrackRange>& range, std::size_t trackCount,
                                            std::string& error);

}  // namespace orvane::cli
