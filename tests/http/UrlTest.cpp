/*
 * Checks the address helpers: PrepareAddress turns a given string into a request URL plus the host
 * and port to connect to, or refuses it; ResolveRedirect joins a Location value onto the current
 * address and rules on it; IsFollowedRedirect sorts status codes. Each table runs its rows under
 * SCOPED_TRACE, so a failure names its input. For every followed redirect, the target URL is fed
 * back through PrepareAddress, so the host, port and path the redirect reports must match what a
 * fresh parse of its own URL gives.
 */
#include "http/Url.h"

#include <gtest/gtest.h>

namespace orvane::url {
namespace {

TEST(UrlTest, PrepareAddressEncodesWhatCannotStandInARequestLine) {
  struct Case {
    std::string in;
    std::string url;
    std::string host;
    std::string port;
  };
  // Expected values: the scheme is lowercased; the host field is lowercased while url keeps
  // "Host"; credentials are dropped; a missing path becomes "/"; and the port falls back to "80"
  // when none is written.
  const std::vector<Case> cases = {
      {"http://h/p?q=1", "http://h/p?q=1", "h", "80"},
      {"HTTPS://Host:8443/x", "https://Host:8443/x", "host", "8443"},
      {"http://user:secret@h/x", "http://h/x", "h", "80"},
      {"http://h", "http://h/", "h", "80"},
      {"http://h?x=1", "http://h/", "h", "80"},
      {"http://h#frag", "http://h/", "h", "80"},
      {"http://h/a b#c?d e#f", "http://h/a%20b%23c?d%20e%23f", "h", "80"},
      {"http://h/kw/\xD6\xD0\xCE\xC4/p?k=\xD6\xD0", "http://h/kw/%E4%B8%AD%E6%96%87/p?k=%E4%B8%AD", "h", "80"},  // 中文
      {"http://h/a\tb\x7F", "http://h/a%09b%7F", "h", "80"},
      {"http://h/a/../%zz{}|", "http://h/a/../%zz{}|", "h", "80"},
      // A name outside ASCII (GB18030 here) goes in its IDNA form.
      {"http://\xD6\xD0\xCE\xC4.invalid/k?q=1", "http://xn--fiq228c.invalid/k?q=1", "xn--fiq228c.invalid", "80"},
      {"http://\xD6\xD0\xCE\xC4.invalid:81", "http://xn--fiq228c.invalid:81/", "xn--fiq228c.invalid", "81"},
      {"http://[::1]:81/x", "http://[::1]:81/x", "[::1]", "81"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    const std::optional<Address> address = PrepareAddress(c.in);
    // ASSERT ends the test here, so address-> never dereferences an empty optional.
    ASSERT_TRUE(address.has_value());
    EXPECT_EQ(address->url, c.url);
    EXPECT_EQ(address->host, c.host);
    EXPECT_EQ(address->port, c.port);
  }
}

TEST(UrlTest, PrepareAddressRefusesWhatIsNoHttpAddress) {
  // Covers empty input, a missing host, other schemes, a bare relative path, a port above 65535, a
  // space in the host and a leading space.
  for (const char* in : {"", "http://", "http:///x", "ftp://h/x", "file:///etc/passwd", "h/x", "javascript:alert(1)",
                         "http://h:99999/", "http://a b/", " http://h/",
                         // Hosts that would not go on the wire as written.
                         "http://a%7fb/", "http://a%2fb/", "http://a_b/", "http://\xA1\xA1x/"}) {
    EXPECT_FALSE(PrepareAddress(in).has_value()) << in;
  }
}

TEST(UrlTest, RedirectTargetsAreResolvedAndJudged) {
  struct Case {
    std::string from;
    std::string location;
    RedirectVerdict verdict;
    std::string next;
  };
  // A move from https to http is Refused, yet next still holds the resolved URL. BadAddress rows
  // carry an empty next because it is never compared.
  const std::vector<Case> cases = {
      {"http://h/a/b", "/x", RedirectVerdict::Follow, "http://h/x"},
      {"http://h/a/b", "c?d=1", RedirectVerdict::Follow, "http://h/a/c?d=1"},
      {"http://h/a/b", "//o:81/p", RedirectVerdict::Follow, "http://o:81/p"},
      {"http://h/a/b", "https://s/", RedirectVerdict::Follow, "https://s/"},
      {"http://h/a/b", "/x y#frag", RedirectVerdict::Follow, "http://h/x%20y"},
      {"http://h/a/b", "/\xE4\xB8\xAD", RedirectVerdict::Follow, "http://h/%E4%B8%AD"},
      {"https://s/a", "/y", RedirectVerdict::Follow, "https://s/y"},
      {"https://s/a", "http://h/", RedirectVerdict::Refused, "http://h/"},
      {"http://h/a/b", "http://u:p@o/x", RedirectVerdict::Follow, "http://o/x"},  // no credentials taken from a target
      {"http://h/a/b", "//u@o/x", RedirectVerdict::Follow, "http://o/x"},
      {"http://h/a/b", "ftp://x/f", RedirectVerdict::BadAddress, ""},
      {"http://h/a/b", "file:///etc/passwd", RedirectVerdict::BadAddress, ""},
      {"http://h/a/b", "mailto:x@y", RedirectVerdict::BadAddress, ""},
      {"http://h/a/b", "http://\xE4\xB8\xAD\xE6\x96\x87.invalid/y", RedirectVerdict::Follow,
       "http://xn--fiq228c.invalid/y"},
      {"http://h/a/b", "http://%E4%B8%AD%E6%96%87.invalid/y", RedirectVerdict::Follow, "http://xn--fiq228c.invalid/y"},
      // A host holding anything but letters, digits, "-" and "." once decoded: the redirect answer stays.
      {"http://h/a/b", "http://a%7fb/", RedirectVerdict::Refused, ""},
      {"http://h/a/b", "//a%00b/", RedirectVerdict::BadAddress, ""},
      {"http://h/a/b", "http://a_b/", RedirectVerdict::Refused, ""},
      // A decoded host that reads differently once written out: libcurl reads "15" as 0.0.0.15.
      {"http://h/a/b", "//1%35/", RedirectVerdict::Follow, "http://0.0.0.15/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.from + " -> " + c.location);
    // The dereference assumes that every from address in the table parses.
    const Redirect redirect = ResolveRedirect(*PrepareAddress(c.from), c.location);
    EXPECT_EQ(redirect.verdict, c.verdict);
    // BadAddress leaves no target worth checking, so next is compared only for the other two
    // verdicts.
    if (c.verdict != RedirectVerdict::BadAddress) {
      EXPECT_EQ(redirect.next.url, c.next);
    }
    if (c.verdict == RedirectVerdict::Follow) {
      // The parts are those libcurl reads from the address.
      const std::optional<Address> reread = PrepareAddress(redirect.next.url);
      ASSERT_TRUE(reread.has_value());
      EXPECT_EQ(reread->host, redirect.next.host);
      EXPECT_EQ(reread->port, redirect.next.port);
      EXPECT_EQ(reread->path, redirect.next.path);
    }
  }
}

TEST(UrlTest, FollowedRedirectStatuses) {
  // 300, 304, 305 and 306 are 3xx codes that the test expects not to be followed.
  for (long status : {301L, 302L, 303L, 307L, 308L}) EXPECT_TRUE(IsFollowedRedirect(status)) << status;
  for (long status : {200L, 300L, 304L, 305L, 306L, 400L}) EXPECT_FALSE(IsFollowedRedirect(status)) << status;
}

}  // namespace
}  // namespace orvane::url
