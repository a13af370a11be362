/*
 * Turns catalogue data into the service's text answers. A search path is parsed into a keyword and
 * a page number, and albums are kept when the keyword appears in their title or intro, ignoring
 * ASCII case. The matches are cut into pages, and each one becomes an HTML list item with the
 * keyword wrapped in a highlight span; the HTML then goes inside a JSON envelope. Track lists and
 * track records are built from an Album in the same way. The next-page link is percent-encoded so
 * that ParseSearchTarget decodes it back to the same keyword.
 */
#include "SamplePages.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>

namespace orvane::sample::pages {
namespace {

using Json = nlohmann::ordered_json;

// A search path is made of this prefix, the keyword, this marker, the page number and the suffix;
// ParseSearchTarget removes them in that order.
constexpr std::string_view kSearchPrefix = "/search/album/kw/";
constexpr std::string_view kPageMarker = "/page/";
constexpr std::string_view kSearchSuffix = "/sc/true.ajax";

// Only ASCII letters are lowered. Every byte of a multibyte UTF-8 character is 0x80 or above and
// passes through unchanged, so non-Latin keywords match byte for byte.
char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The length check comes first so that std::equal never reads past the end of b.
bool EqualIgnoringAsciiCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return LowerAscii(x) == LowerAscii(y); });
}

// Invalid UTF-8 in catalogue texts becomes U+FFFD instead of failing the answer.
std::string Dump(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

// Returns the text only when it is a non-empty run of ASCII digits, and an empty string otherwise:
// "007" stays "007", while "-1" and "" both give "".
std::string DigitsOnly(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })
             ? std::string(text)
             : std::string();
}

// Builds one search result item. sound_ids is the album's track ids joined by commas in catalogue
// order. The count shown is trackCount when it is set and the number of listed tracks otherwise,
// so a catalogue can claim more tracks than it lists. The cover address is absolute and built from
// host, so it points back at this service.
std::string SearchEntry(const Album& album, std::string_view keyword, std::string_view host) {
  std::string soundIds;
  for (const Track& track : album.tracks) {
    if (!soundIds.empty()) soundIds += ',';
    soundIds += track.id;
  }
  const std::string count = album.trackCount.empty() ? std::to_string(album.tracks.size()) : album.trackCount;
  std::string html;
  html += "<li class=\"search-album-item\" sound_ids=\"" + soundIds + "\">\n";
  html += "<div class=\"search-album-cover\">\n";
  html += "<a href=\"/album/" + album.id + "\" target=\"_blank\"><img class=\"search-album-pic\" src='http://" +
          std::string(host) + "/covers/" + album.id + ".png' alt=\"\" /></a>\n";
  html += "</div>\n<div class=\"search-album-info\">\n";
  html += "<a href=\"/album/" + album.id + "\" target=\"_blank\" class=\"search-album-tit elli-multi link4\"  >\n" +
          Highlight(album.title, keyword) + "</a>\n";
  html += "<p class=\"elli c02\">" + Highlight(album.intro, keyword) + "</p>\n";
  html += "<div class=\"search-album-data\">\n";
  // The plays line is left out when plays is empty; the track count line is always written.
  if (!album.plays.empty()) html += "<i class=\"iconfont icon-playlight\">" + album.plays + "</i>\n";
  html += "<i class=\"iconfont icon-soundslight\">" + count + "</i>\n";
  html += "</div>\n</div>\n</li>\n";
  return html;
}

// The play button's sound_id and the link both carry the same track id.
std::string TrackItem(const Track& track) {
  return "<li class=\"item-block\">\n<a class=\"text\" href=\"/sound/" + track.id +
         "\"><h4 class=\"item-tit elli-s\">" + track.title + "</h4></a>\n" +
         "<span class=\"item-time\"></span>\n"
         "<a class=\"col col-r btn-player\" href=\"javascript:;\" sound_id=\"" +
         track.id + "\"><i class=\"icon-play\"></i></a>\n</li>\n";
}

}  // namespace

