#include "http/AsciiCase.h"

#include <gtest/gtest.h>

namespace orvane::http {
namespace {

// Only A-Z and a-z fold: the bytes beside them ('@', '[', '`', '{') and GB18030 bytes stay apart.
TEST(AsciiCaseTest, OnlyLettersFold) {
  struct Case {
    std::string_view a;
    std::string_view b;
    bool equal;
  };
  const Case cases[] = {
      {"Content-Length", "content-LENGTH", true},
      {"@[", "`{", false},
      {"\xC4\xE3", "\xE4\xE3", false},  // 0xC4 is no letter, whatever 0xC4 | 0x20 reads as
      {"", "", true},
      {"ab", "abc", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " / " + std::string(c.b));
    EXPECT_EQ(EqualsIgnoringCase(c.a, c.b), c.equal);
  }
  EXPECT_EQ(AsciiLowered("HTTP://Host.INVALID/@[\xC4Z"), "http://host.invalid/@[\xC4z");
}

TEST(AsciiCaseTest, StartsWithIgnoringCase) {
  EXPECT_TRUE(StartsWithIgnoringCase("HTTPS://h/x", "https://"));
  EXPECT_TRUE(StartsWithIgnoringCase("Location: /x", "location: "));
  EXPECT_TRUE(StartsWithIgnoringCase("abc", ""));
  EXPECT_FALSE(StartsWithIgnoringCase("http:", "http://"));
  EXPECT_FALSE(StartsWithIgnoringCase("httpx://h", "http://"));
}

}  // namespace
}  // namespace orvane::http
