// Result pages: the answer's JSON escapes decoded, then rows cut out of the page.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/CodePage.h"
#include "service/SearchPages.h"

namespace orvane {
namespace {

std::string Gbk(const std::string& utf8) { return codepage::Utf8ToGb18030(utf8); }

TEST(DecodeSearchAnswer, EveryJsonEscape) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"(Line\nBreak\tTab)", "Line\nBreak\tTab"},
      {R"(\"q\" \\ \/ \r\b\f)", "\"q\" \\ / \r\b\f"},
      {R"(\u4e2d\u6587 \u00e9)", "中文 é"},
      {R"(\ud83d\ude00 \uD834\uDD1E)", "😀 𝄞"},          // surrogate pairs, either letter case
      {R"(a\ud83dz \ude00 \ud83d\u0041)", "a?z ? ?A"},  // unpaired surrogates
      {R"(\u0000 end)", "? end"},                       // a zero would end the text
      {R"(\x \u12 \u12G4 \)", R"(\x \u12 \u12G4 \)"},   // no escape: kept as written
      {"raw 😀 한 e\u0301", "raw 😀 한 e\u0301"},
  };
  for (const auto& [answer, utf8] : cases) EXPECT_EQ(DecodeSearchAnswer(answer), utf8) << answer;
  EXPECT_EQ(DecodeSearchAnswer("a\xFF"
                               "b\xF0\x9F\x98"),
            "a\xFF"
            "b\xF0\x9F\x98");                                        // left to the cutting
  EXPECT_EQ(DecodeSearchAnswer(std::string("ab\0\\ncd", 7)), "ab");  // a zero ends the text
}

TEST(DecodeSearchAnswer, EscapesAndCharactersAnywhereInALongerAnswer) {
  // Runs are read sixteen bytes at a time: an escape or a character at every offset around that.
  for (std::size_t at = 0; at <= 40; ++at) {
    const std::string before(at, 'a');
    const std::string after(40 - at, 'b');
    EXPECT_EQ(DecodeSearchAnswer(before + R"(\n中\u6587\"\q)" + after + "\\"), before + "\n中文\"\\q" + after + "\\")
        << at;
  }
}

// An entry as the service writes it, escaped inside the JSON answer.
std::string Entry(const std::string& title, const std::string& intro) {
  return R"(<li class=\"search-album-item\" sound_ids=\"1\">\n<a href=\"/album/9\" target=\"_blank\">)"
         R"(<img class=\"search-album-pic\" src='http://c.invalid/9.png' alt=\"\" /></a>\n)"
         R"(<a href=\"/album/9\" target=\"_blank\" class=\"search-album-tit elli-multi link4\"  >\n)" +
         title + R"(</a>\n<p class=\"elli c02\">)" + intro +
         R"(</p>\n<i class=\"iconfont icon-soundslight\">3</i>\n</li>\n)";
}

std::string Answer(const std::string& entries) {
  return R"({"status":0,"data":{"html":"<ul class=\"search-album-lists cl\">\n)" + entries + R"(</ul>"}})";
}

TEST(CutSearchPage, TitlesAndIntrosComeOutAsTheServiceWroteThem) {
  const ServiceConfig service{"main.invalid", "m.invalid"};
  struct Case {
    std::string title, intro, wantTitle, wantIntro;
  };
  const std::vector<Case> cases = {
      {R"(Line\nBreak\tTab)", R"(one\ntwo)", "Line\nBreak\tTab", "one\ntwo"},
      {R"(  \n <span class=\"C09\">Key</span> \"quoted\" \\ \n )", R"(\u00e9t\u00e9 \ud83c\udf19)", "Key \"quoted\" \\",
       "été 🌙"},  // the highlight goes in any letter case
      {R"(Sleep \ud83d\ude34 Sounds)", "한국어 e\u0301", "Sleep 😴 Sounds", "한국어 e\u0301"},
      {"\\u4e09\\u56fd <span class=\\\"c09\\\">\\u6f14\\u4e49</span>", "", "三国 演义", ""},
      {"cut \xF0\x9F off\xFF", "\u3000wide\u3000", "cut ? off?", "\u3000wide\u3000"},  // invalid UTF-8
  };
  for (const Case& c : cases) {
    const SearchPage page = CutSearchPage(service, DecodeSearchAnswer(Answer(Entry(c.title, c.intro))));
    ASSERT_EQ(page.albums.size(), 1u) << c.title;
    const AlbumRow& row = page.albums[0];
    EXPECT_EQ(row.title, Gbk(c.wantTitle)) << c.title;
    EXPECT_EQ(row.intro, Gbk(c.wantIntro)) << c.intro;
    EXPECT_EQ(row.link, "http://main.invalid/album/9");
    EXPECT_EQ(row.cover, "http://c.invalid/9.png");
    EXPECT_EQ(row.tracks, "3");
    EXPECT_EQ(row.plays, "0");
  }
}

TEST(CutSearchPage, BlankEntriesAreSkippedAndTheNextLinkIsSeen) {
  const ServiceConfig service{"main.invalid", "m.invalid"};
  const std::string blank = "<li SOUND_IDS \u3000\\u3000 </LI>\\n";  // markers in any letter case
  const std::string next = R"(<a rel='next' href='/search/album/kw/x/page/2/sc/true.ajax'>\u4e0b\u4e00\u9875</a>)";
  const std::string answer = Answer(blank + Entry("One", "") + blank + Entry("Two", ""));
  const SearchPage page =
      CutSearchPage(service, DecodeSearchAnswer(answer.substr(0, answer.size() - 3) + next + "\"}}"));
  ASSERT_EQ(page.albums.size(), 2u);
  EXPECT_EQ(page.albums[0].title, "One");
  EXPECT_EQ(page.albums[1].title, "Two");
  EXPECT_TRUE(page.hasNext);
  EXPECT_FALSE(CutSearchPage(service, DecodeSearchAnswer(answer)).hasNext);
}

}  // namespace
}  // namespace orvane
