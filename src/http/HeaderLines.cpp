/*
 * Reads an HTTP header block without copying: each result is a view into the caller's text, so
 * that text must outlive it. FindHeader splits the block into lines with SplitLines and parses
 * each with ParseHeaderLine, and ParseContentRange reads its numbers through ParseLength.
 */
#include "http/HeaderLines.h"

#include <algorithm>
#include <charconv>

namespace orvane::http {
namespace {

std::string_view TrimSpacesAndTabs(std::string_view text) {
  const std::size_t start = text.find_first_not_of(" \t");
  if (start == std::string_view::npos) return {};
  // start was found, so a last non-blank exists too: " a b\t" gives start 1 and last 3, hence "a
  // b".
  return text.substr(start, text.find_last_not_of(" \t") - start + 1);
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::vector<std::string_view> SplitLines(std::string_view block) {
  std::vector<std::string_view> lines;
  std::size_t from = 0;
  while (from < block.size()) {
    std::size_t end = block.find("\r\n", from);
    if (end == std::string_view::npos) end = block.size();
    lines.push_back(block.substr(from, end - from));
    // When no break is left, end is the size and from passes it, which ends the loop; "a\r\n\r\n"
    // gives "a" and "".
    from = end + 2;
  }
  return lines;
}

std::optional<HeaderField> ParseHeaderLine(std::string_view line) {
  const std::size_t colon = line.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const std::string_view name = TrimSpacesAndTabs(line.substr(0, colon));
  if (name.empty()) return std::nullopt;
  return HeaderField{name, TrimSpacesAndTabs(line.substr(colon + 1))};
}

std::optional<std::string_view> FindHeader(std::string_view block, std::string_view name) {
  for (const std::string_view line : SplitLines(block)) {
    const std::optional<HeaderField> field = ParseHeaderLine(line);
    if (field && EqualsIgnoringCase(field->name, name)) return field->value;
  }
  return std::nullopt;
}

std::optional<unsigned long long> ParseLength(std::string_view value) {
  unsigned long long length = 0;
  const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), length);
  // from_chars reports overflow as an error, and the end check rejects trailing text such as
  // "12a".
  if (value.empty() || error != std::errc() || end != value.data() + value.size() || !IsDigit(value.front())) {
    return std::nullopt;
  }
  return length;
}

std::optional<ContentRange> ParseContentRange(std::string_view value) {
  value = TrimSpacesAndTabs(value);
  if (!StartsWithIgnoringCase(value, "bytes ")) return std::nullopt;
  value.remove_prefix(6);
  const std::size_t dash = value.find('-');
  const std::size_t slash = value.find('/');
  if (dash == std::string_view::npos || slash == std::string_view::npos || slash < dash) return std::nullopt;
  const std::optional<unsigned long long> first = ParseLength(TrimSpacesAndTabs(value.substr(0, dash)));
  // The first dash and slash split the value, so "bytes 0-499/1234" gives 0, 499 and a total of
  // 1234.
  const std::optional<unsigned long long> last = ParseLength(value.substr(dash + 1, slash - dash - 1));
  if (!first || !last || *last < *first) return std::nullopt;
  ContentRange range{*first, *last, std::nullopt};
  if (const std::string_view total = value.substr(slash + 1); total != "*") {
    range.total = ParseLength(total);
    // LAST is a zero-based offset and must stay below TOTAL: "0-9/10" passes and "0-10/10" fails.
    if (!range.total || *last >= *range.total) return std::nullopt;
  }
  return range;
}

std::optional<StatusLine> ParseStatusLine(std::string_view line) {
  if (!line.starts_with("HTTP/")) return std::nullopt;
  const std::size_t blank = line.find(' ');
  // Three characters must follow the first blank to hold the code.
  if (blank == std::string_view::npos || line.size() < blank + 4) return std::nullopt;
  const std::string_view code = line.substr(blank + 1, 3);
  if (!std::all_of(code.begin(), code.end(), IsDigit)) return std::nullopt;
  // The code must end the line or be followed by a space, so "HTTP/1.1 2000" fails.
  if (line.size() > blank + 4 && line[blank + 4] != ' ') return std::nullopt;
  StatusLine status;
  status.code = (code[0] - '0') * 100 + (code[1] - '0') * 10 + (code[2] - '0');
  // In "HTTP/1.1 200 OK" the blank is at 8, so the reason starts at 13 and reads "OK".
  if (line.size() > blank + 5) status.reason = line.substr(blank + 5);
  return status;
}

}  // namespace orvane::http
