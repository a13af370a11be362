/*
 * Reads an album list line by line: a byte order mark is dropped from the start of the first line
 * only, each line is trimmed of ASCII blanks, and what is left is skipped, turned into an album id
 * by AlbumIdFromArgument, or kept as an error under its line number.
 */
#include "library/AlbumList.h"

#include <optional>
#include <string_view>

#include "service/TrackListPages.h"

namespace orvane {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

std::string_view TrimAsciiWhitespace(std::string_view text) {
  constexpr std::string_view kBlanks = " \t\r\f\v";
  const std::size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  // A non-blank character exists here, so find_last_not_of cannot fail: "  ab \r" gives first 2
  // and last 3, hence "ab"; trimming '\r' is what ignores the carriage return of a CRLF line that
  // getline leaves in place.
  return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

}  // namespace

AlbumList ReadAlbumList(std::istream& in) {
  AlbumList list;
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    std::string_view text = line;
    if (number == 1 && text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
    text = TrimAsciiWhitespace(text);
    if (text.empty() || text.front() == '#') continue;
    if (const std::optional<std::string> id = AlbumIdFromArgument(text)) {
      list.albums.push_back({number, *id});
    } else {
      list.errors.push_back({number, std::string(text)});
    }
  }
  return list;
}

}  // namespace orvane
