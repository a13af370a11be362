#include "search/SearchWorker.h"

#include "http/HttpClient.h"
#include "platform/CodePage.h"
#include "platform/ServiceHosts.h"
#include "text/TextHelpers.h"
#include "web/WebRequest.h"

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

// Only a 2xx answer in the service's JSON-style page format is a result page; an error status or an
// HTML page in its place (a busy notice) means the search failed, not that it found nothing.
bool IsSearchPage(int status, std::string_view answer) {
  const std::size_t first = answer.find_first_not_of(" \t\r\n");
  return http::IsSuccessStatus(status) && first != std::string_view::npos && answer[first] == '{';
}

std::string CutCaption() {
  return codepage::Utf8ToGbk("搜索结果-已加载前") + std::to_string(kMaxSearchPages) + codepage::Utf8ToGbk("页");
}

std::string EncodeKeyword(const std::string& keyword) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : codepage::GbkToUtf8(keyword)) {
    const auto byte = static_cast<unsigned char>(c);
    // Each of these would end the segment, start the query or a fragment, or be read as an escape.
    if (byte <= 0x20 || byte >= 0x7F || c == '#' || c == '?' || c == '%' || c == '/') {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 0x0F];
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

std::string SearchLoadingCaption(int page) {
  return codepage::Utf8ToGbk("搜索结果-正在加载，第") + std::to_string(page) + codepage::Utf8ToGbk("页内容");
}

std::string SearchPageUrl(const std::string& keyword, int page) {
  return "http://" + MainHost() + "/search/album/kw/" + EncodeKeyword(keyword) + "/page/" + std::to_string(page) +
         "/sc/true.ajax";
}

std::vector<AlbumRow> CutAlbumRows(const std::string& page) {
  std::vector<std::string> entries;
  TextBetweenAll(TextBetween(page, kAlbumList, "</ul>"), kEntry, "</li>", entries);
  std::vector<AlbumRow> rows;
  rows.reserve(entries.size());
  const std::string hostPrefix = "http://" + MainHost();
  for (const std::string& entry : entries) {
    AlbumRow row;
    row.link = hostPrefix + Cut(entry, kLink);
    row.cover = Cut(entry, kCover);
    row.title = CleanText(Cut(entry, kTitle));
    row.plays = Cut(entry, kPlays);
    if (row.plays.empty()) row.plays = "0";
    row.tracks = Cut(entry, kTracks);
    row.intro = CleanText(Cut(entry, kIntro));
    rows.push_back(std::move(row));
  }
  return rows;
}

void SearchWorker(SearchView& view, const std::stop_token& stop) {
  std::string keyword;
  if (!view.ReadKeyword(keyword)) return;

  static const std::string finishedCaption = codepage::Utf8ToGbk("搜索结果-已加载完成");
  static const std::string failedCaption = codepage::Utf8ToGbk("搜索结果-加载失败");
  http::Session session;  // every page over the same kept connection
  for (int page = 1;; ++page) {
    int statusCode = 0;
    const std::string answer =
        WebRequest(SearchPageUrl(keyword, page), {.stop = stop, .session = &session, .statusCode = &statusCode});
    if (stop.stop_requested()) return;
    if (!IsSearchPage(statusCode, answer)) {
      // Rows of earlier pages stay; the caption says the list is incomplete.
      if (view.SetCaption(failedCaption)) view.EnableSearchButton();
      return;
    }
    const std::string text = Utf8ToGbk(answer);
    for (const AlbumRow& row : CutAlbumRows(text)) {
      if (!view.AppendRow(row)) return;
    }
    const bool hasNext = !TextBetween(text, kNextLink, "'").empty();
    if (!hasNext || page >= kMaxSearchPages) {
      // At the cap the caption says that the list was cut, not that it is complete.
      if (view.SetCaption(hasNext ? CutCaption() : finishedCaption)) view.EnableSearchButton();
      return;
    }
    if (!view.SetCaption(SearchLoadingCaption(page + 1))) return;
  }
}

}  // namespace orvane
