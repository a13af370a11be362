#include "platform/CodePage.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace orvane::codepage {
namespace {

TEST(CodePage, RoundTripsThroughUtf16AndUtf8) {
  const std::string gbk = "a\xD6\xD0\xCE\xC4\x80";  // a中文€
  EXPECT_EQ(Gb18030ToUtf16(gbk), u"a中文€");
  EXPECT_EQ(Utf16ToGb18030(u"a中文€"), gbk);
  EXPECT_EQ(Gb18030ToUtf8(gbk), "a中文€");
  EXPECT_EQ(Utf8ToGb18030("a中文€"), gbk);
  // ASCII is copied sixteen bytes at a time: a character at every offset around that.
  for (std::size_t at = 0; at <= 40; ++at) {
    const std::string ascii(at, 'a');
    EXPECT_EQ(Gb18030ToUtf8(ascii + gbk + ascii), ascii + "a中文€" + ascii) << at;
    EXPECT_EQ(Gb18030ToUtf16(ascii + gbk), std::u16string(at, u'a') + u"a中文€") << at;
    EXPECT_EQ(Utf8ToGb18030(ascii + "a中文€" + ascii), ascii + gbk + ascii) << at;
    EXPECT_EQ(Gb18030ToUtf8(std::string(at, '\0')), std::string(at, '\0')) << at;
  }
}

TEST(CodePage, WritesEveryCharacterAndKeepsCodePage936Bytes) {
  const std::vector<std::pair<std::u16string, std::string>> cases = {
      {u"x😀y", "x\x94\x39\xFC\x36y"},   // four bytes beyond the BMP
      {u"\u00B2", "\x81\x30\x85\x35"},  // written exactly, not as a best-fit "2"
      {u"한글", "\x83\x36\x84\x33\x82\x38\x84\x37"},
      {u"e\u0301", "e\x81\x30\xBC\x37"},  // a combining accent
      {u"\U00020000", "\x95\x32\x82\x36"},
      {u"\u20AC\uF8F5", "\x80\xFF"},  // single bytes of code page 936
      {u"\u00B7\u2014\u3000", "\xA1\xA4\xA1\xAA\xA1\xA1"},
  };
  for (const auto& [utf16, bytes] : cases) {
    EXPECT_EQ(Utf16ToGb18030(utf16), bytes) << bytes;
    EXPECT_EQ(Gb18030ToUtf16(bytes), utf16) << bytes;
    EXPECT_EQ(Utf8ToGb18030(Utf16ToUtf8(utf16)), bytes) << bytes;
  }
  EXPECT_EQ(Gb18030ToUtf16("\xA2\xE3"), u"\u20AC");  // GB18030's own euro sign reads too
}

TEST(CodePage, CodePage936TextIsTheTextAsCodePage936AloneWroteIt) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", ""},
      {"Album 1\t~\x7F", "Album 1\t~\x7F"},                // ASCII as it is, control bytes too
      {"a\xD6\xD0\xCE\xC4\x80", "a\xD6\xD0\xCE\xC4\x80"},  // code page 936's own bytes kept
      {"\x81\x30\x85\x35", "2"},                           // superscript two: its best fit
      {"x\x94\x39\xFC\x36y", "x?y"},                       // beyond the BMP: no character there
  };
  for (const auto& [text, written] : cases) EXPECT_EQ(CodePage936Text(text), written) << text;
}

TEST(CodePage, SubstitutesWhatIsNoCharacter) {
  EXPECT_EQ(Utf8ToGb18030("x\xC3y"), "x?y");          // cut-off UTF-8 sequence
  EXPECT_EQ(Utf8ToGb18030("x\xF0\x9F\x98y"), "x?y");  // a four-byte sequence cut in the middle
  EXPECT_EQ(Utf8ToGb18030("\xED\xA0\x80"), "???");    // an encoded surrogate
  EXPECT_EQ(Utf16ToGb18030(std::u16string(u"a") + char16_t{0xD800} + u"b"), "a?b");
  EXPECT_EQ(Utf16ToGb18030(std::u16string(1, char16_t{0xDC00})), "?");
  EXPECT_EQ(Utf8ToUtf16("\xFF"), u"\uFFFD");
  EXPECT_EQ(Gb18030ToUtf16("a\x81"), u"a\uFFFD");        // a lead byte at the end
  EXPECT_EQ(Gb18030ToUtf16("\x81\x30\x81"), u"\uFFFD");  // a four-byte sequence cut off
  EXPECT_EQ(Gb18030ToUtf16(""), u"");
}

