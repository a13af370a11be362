// The service's pages cut into rows: every piece a row holds that the page spells out as it is
// (an address, a cover, a count, a track title and id) is a piece of that page; album ids are
// digits and lead back to themselves through the album's address; a search keyword stays one path
// segment that decodes to what was typed.
//
// Input fields: options byte + a result page (GBK), a track-list answer (UTF-8), a track list's
// "html" (GBK), a search keyword (GBK), an album argument. Options: bits 0-1 the answer's status
// (200, 204, 302, 404).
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

  // The answer's escapes decoded: what is left holds no zero, and text without a backslash is only
  // converted.
  const std::string page = DecodeSearchAnswer(fields[0]);
  ORVANE_FUZZ_CHECK(page.find('\0') == std::string::npos);
  ORVANE_FUZZ_CHECK(fields[0].find('\\') != std::string_view::npos || page == Utf8ToGbk(fields[0]));
  const ServiceConfig service = DefaultService();
  const SearchPage results = CutSearchPage(service, page);
  const std::string hostPrefix = "http://" + service.mainHost;
  for (const AlbumRow& row : results.albums) {
    ORVANE_FUZZ_CHECK(row.link.starts_with(hostPrefix) && Contains(page, row.link.substr(hostPrefix.size())));
    ORVANE_FUZZ_CHECK(Contains(page, row.cover) && Contains(page, row.tracks));
    ORVANE_FUZZ_CHECK(row.plays == "0" || (!row.plays.empty() && Contains(page, row.plays)));
  }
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
  ORVANE_FUZZ_CHECK(PercentDecoded(segment) == codepage::GbkToUtf8(keyword));

  const std::optional<std::string> id = AlbumIdFromArgument(fields[4]);
  if (id) {
    ORVANE_FUZZ_CHECK(Digits(*id) && Contains(fields[4], *id));
    ORVANE_FUZZ_CHECK(AlbumIdFromArgument(AlbumAddress(service, *id)) == id);
    ORVANE_FUZZ_CHECK(AlbumIdFromAddress(AlbumAddress(service, *id)) == *id);
    ORVANE_FUZZ_CHECK(url::PrepareAddress(TrackListUrl(service, *id, 2)).has_value());
  }
  return 0;
}
