/*
 * Turns the typed first and last track numbers into zero-based rows: with 5 rows, 2 and 4 give
 * rows 1, 2 and 3.
 */
#include "gui/TrackRange.h"

#include "text/NumberText.h"

namespace orvane {

std::vector<int> RangeRows(std::string_view firstText, std::string_view lastText, std::size_t rowCount) {
  const long long first = ReadWholeNumber(firstText);
  const long long last = ReadWholeNumber(lastText);
  std::vector<int> rows;
  if (first < 1 || last < first || last > static_cast<long long>(rowCount)) return rows;
  for (long long n = first; n <= last; ++n) rows.push_back(static_cast<int>(n - 1));
  return rows;
}

}  // namespace orvane