TEST(CodePage, CharacterLength) {
  const std::vector<std::pair<std::string, std::vector<std::size_t>>> cases = {
      {"ab", {1, 1}},
      {"\xD6\xD0"
       "a",
       {2, 1}},
      {"\x94\x39\xFC\x36"
       "a",
       {4, 1}},
      {"\x81\x30\x81", {2, 1}},         // cut off: read by the two-byte rule
      {"\x80\x30\x81\x30", {1, 1, 2}},  // 0x80 and 0xFF stand alone
      {"\xFF\xD6\xD0", {1, 2}},
      {"\x81\x30\x81\x41", {2, 2}},
      {"\x81", {1}},
  };
  for (const auto& [text, lengths] : cases) {
    std::vector<std::size_t> got;
    for (std::size_t pos = 0; pos < text.size(); pos += got.back()) got.push_back(CharacterLength(text, pos));
    EXPECT_EQ(got, lengths) << text;
  }
}

TEST(CodePage, AppendUtf8AtEachLengthBoundary) {
  const std::vector<std::pair<char32_t, std::string>> cases = {
      {0x00, std::string(1, '\0')},
      {0x7F, "\x7F"},
      {0x80, "\xC2\x80"},
      {0x7FF, "\xDF\xBF"},
      {0x800, "\xE0\xA0\x80"},
      {0xFFFF, "\xEF\xBF\xBF"},
      {0x10000, "\xF0\x90\x80\x80"},
      {0x10FFFF, "\xF4\x8F\xBF\xBF"},
      // Not scalar values: written by their bits all the same, so callers replace them first.
      {0xD800, "\xED\xA0\x80"},
      {0x110000, "\xF4\x90\x80\x80"},
  };
  for (const auto& [code, bytes] : cases) {
    std::string out = "x";
    AppendUtf8(out, code);
    EXPECT_EQ(out, "x" + bytes) << static_cast<unsigned long>(code);
  }
}

TEST(CodePage, CharsetToGb18030) {
  EXPECT_EQ(CharsetToGb18030("\xE4\xB8\xAD", "utf-8"), "\xD6\xD0");
  EXPECT_EQ(CharsetToGb18030("\xE4\xB8\xAD", "UTF-8"), "\xD6\xD0");
  EXPECT_EQ(CharsetToGb18030("caf\xE9", "iso-8859-1"), "caf\xA8\xA6");
  EXPECT_EQ(CharsetToGb18030("\xF0\x9F\x98\x80", "utf-8"), "\x94\x39\xFC\x36");
  EXPECT_EQ(CharsetToGb18030("\x94\x39\xFC\x36\xA2\xE3", "GB18030"), "\x94\x39\xFC\x36\x80");
  EXPECT_EQ(CharsetToGb18030("\xA8\xBC", "gbk"), "\x81\x35\xF4\x37");  // code page 936's table: a private-use character
  EXPECT_EQ(CharsetToGb18030("\x81\x40", "GB2312"), "\x81\x40");       // read as code page 936, not EUC-CN
  EXPECT_EQ(CharsetToGb18030("\x81\x40", "x-gbk"), "\x81\x40");
  EXPECT_EQ(CharsetToGb18030("abc", "no-such-charset"), std::nullopt);
  EXPECT_EQ(CharsetToGb18030("abc", ""), std::nullopt);
}

}  // namespace
}  // namespace orvane::codepage
