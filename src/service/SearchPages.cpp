#include "service/SearchPages.h"

#include <algorithm>
#include <optional>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "http/HttpClient.h"
#include "http/Url.h"
#include "platform/CodePage.h"
#include "service/ServiceHosts.h"
#include "text/Gb18030Search.h"
#include "text/TextHelpers.h"

namespace orvane {
namespace {

// A page is cut as UTF-8, where an ASCII marker only ever matches whole characters, and only the
// fields kept are converted to the program's text: the markup never is.

// Markers of the page's HTML as it reads once its escapes are decoded.
constexpr std::string_view kNextLink = "rel='nex";
constexpr std::string_view kAlbumList = R"(<ul class="search-album-lists cl">)";
constexpr std::string_view kEntry = "sound_ids";
constexpr std::string_view kEntryEnd = "</li>";
constexpr std::string_view kWideBlank = "\xE3\x80\x80";  // U+3000

struct Field {
  std::string_view start;
  std::string_view end;
};
constexpr Field kLink = {R"(<a href=")", R"(")"};
constexpr Field kCover = {R"(<img class="search-album-pic" src=')", "' alt"};
constexpr Field kTitle = {"class=\"search-album-tit elli-multi link4\"  >\n", "</a>"};
constexpr Field kPlays = {R"(<i class="iconfont icon-playlight">)", "</i>"};
constexpr Field kTracks = {R"(<i class="iconfont icon-soundslight">)", "</i>"};
constexpr Field kIntro = {R"(<p class="elli c02">)", "</p>"};

// Where the bytes between the first `start` at or after `from` and the `end` that follows it begin
// and end; nullopt when either marker is missing.
struct Span {
  std::size_t begin;
  std::size_t end;
};
std::optional<Span> FindPiece(std::string_view text, std::string_view start, std::string_view end, std::size_t from,
                              bool ignoreCase) {
  const std::size_t begin = FindBytes(text, start, from, ignoreCase);
  if (begin == kNotFound) return std::nullopt;
  const std::size_t finish = FindBytes(text, end, begin + start.size(), ignoreCase);
  if (finish == kNotFound) return std::nullopt;
  return Span{begin + start.size(), finish};
}

// The bytes between the first `start` and the `end` that follows it; empty when either is missing.
std::string_view Between(std::string_view text, std::string_view start, std::string_view end) {
  const std::optional<Span> piece = FindPiece(text, start, end, 0, false);
  return piece ? text.substr(piece->begin, piece->end - piece->begin) : std::string_view();
}

std::string_view TrimSpacesAndWideBlanks(std::string_view piece) {
  while (true) {
    if (piece.starts_with(' ')) {
      piece.remove_prefix(1);
    } else if (piece.starts_with(kWideBlank)) {
      piece.remove_prefix(kWideBlank.size());
    } else if (piece.ends_with(' ')) {
      piece.remove_suffix(1);
    } else if (piece.ends_with(kWideBlank)) {
      piece.remove_suffix(kWideBlank.size());
    } else {
      return piece;
    }
  }
}

// The list's entries: every piece between kEntry and kEntryEnd (either in any letter case) that is
// not empty once its blanks (0x20 and U+3000) are trimmed, trimmed.
std::vector<std::string_view> Entries(std::string_view list) {
  std::vector<std::string_view> entries;
  std::size_t pos = 0;
  while (const std::optional<Span> piece = FindPiece(list, kEntry, kEntryEnd, pos, true)) {
    const std::string_view entry = TrimSpacesAndWideBlanks(list.substr(piece->begin, piece->end - piece->begin));
    if (!entry.empty()) entries.push_back(entry);
    pos = entry.empty() ? piece->begin : piece->end;
  }
  return entries;
}

std::string Cut(std::string_view entry, const Field& field) {
  return UpToZero(codepage::Utf8ToGb18030(Between(entry, field.start, field.end)));
}

// Drops the keyword highlight from a converted field, then blanks and line breaks at both ends;
// line breaks and tabs inside stay as the service wrote them. (Converted first: dropping the
// highlight must not join the bytes around it into a character.)
std::string CleanText(const std::string& text) {
  std::string plain = ReplaceMany(text, {}, {R"(<span class="c09">)", ""}, {"</span>", ""});
  const std::size_t begin = plain.find_first_not_of(" \r\n");
  if (begin == std::string::npos) return {};
  plain.erase(plain.find_last_not_of(" \r\n") + 1);
  plain.erase(0, begin);
  return plain;
}

// Each of "#?%/" would end the segment, start the query or a fragment, or be read as an escape;
// the others are no URL characters, and strict servers refuse them raw.
std::string EncodeKeyword(const std::string& keyword) {
  return url::PercentEncode(codepage::Gb18030ToUtf8(keyword), "#?%/\"<>^`{}|\\");
}

// Copies answer[from, the next backslash or the end) to `out`, which may be written up to as far
// ahead as the answer reaches, and returns where it stopped. Escapes come every few bytes in a
// result page; a call of memchr for each costs more than the copy.
std::size_t CopyToBackslash(std::string_view answer, std::size_t from, char*& out) {
  std::size_t i = from;
#if defined(__SSE2__)
  const __m128i backslash = _mm_set1_epi8('\\');
  for (; i + 16 <= answer.size(); i += 16, out += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(answer.data() + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), bytes);
    const int hit = _mm_movemask_epi8(_mm_cmpeq_epi8(bytes, backslash));
    if (hit != 0) {
      const auto length = static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(hit)));
      out += length;
      return i + length;
    }
  }
