#pragma once
// The details window's 从/到 boxes as rows of its track list.
#include <cstddef>
#include <string_view>
#include <vector>

namespace orvane {

// The rows from track `first` to track `last` (numbers from 1, as typed: see ReadWholeNumber) of a
// list of `rowCount` rows; empty unless 1 <= first <= last <= rowCount.
std::vector<int> RangeRows(std::string_view firstText, std::string_view lastText, std::size_t rowCount);

}  // namespace orvane
