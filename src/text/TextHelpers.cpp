/*
 * Searches, trims, cuts and replaces GB18030 text by character rather than by byte, with caller
 * positions counting from 1. TextBetween and TextBetweenAll find a start marker and then the end
 * marker after it, each call sharing one Gb18030Searcher whose offsets only grow. ReplaceMany
 * builds a new string for each pair that has a hit. TextBetweenAll pumps pending messages after
 * each piece.
 */
#include "text/TextHelpers.h"

#include "platform/CodePage.h"
#include "platform/MessagePump.h"
#include "text/Gb18030Search.h"

namespace orvane {
namespace {

constexpr std::string_view kQuoteMarker = "#\xD2\xFD\xBA\xC5";  // "#引号"
constexpr std::string_view kFullWidthBlank = "\xA1\xA1";

// Anything below 1 means the start: 1 and 0 both give offset 0, 5 gives 4.
std::size_t StartOffset(long long position) { return position < 1 ? 0 : static_cast<std::size_t>(position - 1); }

// The marker with each "#引号" read as a double quote; `changed` holds it when it had one. ("#" is
// ASCII and no part of a longer character, so a plain byte search finds exactly the marker's.)
std::string_view ReplaceQuoteMarkers(std::string_view marker, std::string& changed) {
  // Without the marker the caller's view comes back uncopied; with it, the returned view points
  // into `changed`, which must outlive it.
  if (marker.find(kQuoteMarker) == std::string_view::npos) return marker;
  changed = ReplaceMany(marker, {.matchCase = true}, {kQuoteMarker, "\""});
  return changed;
}

// Whether a character of the piece starts at `pos`, looked at near `pos` only.
bool StartsCharacter(std::string_view piece, std::size_t pos) { return CharacterStartFrom(piece, 0, pos) == pos; }

// Trims 0x20 and the full-width blank from both ends, as characters: the end is looked at from the
// end, not reached by stepping through the whole piece.
std::string_view TrimSpacesAndWideBlanks(std::string_view piece) {
  std::size_t begin = 0;
  while (begin < piece.size()) {
    if (piece[begin] == ' ') {
      ++begin;
    } else if (piece.substr(begin, 2) == kFullWidthBlank) {  // one character: 0xA1 is no digit
      begin += 2;
    } else {
      break;
    }
  }
  std::size_t end = piece.size();
  while (end > begin) {
    if (piece[end - 1] == ' ' && StartsCharacter(piece, end - 1)) {
      --end;
    } else if (end - begin >= 2 && piece.substr(end - 2, 2) == kFullWidthBlank && StartsCharacter(piece, end - 2)) {
      end -= 2;
    } else {
      break;
    }
  }
  return end > begin ? piece.substr(begin, end - begin) : std::string_view();
}

void PumpTimes(int times) {
  for (int i = 0; i < times; ++i) PumpPendingMessages();
}

}  // namespace

std::string TextBetween(std::string_view text, std::string_view startMarker, std::string_view endMarker,
                        long long startPosition, bool ignoreCase) {
  std::string startChanged;
  std::string endChanged;
  const std::string_view start = ReplaceQuoteMarkers(startMarker, startChanged);
  const std::string_view end = ReplaceQuoteMarkers(endMarker, endChanged);
  Gb18030Searcher searcher(text);
  const std::size_t begin = searcher.Find(start, StartOffset(startPosition), ignoreCase);
  if (begin == kNotFound) return {};
  const std::size_t pieceStart = begin + start.size();
  // The end marker is looked for only after the whole start marker, so the two never overlap.
  const std::size_t finish = searcher.Find(end, pieceStart, ignoreCase);
  if (finish == kNotFound) return {};
  return std::string(text.substr(pieceStart, finish - pieceStart));
}

std::size_t TextBetweenAll(std::string_view text, std::string_view startMarker, std::string_view endMarker,
                           std::vector<std::string>& pieces, const BetweenAllOptions& options) {
  pieces.clear();
  const bool ignoreCase = !options.matchCase;
  Gb18030Searcher searcher(text);
  std::size_t pos = StartOffset(options.startPosition);
  while (true) {
    const std::size_t begin = searcher.Find(startMarker, pos, ignoreCase);
    if (begin == kNotFound) break;
    const std::size_t pieceStart = begin + startMarker.size();
    const std::size_t finish = searcher.Find(endMarker, pieceStart, ignoreCase);
    if (finish == kNotFound) break;

    const std::string_view middle = TrimSpacesAndWideBlanks(text.substr(pieceStart, finish - pieceStart));
    std::string piece;
    piece.reserve(options.prefix.size() + middle.size() + options.suffix.size());
    piece.append(options.prefix).append(middle).append(options.suffix);
    // Only reached when the trimmed middle and both affixes are empty; the next start marker is
    // then looked for right after this one.
    if (piece.empty()) {
      PumpTimes(3);
      pos = pieceStart;
      continue;
    }
    if (options.keepStartMarker) piece.insert(0, startMarker);
    if (options.keepEndMarker) piece.append(endMarker);
    // A maxLength of 0 keeps every piece; otherwise a piece of maxLength bytes or more is left
    // out, not cut, and the search goes on.
    if (options.maxLength == 0 || piece.size() < options.maxLength) pieces.push_back(std::move(piece));
    PumpTimes(options.maxLength != 0 ? 4 : 3);
    // Resuming at the end marker lets it also start the next piece: with both markers "|",
    // "a|b|c|d" gives b and c.
    pos = finish;
  }
  return pieces.size();
}

std::string ReplaceMany(std::string_view text, const ReplaceOptions& options, Replacement pair1, Replacement pair2,
                        Replacement pair3, Replacement pair4, Replacement pair5) {
  std::string result(text);
  const std::size_t from = StartOffset(options.startPosition);
  for (const Replacement& pair : {pair1, pair2, pair3, pair4, pair5}) {
    // The start offset is the same for every pair but is checked against the result so far; a
    // count of 0 changes nothing.
    if (pair.find.empty() || from >= result.size() || options.count == 0) continue;
    Gb18030Searcher searcher(result);
    std::size_t hit = searcher.Find(pair.find, from, !options.matchCase);
    if (hit == kNotFound) continue;  // nothing to replace: no copy
    std::string next(result, 0, from);
    std::size_t pos = from;
    long long done = 0;
    while (hit != kNotFound) {
      next.append(result, pos, hit - pos).append(pair.replace);
      // Searching resumes after the replaced bytes of the old text, so a replacement holding the
      // found text is not matched again: "a" to "aa" turns "aa" into "aaaa".
      pos = hit + pair.find.size();
      ++done;
      hit = options.count < 0 || done < options.count ? searcher.Find(pair.find, pos, !options.matchCase) : kNotFound;
    }
    next.append(result, pos, std::string::npos);
    result = std::move(next);
  }
  return result;
}

std::string UpToZero(std::string text) {
  const std::size_t zero = text.find('\0');
  if (zero != std::string::npos) text.resize(zero);
  return text;
}

std::string TrimSpaces(std::string_view text) {
  const std::size_t begin = text.find_first_not_of(' ');
  if (begin == std::string_view::npos) return {};
  const std::size_t end = text.find_last_not_of(' ');
  return std::string(text.substr(begin, end - begin + 1));
}

std::string_view CutGb18030(std::string_view text, std::size_t maxBytes) {
  if (text.size() <= maxBytes) return text;
  std::size_t end = 0;
  // Whole characters are added while they fit; with maxBytes 3, widths 1, 2, 2 stop at offset 3.
  while (true) {
    const std::size_t width = codepage::CharacterLength(text, end);
    if (end + width > maxBytes) return text.substr(0, end);
    end += width;
  }
}

}  // namespace orvane