#endif
  for (; i < answer.size() && answer[i] != '\\'; ++i) *out++ = answer[i];
  return i;
}

// What the escape "\" + c writes when c is one of JSON's one-letter escapes, else '\0'.
char SimpleEscape(char c) {
  switch (c) {
    case '"': return '"';
    case '\\': return '\\';
    case '/': return '/';
    case 'b': return '\b';
    case 'f': return '\f';
    case 'n': return '\n';
    case 'r': return '\r';
    case 't': return '\t';
    default: return '\0';
  }
}

}  // namespace

std::string SearchPageUrl(const ServiceConfig& service, const std::string& keyword, int page) {
  return "http://" + service.mainHost + "/search/album/kw/" + EncodeKeyword(keyword) + "/page/" + std::to_string(page) +
         "/sc/true.ajax";
}

std::string DecodeSearchAnswer(std::string_view answer) {
  // Written in place: no escape writes more bytes than it takes, so the copy of a run stays behind
  // the bytes it reads.
  std::string utf8(answer.size(), '\0');
  char* out = utf8.data();
  std::size_t i = 0;
  while (i < answer.size()) {
    i = CopyToBackslash(answer, i, out);
    if (i + 1 >= answer.size()) {  // the end, or a backslash that ends the answer (kept)
      if (i < answer.size()) *out++ = '\\';
      break;
    }
    const char escape = answer[i + 1];
    if (const char simple = SimpleEscape(escape); simple != '\0') {
      *out++ = simple;
      i += 2;
      continue;
    }
    const long unit = escape == 'u' ? codepage::ReadHexUnit(answer, i + 2) : -1;
    if (unit < 0) {  // no escape JSON knows: kept as written
      *out++ = '\\';
      ++i;
      continue;
    }
    i += 6;
    char32_t character = static_cast<char32_t>(unit);
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      const long low = i + 1 < answer.size() && answer[i] == '\\' && answer[i + 1] == 'u'
                           ? codepage::ReadHexUnit(answer, i + 2)
                           : -1;
      if (low >= 0xDC00 && low <= 0xDFFF) {
        character = 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) + (static_cast<char32_t>(low) - 0xDC00);
        i += 6;
      } else {
        character = '?';  // an unpaired surrogate
      }
    } else if ((unit >= 0xDC00 && unit <= 0xDFFF) || unit == 0) {
      character = '?';  // an unpaired surrogate, or a zero that would end the text
    }
    out = codepage::WriteUtf8(out, character);
  }
  utf8.resize(static_cast<std::size_t>(out - utf8.data()));
  utf8.resize(std::min(utf8.size(), utf8.find('\0')));
  return utf8;
}

bool IsSearchPage(int status, std::string_view answer) {
  const std::size_t first = answer.find_first_not_of(" \t\r\n");
  return http::IsSuccessStatus(status) && first != std::string_view::npos && answer[first] == '{';
}

SearchPage CutSearchPage(const ServiceConfig& service, std::string_view page) {
  SearchPage result;
  result.hasNext = !Between(page, kNextLink, "'").empty();
  const std::vector<std::string_view> entries = Entries(Between(page, kAlbumList, "</ul>"));
  result.albums.reserve(entries.size());
  const std::string hostPrefix = "http://" + service.mainHost;
  for (const std::string_view entry : entries) {
    AlbumRow row;
    row.link = hostPrefix + Cut(entry, kLink);
    row.cover = Cut(entry, kCover);
    row.title = CleanText(Cut(entry, kTitle));
    row.plays = Cut(entry, kPlays);
    if (row.plays.empty()) row.plays = "0";
    row.tracks = Cut(entry, kTracks);
    row.intro = CleanText(Cut(entry, kIntro));
    result.albums.push_back(std::move(row));
  }
  return result;
}

}  // namespace orvane
