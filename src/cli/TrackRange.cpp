/*
 * Parses a --range argument into spans of 1-based track numbers. It also expands those spans into
 * sorted, distinct 0-based rows once the album's track count is known. ParseTrackRange checks only
 * the form. RowsOfRange, given the count, rejects spans past the last track and ends open spans at
 * it.
 */
#include "cli/TrackRange.h"

#include <algorithm>

namespace orvane::cli {
namespace {

// Up to nine digits: more tracks than that no album has, and the sum stays far from overflow.
std::optional<long long> ReadTrackNumber(std::string_view text) {
  // Nine digits at most: 999,999,999 fits in an int, so the later row conversion keeps its value.
  if (text.empty() || text.size() > 9) return std::nullopt;
  long long value = 0;
  for (const char c : text) {
    // Signs, blanks and any other character reject the piece.
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

std::string Plural(std::size_t count) { return std::to_string(count) + (count == 1 ? " track" : " tracks"); }

}  // namespace

std::optional<TrackRange> ParseTrackRange(std::string_view text, std::string& error) {
  TrackRange range;
  range.text = std::string(text);
  const auto fail = [&](const std::string& why) {
    error = "--range '" + range.text + "': " + why;
    return std::nullopt;
  };
  std::size_t start = 0;
  while (true) {
    const std::size_t comma = text.find(',', start);
    const std::string_view piece =
        text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
    const std::size_t dash = piece.find('-');
    const std::optional<long long> first = ReadTrackNumber(piece.substr(0, dash));
    std::optional<long long> last;
    bool ok = first.has_value();
    // For "5-" the dash is the last character, so last stays nullopt: an open span. For "-5" the
    // empty text before the dash already failed.
    if (ok && dash != std::string_view::npos && dash + 1 < piece.size()) {
      // "2-3-4" fails here, since "3-4" is not all digits.
      last = ReadTrackNumber(piece.substr(dash + 1));
      ok = last.has_value();
    }
    if (!ok) {
      return fail("'" + std::string(piece) +
                  "' is not a track number or span; write 3, 2-7, 5- or a list such as 1-3,7,10-");
    }
    // last == 0 is false when last is nullopt, so an open span passes.
    if (*first == 0 || last == 0) return fail("tracks count from 1");
    // A plain number becomes a one-track span, 7 as 7-7.
    if (dash == std::string_view::npos) last = first;
    if (last && *last < *first) return fail(std::string(piece) + " runs backwards");
    range.spans.push_back({*first, last});
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return range;
}

std::optional<std::vector<int>> RowsOfRange(const std::optional<TrackRange>& range, std::size_t trackCount,
                                            std::string& error) {
  if (trackCount == 0) {
    error = "the album has no tracks";
    return std::nullopt;
  }
  const auto count = static_cast<long long>(trackCount);
  std::vector<int> rows;
  if (!range) {
    for (long long row = 0; row < count; ++row) rows.push_back(static_cast<int>(row));
    return rows;
  }
  for (const TrackSpan& span : range->spans) {
    const long long last = span.last.value_or(count);
    // The check on first catches an open span that begins past the end: "10-" in an 8-track album.
    if (span.first > count || last > count) {
      error = "--range '" + range->text + "' reaches past the album's " + Plural(trackCount);
      return std::nullopt;
    }
    // Overlaps repeat rows: "1-3,2-4" gives 0,1,2,1,2,3, which the sort and unique below reduce to
    // 0,1,2,3.
    for (long long number = span.first; number <= last; ++number) rows.push_back(static_cast<int>(number - 1));
  }
  std::sort(rows.begin(), rows.end());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  return rows;
}

}  // namespace orvane::cli