// For example, "/search/album/kw/a%20b/page/2/sc/true.ajax" gives keyword "a b" and page 2.
std::optional<SearchRequest> ParseSearchTarget(std::string_view target) {
  if (!target.starts_with(kSearchPrefix) || !target.ends_with(kSearchSuffix)) return std::nullopt;
  // The suffix is removed before searching for the last marker, so a keyword that itself holds
  // "/page/" still splits at the real marker.
  const std::string_view middle = target.substr(0, target.size() - kSearchSuffix.size());
  const std::size_t marker = middle.rfind(kPageMarker);
  // A marker that starts before the end of the prefix shares the prefix's last slash.
  // "/search/album/kw/page/1/sc/true.ajax" is refused this way, while
  // "/search/album/kw//page/1/sc/true.ajax" is accepted with an empty keyword.
  if (marker == std::string_view::npos || marker < kSearchPrefix.size()) return std::nullopt;
  const std::string_view number = middle.substr(marker + kPageMarker.size());
  int page = 0;
  const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), page);
  // from_chars accepts a leading '-', so negative numbers are refused explicitly. "1x" fails the
  // end check, and values beyond int fail with an error. Page 0 is accepted.
  if (number.empty() || error != std::errc() || end != number.data() + number.size() || number[0] == '-') {
    return std::nullopt;
  }
  return SearchRequest{PercentDecode(middle.substr(kSearchPrefix.size(), marker - kSearchPrefix.size())), page};
}

// Decodes %XX in either letter case. A '%' without two hex digits after it is copied as it stands,
// so "50%" and "%zz" are unchanged; '+' is not turned into a space.
std::string PercentDecode(std::string_view text) {
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 && hex(text[i + 2]) >= 0) {
      out += static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// Every byte other than letters, digits, "-_.~" and "/" becomes upper-case %XX. "a b" becomes
// "a%20b", and each byte of a UTF-8 character gets its own escape.
std::string PercentEncodePath(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') || c == '-' ||
        c == '_' || c == '.' || c == '~' || c == '/') {
      out += c;
    } else {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 0x0F];
    }
  }
  return out;
}

// An empty part matches any text, even empty text, because the loop still runs once at i = 0. An
// empty keyword therefore matches every album that is not gone.
bool ContainsIgnoringAsciiCase(std::string_view text, std::string_view part) {
  if (part.size() > text.size()) return false;
  for (std::size_t i = 0; i + part.size() <= text.size(); ++i) {
    if (EqualIgnoringAsciiCase(text.substr(i, part.size()), part)) return true;
  }
  return false;
}

// Matches are taken left to right without overlapping: keyword "aa" in "aaa" wraps the first two
// letters and leaves the third. Wrapped text keeps its own case.
std::string Highlight(std::string_view text, std::string_view keyword) {
  if (keyword.empty()) return std::string(text);
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    if (i + keyword.size() <= text.size() && EqualIgnoringAsciiCase(text.substr(i, keyword.size()), keyword)) {
      out += "<span class=\"c09\">";
      out += text.substr(i, keyword.size());
      out += "</span>";
      i += keyword.size();
    } else {
      out += text[i++];
    }
  }
  return out;
}

