#include "service/SearchPages.h"

#include "http/HttpClient.h"
#include "http/Url.h"
#include "platform/CodePage.h"
#include "service/ServiceHosts.h"
#include "text/TextHelpers.h"

namespace orvane {
namespace {

// The page's HTML stands escaped in the answer: \" for a quote and \n for a line break, which the
// markers below keep as they are.
constexpr std::string_view kNextLink = "rel='nex";
constexpr std::string_view kAlbumList = R"(<ul class=\"search-album-lists cl\">)";
constexpr std::string_view kEntry = "sound_ids";

struct Field {
  std::string_view start;
  std::string_view end;
};
constexpr Field kLink = {R"(<a href=\")", R"(\")"};
constexpr Field kCover = {R"(<img class=\"search-album-pic\" src=')", "' alt"};
constexpr Field kTitle = {R"(class=\"search-album-tit elli-multi link4\"  >\n)", "</a>"};
constexpr Field kPlays = {R"(<i class=\"iconfont icon-playlight\">)", "</i>"};
constexpr Field kTracks = {R"(<i class=\"iconfont icon-soundslight\">)", "</i>"};
constexpr Field kIntro = {R"(<p class=\"elli c02\">)", "</p>"};

std::string Cut(const std::string& entry, const Field& field) { return TextBetween(entry, field.start, field.end); }

// Drops the keyword highlight and the escaped line breaks, then the outer blanks.
std::string CleanText(const std::string& text) {
  return TrimBlanks(ReplaceMany(text, {}, {R"(<span class=\"c09\">)", ""}, {"</span>", ""}, {R"(\n)", ""}));
}

// Each of "#?%/" would end the segment, start the query or a fragment, or be read as an escape.
std::string EncodeKeyword(const std::string& keyword) { return url::PercentEncode(codepage::GbkToUtf8(keyword), "#?%/"); }

}  // namespace

std::string SearchPageUrl(const ServiceConfig& service, const std::string& keyword, int page) {
  return "http://" + service.mainHost + "/search/album/kw/" + EncodeKeyword(keyword) + "/page/" + std::to_string(page) +
         "/sc/true.ajax";
}

bool IsSearchPage(int status, std::string_view answer) {
  const std::size_t first = answer.find_first_not_of(" \t\r\n");
  return http::IsSuccessStatus(status) && first != std::string_view::npos && answer[first] == '{';
}

SearchPage CutSearchPage(const ServiceConfig& service, const std::string& page) {
  SearchPage result;
  result.hasNext = !TextBetween(page, kNextLink, "'").empty();
  std::vector<std::string> entries;
  TextBetweenAll(TextBetween(page, kAlbumList, "</ul>"), kEntry, "</li>", entries);
  result.albums.reserve(entries.size());
  const std::string hostPrefix = "http://" + service.mainHost;
  for (const std::string& entry : entries) {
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
