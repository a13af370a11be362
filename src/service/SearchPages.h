#pragma once
// The service's album search: the address of each result page and the albums cut out of a page.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "service/ServiceHosts.h"

namespace orvane {

// One album of a result page, as the results list holds it (the program's text). Titles and
// introductions keep line breaks and tabs as the service wrote them.
struct AlbumRow {
  std::string title;   // column 0 "名称"
  std::string plays;   // column 1 "播放": "0" when the entry has none
  std::string tracks;  // column 2 "专辑"
  std::string intro;   // column 3 "简介"
  std::string link;    // column 4 "地址": "http://" + main host + the album's link
  std::string cover;   // column 5 "图片"
};

// A search never reads more pages than this, whatever the pages say.
inline constexpr int kMaxSearchPages = 1000;
// A result page holds tens of kilobytes; a larger answer is refused as too large.
inline constexpr std::size_t kMaxSearchPageBytes = std::size_t{4} << 20;

// The result page address for a keyword (the program's text) and a page number. The keyword stays
// one path segment that means what was typed: UTF-8, with blanks, "#", "?", "%", "/", the
// characters a URL never holds raw (" < > ^ ` { } | \) and every byte that is not printable ASCII
// percent-encoded.
std::string SearchPageUrl(const ServiceConfig& service, const std::string& keyword, int page);

// Only a 2xx answer in the service's JSON-style page format is a result page; an error status or an
// HTML page in its place (a busy notice) means the search failed, not that it found nothing.
// `answer` is the body as it came.
bool IsSearchPage(int status, std::string_view answer);

struct SearchPage {
  std::vector<AlbumRow> albums;  // in page order
  bool hasNext = false;          // the page links to a next one
};

// A result page's answer (UTF-8, the page's HTML escaped as JSON string content) with every JSON
// escape decoded, still UTF-8: \" \\ \/ \b \f \n \r \t and \uXXXX, surrogate pairs joined. An
// unpaired surrogate and \u0000 become "?"; a backslash that starts no escape stays; the text ends at
// a zero byte.
std::string DecodeSearchAnswer(std::string_view answer);

// Cuts one decoded result page (UTF-8) of `service` into its albums, in the program's text; invalid
// UTF-8 in them becomes "?".
SearchPage CutSearchPage(const ServiceConfig& service, std::string_view page);

}  // namespace orvane
