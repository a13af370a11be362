// RegexMatcher over GB18030 pattern and subject: every match and capture is the piece of the subject at
// the position it reports, starts and ends on character boundaries, matches come in order without
// overlap, replacing each match by itself gives the subject back, and a search without `global`
// finds the first match of the global one.
//
// Input fields: options byte + pattern, subject, replacement. Options: bit 0 case-sensitive, bit 1
// multiline, bit 2 quote marker.
#include "FuzzSupport.h"
#include "script/RegexMatcher.h"

using namespace orvane;
using namespace orvane::fuzz;

namespace {

struct Span {
  std::size_t start = 0;
  std::size_t size = 0;
};

// The piece at `position` (1-based, 0 when unset): a piece of the subject between boundaries.
std::optional<Span> CheckPiece(std::string_view subject, const std::vector<bool>& boundary, const std::string& text,
                               long long position) {
  if (position == 0) {
    ORVANE_FUZZ_CHECK(text.empty());
    return std::nullopt;
  }
  ORVANE_FUZZ_CHECK(position >= 1);
  const auto start = static_cast<std::size_t>(position - 1);
  ORVANE_FUZZ_CHECK(start + text.size() <= subject.size());
  ORVANE_FUZZ_CHECK(subject.substr(start, text.size()) == text);
  ORVANE_FUZZ_CHECK(boundary[start] && boundary[start + text.size()]);
  return Span{start, text.size()};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string_view> fields = Fields(AsText(data, size), 3);
  const unsigned flags = TakeFlags(fields[0]);
  fields.resize(3);
  const std::string_view pattern = fields[0];
  const std::string_view subject = fields[1];
  const bool caseSensitive = (flags & 1) != 0;
  const bool multiline = (flags & 2) != 0;
  const bool quoteMarker = (flags & 4) != 0;

  RegexMatcher matcher;
  const bool ran = matcher.Search(pattern, subject, caseSensitive, multiline, true, quoteMarker);
  if (!quoteMarker) ORVANE_FUZZ_CHECK(matcher.GetPattern() == pattern);
  if (!ran) {
    long long position = -1;
    ORVANE_FUZZ_CHECK(matcher.MatchCount() == 0 && matcher.SubMatchCount() == 0);
    ORVANE_FUZZ_CHECK(matcher.MatchText(1, &position).empty() && position == 0);
    ORVANE_FUZZ_CHECK(matcher.ReplaceMatches("$&").empty());
    return 0;
  }

  const std::vector<bool> boundary = Boundaries(subject);
  const int count = matcher.MatchCount();
  const int captures = matcher.SubMatchCount();
  ORVANE_FUZZ_CHECK(count >= 0 && (count > 0 || captures == 0));
  std::string withoutMatches;
  std::size_t copied = 0;
  std::optional<Span> previous;
  for (int match = 1; match <= count; ++match) {
    long long position = -1;
    const std::string text = matcher.MatchText(match, &position);
    const std::optional<Span> span = CheckPiece(subject, boundary, text, position);
    ORVANE_FUZZ_CHECK(span.has_value());
    if (previous) {
      ORVANE_FUZZ_CHECK(span->start >= previous->start + previous->size);
      ORVANE_FUZZ_CHECK(span->size > 0 || previous->size > 0 || span->start > previous->start);
    }
    withoutMatches.append(subject.substr(copied, span->start - copied));
    copied = span->start + span->size;
    previous = span;
    for (int group = 1; group <= captures + 1; ++group) {
      long long capturePosition = -1;
      const std::string capture = matcher.SubMatchText(match, group, &capturePosition);
      CheckPiece(subject, boundary, capture, capturePosition);
      if (group == captures + 1) ORVANE_FUZZ_CHECK(capturePosition == 0);
    }
  }
  withoutMatches.append(subject.substr(copied));
  long long position = -1;
  ORVANE_FUZZ_CHECK(matcher.MatchText(count + 1, &position).empty() && position == 0);
  ORVANE_FUZZ_CHECK(matcher.ReplaceMatches("$&") == subject);
  ORVANE_FUZZ_CHECK(matcher.ReplaceMatches() == withoutMatches);
  matcher.ReplaceMatches(fields[2]);

  RegexMatcher first;
  if (first.Search(pattern, subject, caseSensitive, multiline, false, quoteMarker)) {
    ORVANE_FUZZ_CHECK(first.MatchCount() == std::min(count, 1));
    long long firstPosition = -1;
    long long globalPosition = -1;
    ORVANE_FUZZ_CHECK(first.MatchText(1, &firstPosition) == matcher.MatchText(1, &globalPosition));
    ORVANE_FUZZ_CHECK(firstPosition == globalPosition);
  }
  return 0;
}
