/*
 * Turns album arguments and addresses into album ids, and builds album and track-list page
 * addresses from a ServiceConfig's hosts. A track-list answer counts only with a 2xx status and a
 * JSON object holding "html". The answer is converted to GB18030 before parsing, its "html" is cut
 * into rows by fixed markup markers, and "next_page" names the page to ask for next.
 */
#include "service/TrackListPages.h"

#include <algorithm>

#include "http/AsciiCase.h"
#include "http/HttpClient.h"
#include "platform/CodePage.h"
#include "script/JsonDocument.h"
#include "service/ServiceHosts.h"
#include "text/NumberText.h"
#include "text/TextHelpers.h"

namespace orvane {
namespace {

// The markers are matched byte for byte, including the newline after the item's opening tag.
constexpr std::string_view kItemStart = "<li class=\"item-block\">\n";
constexpr std::string_view kItemEnd = "</li>";
constexpr std::string_view kTitleStart = "<h4 class=\"item-tit elli-s\">";
constexpr std::string_view kTitleEnd = "</h4>";
constexpr std::string_view kIdStart = "<a class=\"col col-r btn-player\" href=\"javascript:;\" sound_id=\"";
constexpr std::string_view kIdEnd = "\"";

bool IsAlbumId(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

std::string AlbumIdFromAddress(const std::string& address) {
  std::string_view rest = address;
  if (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);
  const std::size_t slash = rest.rfind('/');
  return std::string(slash == std::string_view::npos ? rest : rest.substr(slash + 1));
}

std::optional<std::string> AlbumIdFromArgument(std::string_view argument) {
  if (IsAlbumId(argument)) return std::string(argument);
  std::string_view rest = argument;
  if (http::StartsWithIgnoringCase(rest, "http://")) {
    // The scheme is matched in any letter case, but the "/album/" path below only in lower case.
    rest.remove_prefix(7);
  } else if (http::StartsWithIgnoringCase(rest, "https://")) {
    rest.remove_prefix(8);
  } else {
    return std::nullopt;
  }
  const std::size_t slash = rest.find('/');
  if (slash == 0 || slash == std::string_view::npos) return std::nullopt;  // no host, or no path
  std::string_view path = rest.substr(slash);
  if (!path.starts_with("/album/")) return std::nullopt;
  path.remove_prefix(7);
  // Only one trailing slash is dropped, so "/album/42//" and "/album/42?x" are refused by the
  // digit check.
  if (path.ends_with('/')) path.remove_suffix(1);
  if (!IsAlbumId(path)) return std::nullopt;
  return std::string(path);
}

std::string AlbumAddress(const ServiceConfig& service, const std::string& albumId) {
  return "http://" + service.mainHost + "/album/" + albumId;
}

std::string TrackListUrl(const ServiceConfig& service, const std::string& albumId, long long page) {
  // The page number goes in as decimal text after the fixed url parameter, which is already
  // percent-encoded.
  return "http://" + service.mobileHost + "/album/more_tracks?url=%2Falbum%2Fmore_tracks&aid=" + albumId +
         "&page=" + std::to_string(page);
}

std::optional<TrackListPage> ReadTrackListPage(int status, std::string_view answer) {
  if (!http::IsSuccessStatus(status)) return std::nullopt;
  JsonDocument document;
  document.Parse(UpToZero(codepage::Utf8ToGb18030(answer)));
  if (document.TypeOf() != JsonType::kObject || !document.HasMember("html")) return std::nullopt;
  return TrackListPage{CutTrackRows(document.GetText("html")), ReadWholeNumber(document.GetText("next_page"))};
}

std::vector<TrackRow> CutTrackRows(const std::string& html) {
  std::vector<std::string> items;
  TextBetweenAll(html, kItemStart, kItemEnd, items);
  std::vector<TrackRow> rows;
  rows.reserve(items.size());
  for (const std::string& item : items) {
    const std::string title = TextBetween(item, kTitleStart, kTitleEnd);
    // Each item gives one row: its title is cut on a character boundary to kMaxTrackTitleBytes,
    // and its id is taken from the player link's sound_id attribute.
    rows.push_back({std::string(CutGb18030(title, kMaxTrackTitleBytes)), TextBetween(item, kIdStart, kIdEnd)});
  }
  return rows;
}

}  // namespace orvane
