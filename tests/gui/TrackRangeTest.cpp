/*
 * Checks that RangeRows maps typed one-based bounds onto zero-based rows of a three-row list, and
 * returns no rows for reversed, out-of-range or unreadable bounds.
 */
#include "gui/TrackRange.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvane {
namespace {

TEST(RangeRowsTest, TypedRangesInsideTheList) {
  const struct {
    std::string first, last;
    std::vector<int> rows;
  } cases[] = {
      {"1", "3", {0, 1, 2}}, {"2", "2", {1}}, {" 2", "3abc", {1, 2}}, {"0", "2", {}},  {"3", "2", {}},
      {"1", "4", {}},        {"x", "2", {}},  {"1", "", {}},          {"-1", "1", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(RangeRows(c.first, c.last, 3), c.rows) << c.first << ".." << c.last;
}

}  // namespace
}  // namespace orvane
