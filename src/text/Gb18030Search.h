#pragma once
// Marker search over the program's text: never matches from inside a multi-byte character.
#include <cstddef>
#include <string_view>

namespace orvane {

inline constexpr std::size_t kNotFound = static_cast<std::size_t>(-1);

// A forward searcher over one text. `from` positions are 0-based byte offsets and must lie on a
// character boundary; the searcher remembers the boundaries it has settled, so a run of searches
// with growing offsets never steps over the same bytes twice.
class Gb18030Searcher {
 public:
  explicit Gb18030Searcher(std::string_view text) : text_(text) {}

  // Offset of the first occurrence of `marker` at or after `from` that starts on a character
  // boundary, or kNotFound. An empty marker is never found. With ignoreCase, A-Z and a-z are one.
  std::size_t Find(std::string_view marker, std::size_t from, bool ignoreCase);

 private:
  bool IsBoundary(std::size_t pos, std::size_t searchStart);

  std::string_view text_;
  std::size_t known_ = 0;  // a settled character boundary
};

// Offset of the first occurrence of `marker` at or after `from` in `text` taken as bytes, or
// kNotFound; for text where every match starts a character (an ASCII marker in UTF-8). An empty
// marker is never found. With ignoreCase, A-Z and a-z are one.
std::size_t FindBytes(std::string_view text, std::string_view marker, std::size_t from, bool ignoreCase);

// The first offset at or after `pos` (<= text.size()) where a character of `text` starts, found by
// stepping from the nearest offset before it known to start one: `base` (which must), or one after
// two ASCII bytes, which no longer character holds (the ASCII bytes of a four-byte sequence, its
// second and fourth, both follow a byte >= 0x81).
std::size_t CharacterStartFrom(std::string_view text, std::size_t base, std::size_t pos);

// Compares a and b of equal length, folding A-Z only in single-byte characters of a.
bool EqualFolded(const char* a, const char* b, std::size_t length);

}  // namespace orvane
