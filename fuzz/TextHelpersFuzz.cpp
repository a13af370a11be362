// The text helpers against plain references: TextBetween, TextBetweenAll (pieces are pieces
// of the text, trimmed, never empty), ReplaceMany, TrimSpaces, Utf8ToGb18030, ReadWholeNumber and
// FormatReal.
//
// Input fields: options byte + text, start marker, end marker, prefix, suffix. Options: bit 0 match
// case, bit 1 keep the start marker, bit 2 keep the end marker, bits 3-4 the length limit, bits 5-7
// the starting boundary.
#include "FuzzSupport.h"
#include "Gb18030Reference.h"
#include "platform/CodePage.h"
#include "text/NumberText.h"
#include "text/TextHelpers.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

using namespace orvane;
using namespace orvane::fuzz;

namespace {

// A blank is an ASCII space or the two-byte full-width blank; the comparison takes the whole
// character at pos, so a trail byte of some other character is never mistaken for one.
bool IsBlankAt(std::string_view text, std::size_t pos) {
  return text[pos] == ' ' || text.substr(pos, CharacterWidth(text, pos)) == "\xA1\xA1";
}

// Without 0x20 and full-width blanks at either end, reading characters from the start.
std::string_view ReferenceTrim(std::string_view piece) {
  // begin stays npos until the first non-blank character, and end moves to the end of each later
  // non-blank one; for "  ab " begin is 2 and end 4, giving "ab".
  std::size_t begin = std::string_view::npos;
  std::size_t end = 0;
  for (std::size_t pos = 0; pos < piece.size(); pos += CharacterWidth(piece, pos)) {
    if (IsBlankAt(piece, pos)) continue;
    if (begin == std::string_view::npos) begin = pos;
    end = pos + CharacterWidth(piece, pos);
  }
  // An empty or all-blank piece gives an empty view.
  return begin == std::string_view::npos ? std::string_view() : piece.substr(begin, end - begin);
}

std::string ReferenceBetween(std::string_view text, std::string_view startMarker, std::string_view endMarker,
                             std::size_t from, bool ignoreCase) {
  // Both markers get the same byte-sequence substitution before any search, so the reference finds
  // exactly the quoted markers the real helper is expected to look for.
  const std::string start = ReferenceReplaceAll(startMarker, "#\xD2\xFD\xBA\xC5", "\"");
  const std::string end = ReferenceReplaceAll(endMarker, "#\xD2\xFD\xBA\xC5", "\"");
  const std::size_t begin = ReferenceFind(text, start, from, ignoreCase);
  if (begin == std::string_view::npos) return {};
  // The end marker is searched only after the whole start marker, so the two never share bytes;
  // either marker missing gives an empty result.
  const std::size_t finish = ReferenceFind(text, end, begin + start.size(), ignoreCase);
  if (finish == std::string_view::npos) return {};
  return std::string(text.substr(begin + start.size(), finish - begin - start.size()));
}

std::vector<std::string> ReferenceBetweenAll(std::string_view text, std::string_view start, std::string_view end,
                                             const BetweenAllOptions& options, std::size_t from) {
  std::vector<std::string> pieces;
  const bool ignoreCase = !options.matchCase;
  std::size_t pos = from;
  while (true) {
    const std::size_t begin = ReferenceFind(text, start, pos, ignoreCase);
    if (begin == std::string_view::npos) break;
    const std::size_t pieceStart = begin + start.size();
    const std::size_t finish = ReferenceFind(text, end, pieceStart, ignoreCase);
    if (finish == std::string_view::npos) break;
    std::string piece = std::string(options.prefix) +
                        std::string(ReferenceTrim(text.substr(pieceStart, finish - pieceStart))) +
                        std::string(options.suffix);
    // A piece that ends up empty is dropped, and the search restarts just after the start marker
    // instead of after the end marker, so a start marker inside the skipped span can still match.
    if (piece.empty()) {
      pos = pieceStart;
      continue;
    }
    if (options.keepStartMarker) piece = std::string(start) + piece;
    if (options.keepEndMarker) piece += end;
    // A limit of 0 means no limit; otherwise the piece, with markers, prefix and suffix counted,
    // is kept only when strictly shorter, so with limit 8 an 8-byte piece is dropped.
    if (options.maxLength == 0 || piece.size() < options.maxLength) pieces.push_back(piece);
    // The next search starts at the end marker itself, so one marker can close one piece and open
    // the next: start "," and end "," over "a,b,c," give "b" and "c".
    pos = finish;
  }
  return pieces;
}

std::string ReferenceReplaceMany(std::string_view text, const ReplaceOptions& options,
                                 std::initializer_list<Replacement> pairs) {
  std::string result(text);
  // startPosition is 1-based and values below 1 mean the start; bytes before it are copied
  // untouched.
  const std::size_t from = options.startPosition < 1 ? 0 : static_cast<std::size_t>(options.startPosition - 1);
  for (const Replacement& pair : pairs) {
    // An empty search text, or a start at or past the end of the current result, leaves this pair
    // without effect; later pairs work on the result of earlier ones.
    if (pair.find.empty() || from >= result.size()) continue;
    std::string next = result.substr(0, from);
    std::size_t pos = from;
    // A negative count replaces every hit and 0 replaces none; pos moves past each hit, so
    // inserted text is never searched again by the same pair.
    for (long long done = 0; options.count < 0 || done < options.count; ++done) {
      const std::size_t hit = ReferenceFind(result, pair.find, pos, !options.matchCase);
      if (hit == std::string_view::npos) break;
      next.append(result, pos, hit - pos).append(pair.replace);
      pos = hit + pair.find.size();
    }
    next.append(result, pos);
    result = std::move(next);
  }
  return result;
}

// ReadWholeNumber by characters: full-width forms read as ASCII, then blanks, sign and digits.
long long ReferenceWholeNumber(std::string_view text) {
  std::string ascii;
  // A byte above 0x7F that forms a one-byte character stops the reading, as does any two-byte
  // character other than the full-width blank and the A3 row.
  for (std::size_t pos = 0; pos < text.size(); pos += CharacterWidth(text, pos)) {
    const auto lead = static_cast<unsigned char>(text[pos]);
    if (lead < 0x80) {
      ascii += text[pos];
    } else if (CharacterWidth(text, pos) == 1) {
      break;
    } else {
      const auto trail = static_cast<unsigned char>(text[pos + 1]);
      if (lead == 0xA1 && trail == 0xA1) {
        ascii += ' ';
      } else if (lead == 0xA3 && trail >= 0xA1 && trail <= 0xFE) {
        // The A3 row maps to ASCII by dropping 0x80 from the trail byte, so A3 B1 reads as '1'.
        ascii += static_cast<char>(trail - 0x80);
      } else {
        break;
      }
    }
  }
  // Leading blanks are skipped; text of blanks only, or with no digits after the sign, reads as 0.
  std::size_t pos = ascii.find_first_not_of(' ');
  if (pos == std::string::npos) return 0;
  const bool negative = ascii[pos] == '-';
  if (ascii[pos] == '-' || ascii[pos] == '+') ++pos;
  // The 128-bit value is capped at LLONG_MAX + 1, so "-9223372036854775808" negates to LLONG_MIN
  // exactly while larger positive values are clamped to LLONG_MAX below.
  __int128 value = 0;
  for (; pos < ascii.size() && ascii[pos] >= '0' && ascii[pos] <= '9'; ++pos) {
    value = value * 10 + (ascii[pos] - '0');
    if (value > static_cast<__int128>(LLONG_MAX) + 1) value = static_cast<__int128>(LLONG_MAX) + 1;
  }
  if (negative) value = -value;
  if (value > LLONG_MAX) return LLONG_MAX;
  return static_cast<long long>(value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string_view> fields = Fields(AsText(data, size), 5);
  const unsigned flags = TakeFlags(fields[0]);
  fields.resize(5);
  const std::string_view text = fields[0];
  const std::string_view start = fields[1];
  const std::string_view end = fields[2];

  std::vector<std::size_t> starts;
  // Only positions where a character starts are candidates, and bits 5-7 pick one of them as the
  // shared starting point.
  const std::vector<bool> boundary = Boundaries(text);
  for (std::size_t pos = 0; pos < boundary.size(); ++pos) {
    if (boundary[pos]) starts.push_back(pos);
  }
  const std::size_t from = starts[(flags >> 5) % starts.size()];
  const bool matchCase = (flags & 1) != 0;

  // TextBetween takes a 1-based start and an ignore-case flag, hence from + 1 and the negated
  // matchCase.
  ORVANE_FUZZ_CHECK(TextBetween(text, start, end, static_cast<long long>(from) + 1, !matchCase) ==
                    ReferenceBetween(text, start, end, from, !matchCase));

  constexpr std::size_t kLimits[] = {0, 1, 8, 64};
  BetweenAllOptions options;
  options.matchCase = matchCase;
  options.maxLength = kLimits[(flags >> 3) & 3];
  options.keepStartMarker = (flags & 2) != 0;
  options.keepEndMarker = (flags & 4) != 0;
  options.prefix = fields[3];
  options.suffix = fields[4];
  options.startPosition = static_cast<long long>(from) + 1;
  std::vector<std::string> pieces;
  const std::size_t count = TextBetweenAll(text, start, end, pieces, options);
  // The returned count must match the pieces written.
  ORVANE_FUZZ_CHECK(count == pieces.size());
  ORVANE_FUZZ_CHECK(pieces == ReferenceBetweenAll(text, start, end, options, from));

  // Without decoration a piece is a trimmed piece of the text.
  TextBetweenAll(text, start, end, pieces, {.matchCase = matchCase});
  for (const std::string& piece : pieces) {
    ORVANE_FUZZ_CHECK(!piece.empty());
    ORVANE_FUZZ_CHECK(text.find(piece) != std::string_view::npos);
    ORVANE_FUZZ_CHECK(ReferenceTrim(piece) == piece);
  }

  // Bits 6-7 give counts -1, 0, 1 or 2, so the unlimited, none and limited cases are all reached.
  const ReplaceOptions replaceOptions{static_cast<long long>(flags >> 6) - 1, static_cast<long long>(from) + 1,
                                      matchCase};
  // Two pairs run in order: start becomes end, then the prefix field becomes the suffix field.
  ORVANE_FUZZ_CHECK(ReplaceMany(text, replaceOptions, {start, end}, {fields[3], fields[4]}) ==
                    ReferenceReplaceMany(text, replaceOptions, {{start, end}, {fields[3], fields[4]}}));

  const std::string trimmed = TrimSpaces(text);
  ORVANE_FUZZ_CHECK(text.find(trimmed) != std::string_view::npos);
  ORVANE_FUZZ_CHECK(trimmed.empty() || (trimmed.front() != ' ' && trimmed.back() != ' '));
  // The length may change only when the text begins or ends with a space.
  ORVANE_FUZZ_CHECK(trimmed.size() == text.size() || text.empty() || text.front() == ' ' || text.back() == ' ');

  const std::string gbk = UpToZero(codepage::Utf8ToGb18030(text));
  ORVANE_FUZZ_CHECK(gbk.find('\0') == std::string::npos);
  // Text with no zero and no byte above 0x7F must convert to itself.
  const bool plainAscii = std::all_of(text.begin(), text.end(), [](char c) { return c > 0; });
  ORVANE_FUZZ_CHECK(!plainAscii || gbk == text);
  // Every character of valid UTF-8 comes back as it was, up to the first zero.
  if (codepage::Utf16ToUtf8(codepage::Utf8ToUtf16(text)) == text) {
    ORVANE_FUZZ_CHECK(codepage::Gb18030ToUtf8(gbk) == text.substr(0, text.find('\0')));
  }

  ORVANE_FUZZ_CHECK(ReadWholeNumber(text) == ReferenceWholeNumber(text));
  // The first eight bytes are read as a double; any finite value must format like "%.13g", so 0.1
  // gives "0.1".
  if (text.size() >= sizeof(double)) {
    double value = 0;
    std::memcpy(&value, text.data(), sizeof value);
    if (std::isfinite(value)) {
      char expected[64];
      std::snprintf(expected, sizeof expected, "%.13g", value);
      ORVANE_FUZZ_CHECK(FormatReal(value) == expected);
    }
  }
  return 0;
}
