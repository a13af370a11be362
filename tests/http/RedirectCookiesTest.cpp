#include "http/RedirectCookies.h"

#include <gtest/gtest.h>

namespace orvane::http {
namespace {

url::Address At(std::string_view address) {
  std::optional<url::Address> prepared = url::PrepareAddress(address);
  EXPECT_TRUE(prepared) << address;
  return prepared.value_or(url::Address{});
}

// One cookie set by the answer from `from`: what the next hop, to `to`, sends.
TEST(RedirectCookiesTest, DomainCookiesStayWithinOneSite) {
  struct Case {
    std::string from;
    std::string setCookie;
    std::string to;
    std::string sent;
  };
  const std::vector<Case> cases = {
      {"http://www.orvane.invalid/", "s=1; Domain=orvane.invalid", "http://m.orvane.invalid/", "s=1"},
      {"http://www.orvane.invalid/", "s=1; Domain=.ORVANE.invalid", "http://orvane.invalid/", "s=1"},
      {"http://www.orvane.invalid/", "s=1", "http://m.orvane.invalid/", ""},
      {"http://www.orvane.invalid/", "s=1; Domain=m.orvane.invalid", "http://m.orvane.invalid/", ""},
      // A public suffix as Domain would reach every site under it: ignored.
      {"http://www.orvane.invalid/", "s=1; Domain=invalid", "http://www.other.invalid/", ""},
      {"http://www.orvane.invalid/", "s=1; Domain=.invalid", "http://www.orvane.invalid/", ""},
      {"http://a.orvane.co.uk/", "s=1; Domain=co.uk", "http://b.other.co.uk/", ""},
      {"http://a.orvane.co.uk/", "s=1; Domain=orvane.co.uk", "http://b.orvane.co.uk/", "s=1"},
      {"http://a.orvane.com.cn/", "s=1; Domain=com.cn", "http://a.other.com.cn/", ""},
      {"http://a.localhost/", "s=1; Domain=localhost", "http://b.localhost/", ""},
      // A host that is itself a public suffix keeps such a cookie for itself.
      {"http://localhost/", "s=1; Domain=localhost", "http://localhost/", "s=1"},
      {"http://localhost/", "s=1; Domain=localhost", "http://a.localhost/", ""},
      // An IP address matches only itself: a "parent" of it is no domain.
      {"http://127.0.0.1:8080/", "s=1; Domain=0.0.1", "http://10.0.0.1/", ""},
      {"http://127.0.0.1:8080/", "s=1; Domain=0.0.1", "http://127.0.0.1/", ""},
      {"http://127.0.0.1:8080/", "s=1; Domain=127.0.0.1", "http://127.0.0.1/", "s=1"},
      {"http://127.0.0.1:8080/", "s=1; Domain=127.0.0.1", "http://a.127.0.0.1/", ""},
      {"http://[::1]:8080/", "s=1; Domain=[::1]", "http://[::1]/", "s=1"},
      {"http://[::1]:8080/", "s=1; Domain=1]", "http://[::1]/", ""},
      // A name that only looks numeric is a name: its cookies never reach an address.
      {"http://a.0.0.1/", "s=1; Domain=0.0.1", "http://10.0.0.1/", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.from + " " + c.setCookie + " -> " + c.to);
    RedirectCookies cookies;
    cookies.Absorb({c.setCookie}, At(c.from));
    EXPECT_EQ(cookies.CookieTextFor(At(c.to), ""), c.sent);
  }
}

}  // namespace
}  // namespace orvane::http
