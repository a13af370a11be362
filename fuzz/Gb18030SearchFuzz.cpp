// Gb18030Searcher against a plain search by characters: the same hit for every marker, starting
// boundary and letter-case choice, in any order of calls on one searcher.
//
// Input: the text, then up to eight queries, fields apart. A query's first byte holds its options
// (bit 0: ignore case; the other bits pick the starting boundary), the rest is the marker.
#include "FuzzSupport.h"
#include "Gb18030Reference.h"
#include "text/Gb18030Search.h"

using namespace orvane;
using namespace orvane::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::string_view> fields = Fields(AsText(data, size), 9);
  const std::string_view text = fields[0];
  std::vector<std::size_t> starts;
  const std::vector<bool> boundary = Boundaries(text);
  for (std::size_t pos = 0; pos < boundary.size(); ++pos) {
    if (boundary[pos]) starts.push_back(pos);
  }

  Gb18030Searcher searcher(text);
  for (std::size_t i = 1; i < fields.size(); ++i) {
    std::string_view marker = fields[i];
    const unsigned flags = TakeFlags(marker);
    const bool ignoreCase = (flags & 1) != 0;
    const std::size_t from = starts[(flags >> 1) % starts.size()];
    const std::size_t found = searcher.Find(marker, from, ignoreCase);
    const std::size_t expected = ReferenceFind(text, marker, from, ignoreCase);
    ORVANE_FUZZ_CHECK((found == kNotFound ? std::string_view::npos : found) == expected);
  }
  return 0;
}
