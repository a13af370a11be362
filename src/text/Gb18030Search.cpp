#include "text/Gb18030Search.h"

#include <cstring>

#include "platform/CodePage.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace orvane {
namespace {

constexpr unsigned char Byte(char c) { return static_cast<unsigned char>(c); }
constexpr bool IsUpper(unsigned char c) { return c >= 'A' && c <= 'Z'; }
constexpr bool IsLetter(unsigned char c) { return IsUpper(c) || (c >= 'a' && c <= 'z'); }
constexpr unsigned char Lower(unsigned char c) { return IsUpper(c) ? static_cast<unsigned char>(c + 32) : c; }

bool HasLetter(std::string_view marker) {
  for (char c : marker) {
    if (IsLetter(Byte(c))) return true;
  }
  return false;
}

// Tests one byte against a marker byte, letter case folded when `fold` and the marker byte is a
// letter.
struct ByteTest {
  ByteTest(unsigned char c, bool fold) : letter(fold && IsLetter(c)), value(letter ? Lower(c) : c) {}
  bool Matches(unsigned char c) const { return (letter ? static_cast<unsigned char>(c | 0x20) : c) == value; }
  bool letter;
  unsigned char value;
};

// Next offset >= from whose first and last marker bytes match, letter case folded when `fold`;
// kNotFound when none. Checks sixteen positions at a time where SSE2 is there: markers are short
// and searched for many times over short texts, where memmem's set-up costs more than the search.
std::size_t NextCandidate(const char* text, std::size_t size, std::string_view marker, std::size_t from, bool fold) {
  const std::size_t last = marker.size() - 1;
  const ByteTest first(Byte(marker.front()), fold);
  const ByteTest final(Byte(marker.back()), fold);
  std::size_t pos = from;
#if defined(__SSE2__)
  const __m128i firstCase = _mm_set1_epi8(static_cast<char>(first.letter ? 0x20 : 0));
  const __m128i finalCase = _mm_set1_epi8(static_cast<char>(final.letter ? 0x20 : 0));
  const __m128i firstValue = _mm_set1_epi8(static_cast<char>(first.value));
  const __m128i finalValue = _mm_set1_epi8(static_cast<char>(final.value));
  while (pos + last + 16 <= size) {
    const __m128i head = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + pos));
    const __m128i tail = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + pos + last));
    const __m128i hit = _mm_and_si128(_mm_cmpeq_epi8(_mm_or_si128(head, firstCase), firstValue),
                                      _mm_cmpeq_epi8(_mm_or_si128(tail, finalCase), finalValue));
    const int mask = _mm_movemask_epi8(hit);
    if (mask != 0) return pos + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
    pos += 16;
  }
#endif
  for (; pos + last < size; ++pos) {
    if (first.Matches(Byte(text[pos])) && final.Matches(Byte(text[pos + last]))) return pos;
  }
  return kNotFound;
}

}  // namespace

bool EqualFolded(const char* a, const char* b, std::size_t length) {
  // The usual case, the same bytes, at once (an empty text may have no bytes to point at).
  if (length == 0 || std::memcmp(a, b, length) == 0) return true;
  std::size_t i = 0;
  const std::string_view marker(a, length);
  while (i < length) {
    const unsigned char ca = Byte(a[i]);
    if (ca >= 0x80) {
      // A multi-byte character compares exactly, trail bytes included.
      const std::size_t width = codepage::CharacterLength(marker, i);
      if (std::memcmp(a + i, b + i, width) != 0) return false;
      i += width;
      continue;
    }
    if (Lower(ca) != Lower(Byte(b[i]))) return false;
    ++i;
  }
  return true;
}

std::size_t CharacterStartFrom(std::string_view text, std::size_t base, std::size_t pos) {
  std::size_t anchor = pos;
  while (anchor > base) {
    const bool prevAscii = Byte(text[anchor - 1]) < 0x80;
    if (prevAscii && (anchor - 1 == base || Byte(text[anchor - 2]) < 0x80)) break;
    --anchor;
  }
  while (anchor < pos) anchor += codepage::CharacterLength(text, anchor);
  return anchor;
}

bool Gb18030Searcher::IsBoundary(std::size_t pos, std::size_t searchStart) {
  std::size_t base = searchStart;
  if (known_ >= searchStart && known_ <= pos) base = known_;
  const std::size_t q = CharacterStartFrom(text_, base, pos);
  known_ = q;
  return q == pos;
}

std::size_t FindBytes(std::string_view text, std::string_view marker, std::size_t from, bool ignoreCase) {
  const std::size_t size = text.size();
  if (marker.empty() || from > size || size - from < marker.size()) return kNotFound;
  const bool folded = ignoreCase && HasLetter(marker);
  std::size_t pos = from;
  while (pos + marker.size() <= size) {
    const std::size_t candidate = NextCandidate(text.data(), size, marker, pos, folded);
    if (candidate == kNotFound) return kNotFound;
    const bool same = folded ? EqualFolded(marker.data(), text.data() + candidate, marker.size())
                             : std::memcmp(marker.data(), text.data() + candidate, marker.size()) == 0;
    if (same) return candidate;
    pos = candidate + 1;
  }
  return kNotFound;
}

std::size_t Gb18030Searcher::Find(std::string_view marker, std::size_t from, bool ignoreCase) {
  for (std::size_t pos = from;; ++pos) {
    pos = FindBytes(text_, marker, pos, ignoreCase);
    if (pos == kNotFound || IsBoundary(pos, from)) return pos;
  }
}

}  // namespace orvane