// Gone albums are skipped. perPage is at least 1 even when albumsPerPage is zero or negative. A
// page below 1, or past the last match, lists nothing but still reports the total.
std::string SearchPage(const Catalogue& catalogue, const SearchRequest& request, std::string_view host) {
  std::vector<const Album*> matches;
  for (const Album& album : catalogue.albums) {
    if (album.gone) continue;
    if (ContainsIgnoringAsciiCase(album.title, request.keyword) ||
        ContainsIgnoringAsciiCase(album.intro, request.keyword)) {
      matches.push_back(&album);
    }
  }
  const std::size_t perPage = static_cast<std::size_t>(std::max(1, catalogue.albumsPerPage));
  std::string html = "<div class=\"search-result\">\n<ul class=\"search-album-lists cl\">\n";
  bool more = false;
  if (request.page >= 1) {
    // With perPage 10 and page 3, first is 20; with 25 matches the page lists matches 20 to 24 and
    // more stays false.
    const std::size_t first = (static_cast<std::size_t>(request.page) - 1) * perPage;
    for (std::size_t i = first; i < matches.size() && i < first + perPage; ++i) {
      html += SearchEntry(*matches[i], request.keyword, host);
    }
    more = first + perPage < matches.size();
  }
  html += "</ul>\n";
  if (more) {
    // The program only looks for "rel='nex"; the address is what a browser would follow.
    html += "<div class=\"pagination\"><a rel='next' href='" + std::string(kSearchPrefix) +
            PercentEncodePath(request.keyword) + "/page/" + std::to_string(request.page + 1) +
            std::string(kSearchSuffix) + "'>\xE4\xB8\x8B\xE4\xB8\x80\xE9\xA1\xB5</a></div>\n";  // 下一页
  }
  html += "</div>";
  // total counts every match, not only those on this page.
  Json page = {{"status", 0},
               {"msg", ""},
               {"data", {{"html", html}, {"total", matches.size()}, {"page", request.page}, {"pageSize", perPage}}}};
  return Dump(page);
}

// Pages through the tracks the same way SearchPage pages through albums. next_page is page + 1
// while more tracks follow, and 0 otherwise.
std::string TrackListPage(const Album& album, int page, int tracksPerPage) {
  const std::size_t perPage = static_cast<std::size_t>(std::max(1, tracksPerPage));
  std::string html;
  int next = 0;
  if (page >= 1) {
    const std::size_t first = (static_cast<std::size_t>(page) - 1) * perPage;
    for (std::size_t i = first; i < album.tracks.size() && i < first + perPage; ++i) {
      html += TrackItem(album.tracks[i]);
    }
    if (first + perPage < album.tracks.size()) next = page + 1;
  }
  // An entry in nextPages for this page overrides the computed value, even when the entry is 0 or
  // the page lists nothing, so a catalogue can make the list end early or loop.
  if (const auto jump = album.nextPages.find(page); jump != album.nextPages.end()) next = jump->second;
  return Dump(Json{{"next_page", next}, {"html", html}});
}

// Ids of up to 18 digits become JSON numbers, which always fit in 64 bits; "007" becomes 7. Longer
// or non-numeric ids stay strings, so "a1" stays "a1".
std::string TrackRecord(const Album& album, const Track& track, std::string_view host) {
  Json record;
  const std::string numeric = DigitsOnly(track.id);
  if (!numeric.empty() && numeric.size() < 19) {
    record["id"] = std::stoull(numeric);
  } else {
    record["id"] = track.id;
  }
  record["title"] = track.title;
  record["album_id"] =
      DigitsOnly(album.id).empty() || album.id.size() >= 19 ? Json(album.id) : Json(std::stoull(album.id));
  // A track's own albumTitle, when set, wins over the album's title.
  record["album_title"] = track.albumTitle.value_or(album.title);
  const std::string audio = "http://" + std::string(host) + "/audio/" + track.id;
  // The paths name the audio route that Answer serves: "-64" for high quality and "-32" for normal
  // quality.
  if (track.hasHighQuality) record["play_path_64"] = audio + "-64.m4a";
  if (track.hasNormalQuality) record["play_path_32"] = audio + "-32.m4a";
  return Dump(record);
}

std::string ErrorPage(int status) {
  const std::string code = std::to_string(status);
  return "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" + code + "</title></head>\n<body><h1>" + code +
         "</h1><p>The page could not be served.</p></body></html>\n";
}

std::string HtmlPage() {
  return "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Orvane</title></head>\n"
         "<body><div class=\"notice\">\xE7\xB3\xBB\xE7\xBB\x9F\xE7\xB9\x81\xE5\xBF\x99</div></body></html>\n";  // 系统繁忙
}

}  // namespace orvane::sample::pages
