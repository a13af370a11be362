#include "service/SearchPages.h"

#include <algorithm>

#include "http/HttpClient.h"
#include "http/Url.h"
#include "platform/CodePage.h"
#include "service/ServiceHosts.h"
#include "text/TextHelpers.h"

namespace orvane {
namespace {

// Markers of the page's HTML as it reads once its escapes are decoded.
constexpr std::string_view kNextLink = "rel='nex";
constexpr std::string_view kAlbumList = R"(<ul class="search-album-lists cl">)";
constexpr std::string_view kEntry = "sound_ids";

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

std::string Cut(const std::string& entry, const Field& field) { return TextBetween(entry, field.start, field.end); }

// Drops the keyword highlight, then blanks and line breaks at both ends; line breaks and tabs
// inside stay as the service wrote them.
std::string CleanText(const std::string& text) {
  const std::string plain = ReplaceMany(text, {}, {R"(<span class="c09">)", ""}, {"</span>", ""});
  const std::size_t begin = plain.find_first_not_of(" \r\n");
  if (begin == std::string::npos) return {};
  return plain.substr(begin, plain.find_last_not_of(" \r\n") + 1 - begin);
}

// Each of "#?%/" would end the segment, start the query or a fragment, or be read as an escape;
// the others are no URL characters, and strict servers refuse them raw.
std::string EncodeKeyword(const std::string& keyword) {
  return url::PercentEncode(codepage::GbkToUtf8(keyword), "#?%/\"<>^`{}|\\");
}

}  // namespace

std::string SearchPageUrl(const ServiceConfig& service, const std::string& keyword, int page) {
  return "http://" + service.mainHost + "/search/album/kw/" + EncodeKeyword(keyword) + "/page/" + std::to_string(page) +
         "/sc/true.ajax";
}

std::string DecodeSearchAnswer(std::string_view answer) {
  std::string utf8;
  utf8.reserve(answer.size());
  for (std::size_t i = 0; i < answer.size(); ++i) {
    if (answer[i] != '\\' || i + 1 == answer.size()) {
      // Up to the next escape at once.
      const std::size_t next = std::min(answer.find('\\', i + 1), answer.size());
      utf8.append(answer.substr(i, next - i));
      i = next - 1;
      continue;
    }
    const char escape = answer[i + 1];
    const std::string_view simple = "\"\\/bfnrt";
    if (const std::size_t at = simple.find(escape); at != std::string_view::npos) {
      utf8 += "\"\\/\b\f\n\r\t"[at];
      ++i;
      continue;
    }
    const long unit = escape == 'u' ? codepage::ReadHexUnit(answer, i + 2) : -1;
    if (unit < 0) {  // no escape JSON knows: kept as written
      utf8 += answer[i];
      continue;
    }
    i += 5;
    char32_t character = static_cast<char32_t>(unit);
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      const long low = i + 2 < answer.size() && answer[i + 1] == '\\' && answer[i + 2] == 'u' ? codepage::ReadHexUnit(answer, i + 3) : -1;
      if (low >= 0xDC00 && low <= 0xDFFF) {
        character = 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) + (static_cast<char32_t>(low) - 0xDC00);
        i += 6;
      } else {
        character = '?';  // an unpaired surrogate
      }
    } else if ((unit >= 0xDC00 && unit <= 0xDFFF) || unit == 0) {
      character = '?';  // an unpaired surrogate, or a zero that would end the text
    }
    codepage::AppendUtf8(utf8, character);
  }
  return Utf8ToGbk(utf8);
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
