// The service's pages cut into rows: every piece a row holds that the page spells out as it is
// (an address, a cover, a count, a track title and id) is a piece of that page; album ids are
// digits and lead back to themselves through the album's address; a search keyword stays one path
// segment that decodes to what was typed.
//
// Input fields: options byte + a result page's answer (UTF-8), a track-list answer (UTF-8), a track
// list's "html" (GB18030), a search keyword (GB18030), an album argument. Options: bits 0-1 the answer's
// status (200, 204, 302, 404).
#include "FuzzSupport.h"
#include "http/Url.h"
#include "platform/CodePage.h"
#include "service/SearchPages.h"
#include "service/ServiceHosts.h"
#include "service/TrackListPages.h"
#include "text/TextHelpers.h"

using namespace orvane;
using namespace orvane::fuzz;

namespace {

bool Contains(std::string_view text, std::string_view piece) { return text.find(piece) != std::string_view::npos; }

bool Digits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Every "%XX" decoded; nullopt for a "%" that starts no escape.
std::optional<std::string> PercentDecoded(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    if (i + 2 >= text.size() || HexValue(text[i + 1]) < 0 || HexValue(text[i + 2]) < 0) return std::nullopt;
    out += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
    i += 2;
  }
  return out;
}

// A result page cut as it once was: converted whole to the program's text, then cut with the
// helpers made for that text. Cutting the UTF-8 and converting only the fields must agree.
SearchPage CutConvertedPage(const ServiceConfig& service, std::string_view utf8) {
  const std::string page = UpToZero(codepage::Utf8ToGb18030(utf8));
  const auto cut = [](const std::string& entry, std::string_view start, std::string_view end) {
    return TextBetween(entry, start, end);
  };
  const auto clean = [](const std::string& text) {
    const std::string plain = ReplaceMany(text, {}, {R"(<span class="c09">)", ""}, {"</span>", ""});
    const std::size_t begin = plain.find_first_not_of(" \r\n");
    return begin == std::string::npos ? std::string()
                                      : plain.substr(begin, plain.find_last_not_of(" \r\n") + 1 - begin);
  };
  SearchPage result;
  result.hasNext = !TextBetween(page, "rel='nex", "'").empty();
  std::vector<std::string> entries;
  TextBetweenAll(TextBetween(page, R"(<ul class="search-album-lists cl">)", "</ul>"), "sound_ids", "</li>", entries);
  for (const std::string& entry : entries) {
    AlbumRow row;
    row.link = "http://" + service.mainHost + cut(entry, R"(<a href=")", R"(")");
    row.cover = cut(entry, R"(<img class="search-album-pic" src=')", "' alt");
    row.title = clean(cut(entry, "class=\"search-album-tit elli-multi link4\"  >\n", "</a>"));
    row.plays = cut(entry, R"(<i class="iconfont icon-playlight">)", "</i>");
    if (row.plays.empty()) row.plays = "0";
    row.tracks = cut(entry, R"(<i class="iconfont icon-soundslight">)", "</i>");
    row.intro = clean(cut(entry, R"(<p class="elli c02">)", "</p>"));
    result.albums.push_back(std::move(row));
  }
  return result;
}

bool SameRow(const AlbumRow& a, const AlbumRow& b) {
  return a.title == b.title && a.plays == b.plays && a.tracks == b.tracks && a.intro == b.intro && a.link == b.link &&
         a.cover == b.cover;
}

void CheckTrackRows(const std::vector<TrackRow>& rows, std::string_view html) {
  for (const TrackRow& row : rows) {
    ORVANE_FUZZ_CHECK(Contains(html, row.title) && Contains(html, row.id));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string_view> fields = Fields(AsText(data, size), 5);
  const unsigned flags = TakeFlags(fields[0]);
  fields.resize(5);
  constexpr int kStatuses[] = {200, 204, 302, 404};
  const int status = kStatuses[flags & 3];

  // The answer's escapes decoded: what is left holds no zero, and text without a backslash is kept
  // up to its first zero.
  const std::string page = DecodeSearchAnswer(fields[0]);
  ORVANE_FUZZ_CHECK(page.find('\0') == std::string::npos);
  ORVANE_FUZZ_CHECK(fields[0].find('\\') != std::string_view::npos ||
                    page == fields[0].substr(0, fields[0].find('\0')));
  const ServiceConfig service = DefaultService();
  const SearchPage results = CutSearchPage(service, page);
  const std::string converted = UpToZero(codepage::Utf8ToGb18030(page));
  const std::string hostPrefix = "http://" + service.mainHost;
  for (const AlbumRow& row : results.albums) {
    ORVANE_FUZZ_CHECK(row.link.starts_with(hostPrefix) && Contains(converted, row.link.substr(hostPrefix.size())));
    ORVANE_FUZZ_CHECK(Contains(converted, row.cover) && Contains(converted, row.tracks));
    ORVANE_FUZZ_CHECK(row.plays == "0" || (!row.plays.empty() && Contains(converted, row.plays)));
  }
  const SearchPage reference = CutConvertedPage(service, page);
  ORVANE_FUZZ_CHECK(results.hasNext == reference.hasNext && results.albums.size() == reference.albums.size());
  for (std::size_t i = 0; i < results.albums.size(); ++i)
    ORVANE_FUZZ_CHECK(SameRow(results.albums[i], reference.albums[i]));
  ORVANE_FUZZ_CHECK(!IsSearchPage(status, page) || status == 200 || status == 204);

  const std::optional<TrackListPage> list = ReadTrackListPage(status, fields[1]);
  ORVANE_FUZZ_CHECK(!list || status == 200 || status == 204);
  const std::string html(fields[2]);
  CheckTrackRows(CutTrackRows(html), html);

  // The keyword is the one segment between "/kw/" and "/page/".
  const std::string keyword(fields[3]);
  const std::string url = SearchPageUrl(service, keyword, 1);
  const std::optional<url::Address> address = url::PrepareAddress(url);
  ORVANE_FUZZ_CHECK(address.has_value());
  const std::string prefix = "/search/album/kw/";
  const std::string suffix = "/page/1/sc/true.ajax";
  ORVANE_FUZZ_CHECK(address->path.starts_with(prefix) && address->path.ends_with(suffix));
  const std::string segment = address->path.substr(prefix.size(), address->path.size() - prefix.size() - suffix.size());
  ORVANE_FUZZ_CHECK(segment.find_first_of("/?#") == std::string::npos);
  ORVANE_FUZZ_CHECK(PercentDecoded(segment) == codepage::Gb18030ToUtf8(keyword));

  const std::optional<std::string> id = AlbumIdFromArgument(fields[4]);
  if (id) {
    ORVANE_FUZZ_CHECK(Digits(*id) && Contains(fields[4], *id));
    ORVANE_FUZZ_CHECK(AlbumIdFromArgument(AlbumAddress(service, *id)) == id);
    ORVANE_FUZZ_CHECK(AlbumIdFromAddress(AlbumAddress(service, *id)) == *id);
    ORVANE_FUZZ_CHECK(url::PrepareAddress(TrackListUrl(service, *id, 2)).has_value());
  }
  return 0;
}
