/*
 * Drives WebRequest against a scripted raw HTTP server and compares the exact request bytes that
 * arrive, the returned text, the status text and every other output. The table-driven tests run
 * each case against a fresh server. Placeholders such as "{host}" and "{port}" stand in the
 * expected requests until the server is running, and ReplaceAll fills them in. Call wires every
 * output pointer to a field preset to "untouched", so a test can tell whether a step wrote its
 * output at all. The tests cover the request layout, redirects, cookies and credentials across
 * origins, host encoding, proxies, failure messages, timeouts, stopping and concurrent calls.
 */
#include "web/WebRequest.h"

#include "platform/CodePage.h"
#include "support/RawHttpServer.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <thread>

namespace orvane {
namespace {

using namespace std::literals;
using testing::Answer;
using testing::RawHttpServer;
using testing::Response;
using testing::Script;

// Expected texts are written in UTF-8 in this file, while WebRequest returns text and status
// messages in GB18030, so they are converted before comparing, as with the failure messages below.
std::string Gbk(std::string_view utf8) { return codepage::Utf8ToGb18030(utf8); }

// The default header lines, in the order WebRequest writes them after Host and after any caller
// lines.
const std::string kDefaultLines =
    "User-Agent: Mozilla/5.0 (compatible; MSIE 9.0; Windows NT 6.1; WOW64; Trident/5.0)\r\n"
    "Accept: text/html, application/xhtml+xml, */*\r\n"
    "Accept-Encoding: gbk, GB2312\r\n"
    "Accept-Language: zh-cn\r\n";
// Kept apart from the other defaults because a POST puts its default Content-Type line between the
// Accept-Language line and this one.
const std::string kCacheLine = "Cache-Control: no-cache\r\n";
const std::string kDefaults = kDefaultLines + kCacheLine;

// Replaces every occurrence of from with to; for example ReplaceAll("{host}/{host}", "{host}",
// "h:1") gives "h:1/h:1".
std::string ReplaceAll(std::string text, std::string_view from, std::string_view to) {
  // The next search starts just past the inserted text, so a replacement that itself contains from
  // is not matched again and cannot loop forever.
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// What one call wrote; each output starts as "untouched" so that a step that never ran shows.
struct Outputs {
  // The text and received fields start empty rather than "untouched"; only the other four fields
  // tell whether they were written.
  std::string text;
  std::string status = "untouched";
  std::string headers = "untouched";
  std::string received;
  std::string location = "untouched";
  std::string bytes = "untouched";
};

// options arrives by value, so pointing its output fields at out leaves the caller's options
// unchanged.
Outputs Call(std::string_view url, WebRequestOptions options) {
  Outputs out;
  options.statusText = &out.status;
  options.responseHeaders = &out.headers;
  options.receivedCookies = &out.received;
  options.redirectLocation = &out.location;
  options.responseBytes = &out.bytes;
  out.text = WebRequest(url, options);
  return out;
}

// One exchange against the scripted server: the exact request bytes that arrived ("{host}" stands
// for the server's host:port), the returned text and the status text.
struct WireCase {
  // One table row: the scripts the server plays in order, the path appended to the server's base
  // address, an optional options tweak, and the expected requests, text and status.
  std::string name;
  std::vector<Script> scripts;
  std::string path;
  // May be empty; the loop below calls it only when it is set.
  std::function<void(WebRequestOptions&)> configure;
  std::vector<std::string> requests;
  std::string text;
  std::string status;
};

// Each case pins the full request, byte for byte, and the order of its header lines.
TEST(WebRequestTest, SendsExactlyTheRequestAndReadsTheAnswer) {
  const std::string ok = Response("200 OK", "hello");
  const std::vector<WireCase> cases = {
      {"get",
       {Answer("200 OK", "hello")},
       "/p?q=1",
       {},
       {"GET /p?q=1 HTTP/1.1\r\nHost: {host}\r\n" + kDefaults + "\r\n"},
       "hello",
       "200 OK"},
      {"post with body",
       {Answer("200 OK", "posted")},
       "/form",
       [](WebRequestOptions& o) {
         // Index 1 is POST in the table that MethodTableAndIndexesOutsideIt checks. The default
         // form Content-Type is inserted before Cache-Control, and Content-Length 7 counts the
         // bytes of a=1&b=2.
         o.method = 1;
         o.postData = "a=1&b=2";
       },
       {"POST /form HTTP/1.1\r\nHost: {host}\r\n" + kDefaultLines +
        "Content-Type: application/x-www-form-urlencoded\r\n" + kCacheLine + "Content-Length: 7\r\n\r\na=1&b=2"},
       "posted",
       "200 OK"},
      {"post without body sends no length",
       {Answer("200 OK", "")},
       "/",
       [](WebRequestOptions& o) { o.method = 1; },
       {"POST / HTTP/1.1\r\nHost: {host}\r\n" + kDefaultLines + "Content-Type: application/x-www-form-urlencoded\r\n" +
        kCacheLine + "\r\n"},
       "",
       "200 OK"},
      {"head waits for no body",
       {Script().Send("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\n")},
       "/h",
       [](WebRequestOptions& o) { o.method = 2; },
       {"HEAD /h HTTP/1.1\r\nHost: {host}\r\n" + kDefaults + "\r\n"},
       "",
       "200 OK"},
      {"put with body gets no content type",
       {Answer("201 Created", "made")},
       "/r",
       [](WebRequestOptions& o) {
         // A PUT with a body gets only a Content-Length line (4 for "data"); the form Content-Type
         // is added only for POST.
         o.method = 3;
         o.postData = "data";
       },
       {"PUT /r HTTP/1.1\r\nHost: {host}\r\n" + kDefaults + "Content-Length: 4\r\n\r\ndata"},
       "made",
       "201 Created"},
      {"get with body",
       {Answer("200 OK", "x")},
       "/g",
       [](WebRequestOptions& o) { o.postData = "abc"; },
       {"GET /g HTTP/1.1\r\nHost: {host}\r\n" + kDefaults + "Content-Length: 3\r\n\r\nabc"},
       "x",
       "200 OK"},
      {"user-agent in any case suppresses the default",
       {Answer("200 OK", "x")},
       "/",
       [](WebRequestOptions& o) { o.extraHeaders = "user-agent: x"; },
       {"GET / HTTP/1.1\r\nHost: {host}\r\nuser-agent: x\r\n"
        "Accept: text/html, application/xhtml+xml, */*\r\nAccept-Encoding: gbk, GB2312\r\n"
        "Accept-Language: zh-cn\r\n" +
        kCacheLine + "\r\n"},
       "x",
       "200 OK"},
      {"content-type is searched with its case",
       {Answer("200 OK", "x")},
       "/",
       [](WebRequestOptions& o) {
         // The lowercase name does not suppress the default, so both Content-Type lines are sent.
         // The check for a caller's Content-Type is case-sensitive, unlike the check for
         // User-Agent above.
         o.method = 1;
         o.extraHeaders = "content-type: text/plain";
         o.postData = "z";
       },
       {"POST / HTTP/1.1\r\nHost: {host}\r\ncontent-type: text/plain\r\n" + kDefaultLines +
        "Content-Type: application/x-www-form-urlencoded\r\n" + kCacheLine + "Content-Length: 1\r\n\r\nz"},
       "x",
       "200 OK"},
      {"own Content-Type replaces the default",
       {Answer("200 OK", "x")},
       "/",
       [](WebRequestOptions& o) {
         // An exact "Content-Type" replaces the default, and the caller's lines, including an
         // empty-valued one, go straight after Host.
         o.method = 1;
         o.extraHeaders = "Content-Type: text/plain\r\nX-Empty:";
         o.postData = "z";
       },
       {"POST / HTTP/1.1\r\nHost: {host}\r\nContent-Type: text/plain\r\nX-Empty:\r\n" + kDefaults +
        "Content-Length: 1\r\n\r\nz"},
       "x",
       "200 OK"},
      {"server credentials with the first request",
       {Answer("200 OK", "x")},
       "/a",
       [](WebRequestOptions& o) {
         // With both fields set, the Basic line is sent on the first request, without waiting for
         // a challenge, and sits between Host and the defaults.
         o.userName = "user";
         o.password = "pass";
       },
       {"GET /a HTTP/1.1\r\nHost: {host}\r\nAuthorization: Basic dXNlcjpwYXNz\r\n" + kDefaults + "\r\n"},
       "x",
       "200 OK"},
      {"a user name alone sends no credentials",
       {Answer("200 OK", "x")},
       "/a",
       [](WebRequestOptions& o) { o.userName = "user"; },
       {"GET /a HTTP/1.1\r\nHost: {host}\r\n" + kDefaults + "\r\n"},
       "x",
       "200 OK"},
      {"redirect followed",
       {Answer("302 Found", "moved", "Location: /b\r\n"), Answer("200 OK", "there")},
       "/a",
       {},
       {"GET /a HTTP/1.1\r\nHost: {host}\r\n" + kDefaults + "\r\n",
        "GET /b HTTP/1.1\r\nHost: {host}\r\n" + kDefaults + "\r\n"},
       "there",
       "200 OK"},
      {"303 turns a POST into a GET without body",
       {Answer("303 See Other", "", "Location: /done\r\n"), Answer("200 OK", "done")},
       "/f",
       [](WebRequestOptions& o) {
         // After the 303, the second request drops the method, the body, the Content-Length and
         // the form Content-Type.
         o.method = 1;
         o.postData = "k=v";
       },
       {"POST /f HTTP/1.1\r\nHost: {host}\r\n" + kDefaultLines + "Content-Type: application/x-www-form-urlencoded\r\n" +
            kCacheLine + "Content-Length: 3\r\n\r\nk=v",
        "GET /done HTTP/1.1\r\nHost: {host}\r\n" + kDefaults + "\r\n"},
       "done",
       "200 OK"},
      {"no redirect returns the redirect itself",
       {Answer("302 Found", "moved", "Location: /x\r\n")},
       "/a",
       [](WebRequestOptions& o) { o.noRedirect = true; },
       {"GET /a HTTP/1.1\r\nHost: {host}\r\n" + kDefaults + "\r\n"},
       "moved",
       "302 Found"},
      {"404 returns its body",
       {Answer("404 Not Found", "nope")},
       "/missing",
       {},
       {"GET /missing HTTP/1.1\r\nHost: {host}\r\n" + kDefaults + "\r\n"},
       "nope",
       "404 Not Found"},
      {"blank, # and Chinese characters are encoded",
       {Answer("200 OK", "x")},
       "/a b#c/\xD6\xD0\xCE\xC4/k?q=\xD6\xD0&r=1/2",
       {},  // 中文 in GB18030
       {"GET /a%20b%23c/%E4%B8%AD%E6%96%87/k?q=%E4%B8%AD&r=1/2 HTTP/1.1\r\nHost: {host}\r\n" + kDefaults + "\r\n"},
       "x",
       "200 OK"},
      {"an empty path asks for / without the query",
       {Answer("200 OK", "root")},
       "?q=1",
       {},
       {"GET / HTTP/1.1\r\nHost: {host}\r\n" + kDefaults + "\r\n"},
       "root",
       "200 OK"},
      {"dot segments and percent signs stay as written",
       {Answer("200 OK", "x")},
       "/a/../b/%41%zz",
       {},
       {"GET /a/../b/%41%zz HTTP/1.1\r\nHost: {host}\r\n" + kDefaults + "\r\n"},
       "x",
       "200 OK"},
      {"a status line too short to hold a status gives an empty status text",
       {Script().Send("HTTP/ext\r\nX-A: b\r\nContent-Length: 2\r\n\r\nok")},
       "/",
       {},
       {"GET / HTTP/1.1\r\nHost: {host}\r\n" + kDefaults + "\r\n"},
       "ok",
       ""},
      {"a status line without a reason phrase",
       {Script().Send("HTTP/1.1 200\r\nContent-Length: 2\r\n\r\nok")},
       "/",
       {},
       {"GET / HTTP/1.1\r\nHost: {host}\r\n" + kDefaults + "\r\n"},
       "ok",
       "200"},
      {"a status line in another letter case still gives its status text",
       {Script().Send("hTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok")},
       "/",
       {},
       {"GET / HTTP/1.1\r\nHost: {host}\r\n" + kDefaults + "\r\n"},
       "ok",
       "200 OK"},
      {"only the first line of an answer is its status line",
       {Script().Send("HTTP/1.1 200 OK\r\nHTTP/1.1 302 Found: x\r\nLocation: /x\r\nContent-Length: 2\r\n\r\nok"),
        Answer("200 OK", "elsewhere")},
       "/",
       {},
       {"GET / HTTP/1.1\r\nHost: {host}\r\n" + kDefaults + "\r\n"},
       "ok",
       "200 OK"},
      {"interim answers are not the response",
       {Script().Send("HTTP/1.1 100 Continue\r\nX-Early: 1\r\n\r\n" + Response("200 OK", "late"))},
       "/",
       {},
       {"GET / HTTP/1.1\r\nHost: {host}\r\n" + kDefaults + "\r\n"},
       "late",
       "200 OK"},
  };
  // Every case gets a fresh server, so the request log holds only that case's traffic.
  for (const WireCase& c : cases) {
    SCOPED_TRACE(c.name);
    RawHttpServer server(c.scripts);
    WebRequestOptions options;
    if (c.configure) c.configure(options);
    // The path is appended to the bare base address, so paths that do not begin with "/", such as
    // "?q=1", reach WebRequest exactly as written.
    std::string url = server.Url("");
    url += c.path;
    const Outputs out = Call(url, options);
    EXPECT_EQ(out.text, c.text);
    EXPECT_EQ(out.status, c.status);
    std::vector<std::string> expected;
    // The port is known only once the server is running, so the placeholders are filled in here.
    for (const std::string& request : c.requests) expected.push_back(ReplaceAll(request, "{host}", server.HostPort()));
    EXPECT_EQ(server.Requests(), expected);
  }
}

// Indexes 0 to 7 map to the names in order, and both 8 and -1 fall back to GET.
TEST(WebRequestTest, MethodTableAndIndexesOutsideIt) {
  const std::vector<std::pair<int, std::string>> cases = {
      {0, "GET"},    {1, "POST"},  {2, "HEAD"},    {3, "PUT"}, {4, "OPTIONS"},
      {5, "DELETE"}, {6, "TRACE"}, {7, "CONNECT"}, {8, "GET"}, {-1, "GET"},
  };
  for (const auto& [index, name] : cases) {
    SCOPED_TRACE(index);
    RawHttpServer server({Answer("200 OK", "")});
    WebRequestOptions options;
    options.method = index;
    Call(server.Url("/m"), options);
    // Asserting rather than expecting stops the case before Requests()[0] is read from an empty
    // list.
    ASSERT_EQ(server.Requests().size(), 1u);
    EXPECT_TRUE(server.Requests()[0].starts_with(name + " /m HTTP/1.1\r\n")) << server.Requests()[0];
  }
}

// Three spellings of Set-Cookie, a zero byte inside the body and a Location on a 200 answer, all
// in one response.
TEST(WebRequestTest, OutputsOfTheFinalResponse) {
  RawHttpServer server({Script().Send(
      "HTTP/1.1 200 OK\r\nSet-Cookie: a=1; path=/\r\nset-cookie: b=2\r\nSET-COOKIE:  c=3 \r\nLocation: /next\r\n"
      "Content-Length: 5\r\n\r\nab\0cd"s)});
  const Outputs out = Call(server.Url("/"), {});
  // The text stops at the zero byte, while bytes keeps all five bytes that Content-Length
  // declared.
  EXPECT_EQ(out.text, "ab");
  EXPECT_EQ(out.bytes, "ab\0cd"s);
  EXPECT_EQ(out.status, "200 OK");
  // The header output rewrites each Set-Cookie name to one spelling but keeps the values and their
  // spacing exactly as sent.
  EXPECT_EQ(out.headers,
            "HTTP/1.1 200 OK\r\nSet-Cookie: a=1; path=/\r\nSet-Cookie: b=2\r\nSet-Cookie:  c=3 \r\nLocation: /next\r\n"
            "Content-Length: 5\r\n\r\n");
  // Only the name=value part of each cookie is kept, trimmed and joined with "; ": "a=1; path=/"
  // gives a=1 and "  c=3 " gives c=3.
  EXPECT_EQ(out.received, "a=1; b=2; c=3");
  EXPECT_EQ(out.location, "/next");
}

// The outputs describe only the final 200 answer; the hop's Set-Cookie and Location appear in none
// of them.
TEST(WebRequestTest, HeadersOfRedirectHopsAreNotReturned) {
  RawHttpServer server({Answer("301 Moved Permanently", "", "Set-Cookie: hop=1\r\nLocation: /b\r\n"),
                        Answer("200 OK", "end", "X-Final: yes\r\n")});
  const Outputs out = Call(server.Url("/a"), {});
  EXPECT_EQ(out.headers, "HTTP/1.1 200 OK\r\nX-Final: yes\r\nContent-Length: 3\r\n\r\n");
  EXPECT_EQ(out.received, "");
  // The final answer has no Location, so the location output is never written, even though the hop
  // carried one.
  EXPECT_EQ(out.location, "untouched");
}

// Cookies a redirect hop sets reach the next hop only when the caller supplied sendCookies, and
// nothing of them outlives the call.
TEST(WebRequestTest, CookiesAcrossARedirectDependOnSuppliedSendCookies) {
  // sendCookies is optional so that a null pointer (omitted) can be told apart from a pointer to
  // an empty string.
  struct Case {
    std::string name;
    std::optional<std::string> sendCookies;
    std::string firstCookieLine;
    std::string secondCookieLine;
  };
  // Omitted: no cookie reaches the second hop. Empty: the hop's s=1 is sent on. With items: s=1
  // from the hop replaces the caller's s=0 and a=1 is kept.
  const std::vector<Case> cases = {
      {"omitted", std::nullopt, "", ""},
      {"empty", "", "", "Cookie: s=1\r\n"},
      {"with items", "a=1; s=0", "Cookie: a=1; s=0\r\n", "Cookie: a=1; s=1\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RawHttpServer server({Answer("302 Found", "", "Set-Cookie: s=1; Path=/\r\nLocation: /next\r\n"),
                          Answer("200 OK", "in"), Answer("200 OK", "again")});
    // A copy per call, so each call starts from the case's own value whatever WebRequest does with
    // the string it points at.
    std::optional<std::string> cookies = c.sendCookies;
    WebRequestOptions options;
    options.sendCookies = cookies ? &*cookies : nullptr;
    EXPECT_EQ(Call(server.Url("/start"), options).text, "in");
    // A second call starts from nothing: the hop's cookie is gone.
    std::optional<std::string> fresh = c.sendCookies;
    options.sendCookies = fresh ? &*fresh : nullptr;
    Call(server.Url("/later"), options);
    const std::vector<std::string> requests = server.Requests();
    ASSERT_EQ(requests.size(), 3u);
    const std::string host = "Host: " + server.HostPort() + "\r\n";
    EXPECT_EQ(requests[0], "GET /start HTTP/1.1\r\n" + host + kDefaults + c.firstCookieLine + "\r\n");
    EXPECT_EQ(requests[1], "GET /next HTTP/1.1\r\n" + host + kDefaults + c.secondCookieLine + "\r\n");
    // The third request carries the caller's cookies only, which shows that s=1 from the earlier
    // hop was not kept.
    EXPECT_EQ(requests[2], "GET /later HTTP/1.1\r\n" + host + kDefaults + c.firstCookieLine + "\r\n");
  }
}

// A redirect to a different port is another origin; only the first request may carry the caller's
// credentials and cookies.
TEST(WebRequestTest, CredentialsAndCookiesStayWithTheirOrigin) {
  RawHttpServer other({Answer("200 OK", "elsewhere")});
  RawHttpServer first({Answer("302 Found", "", "Location: " + other.Url("/x") + "\r\n")});
  std::string cookies = "sid=42";
  WebRequestOptions options;
  options.userName = "user";
  options.password = "pass";
  options.sendCookies = &cookies;
  options.extraHeaders = "Authorization: Bearer t\r\nX-Keep: 1";
  EXPECT_EQ(Call(first.Url("/"), options).text, "elsewhere");
  ASSERT_EQ(other.Requests().size(), 1u);
  // The Basic credentials, the Bearer line from extraHeaders and the sid cookie are all dropped at
  // the new origin, while X-Keep passes through.
  EXPECT_EQ(other.Requests()[0],
            "GET /x HTTP/1.1\r\nHost: " + other.HostPort() + "\r\nX-Keep: 1\r\n" + kDefaults + "\r\n");
}

// Another origin gets none of the caller's cookies or credentials, but the cookies it set itself
// during the call go back to it.
TEST(WebRequestTest, AnotherOriginGetsBackTheCookiesItSet) {
  // The handler answers by request path, so /one redirects with a cookie and every other path
  // returns the page.
  RawHttpServer other([](const std::string& request, std::size_t) {
    return request.starts_with("GET /one ") ? Answer("302 Found", "", "Set-Cookie: s=1; Path=/\r\nLocation: /two\r\n")
                                            : Answer("200 OK", "two");
  });
  // Both servers serve both cases, so seen records how many requests other had already logged
  // before each case.
  RawHttpServer first({Answer("302 Found", "", "Location: " + other.Url("/one") + "\r\n")});
  const std::string lines = "Cookie: mine=1\r\nAuthorization: Bearer t\r\nX-Keep: 1";
  struct Case {
    std::string name;
    std::string extraHeaders;
    std::string keptLines;
  };
  const std::vector<Case> cases = {
      {"no lines of the caller", "", ""},
      {"caller's cookie and credential lines", lines, "X-Keep: 1\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t seen = other.Requests().size();
    std::string cookies = "sid=42";
    WebRequestOptions options;
    options.sendCookies = &cookies;
    options.extraHeaders = c.extraHeaders;
    EXPECT_EQ(Call(first.Url("/"), options).text, "two");
    const std::vector<std::string> requests = other.Requests();
    ASSERT_EQ(requests.size(), seen + 2);
    const std::string host = "Host: " + other.HostPort() + "\r\n";
    // keptLines is empty or X-Keep only: the caller's Cookie and Authorization lines from
    // extraHeaders never reach the other origin.
    EXPECT_EQ(requests[seen], "GET /one HTTP/1.1\r\n" + host + c.keptLines + kDefaults + "\r\n");
    // The second hop gets back s=1, which this origin set during the call, but not the caller's
    // sid=42.
    EXPECT_EQ(requests[seen + 1], "GET /two HTTP/1.1\r\n" + host + c.keptLines + kDefaults + "Cookie: s=1\r\n\r\n");
  }
}

// A redirect's cookie for a whole domain reaches the next host under it, unless that domain is a
// public suffix ("localhost" is one: every name under it is a site of its own).
TEST(WebRequestTest, ACookieForAPublicSuffixDoesNotCrossSites) {
  struct Case {
    std::string domain;
    std::string cookieLine;
  };
  // site.localhost covers both a.site.localhost and b.site.localhost, so the cookie crosses;
  // .localhost and localhost are public suffixes, so it does not.
  const std::vector<Case> cases = {
      {"site.localhost", "Cookie: s=1\r\n"},
      {".localhost", ""},
      {"localhost", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.domain);
    std::string port;
    // The handler reads port by reference; it is filled in only after the server starts and before
    // any request arrives.
    RawHttpServer server([&](const std::string& request, std::size_t) {
      return request.starts_with("GET /one ") ? Answer("302 Found", "",
                                                       "Set-Cookie: s=1; Path=/; Domain=" + c.domain +
                                                           "\r\nLocation: http://b.site.localhost:" + port + "/two\r\n")
                                              : Answer("200 OK", "two");
    });
    // Both host names resolve to the loopback server, so one server plays both sites and tells
    // them apart only by the Host line.
    port = std::to_string(server.port());
    std::string cookies;
    WebRequestOptions options;
    options.sendCookies = &cookies;
    EXPECT_EQ(Call("http://a.site.localhost:" + port + "/one", options).text, "two");
    const std::vector<std::string> requests = server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1],
              "GET /two HTTP/1.1\r\nHost: b.site.localhost:" + port + "\r\n" + kDefaults + c.cookieLine + "\r\n");
  }
}

// Credentials come only from the caller's arguments, never from a Location the server sent.
TEST(WebRequestTest, ARedirectTargetsUserAndPasswordAreNotSent) {
  std::string target;
  RawHttpServer server([&target](const std::string& request, std::size_t) {
    return request.starts_with("GET /a ") ? Answer("302 Found", "", "Location: " + target + "\r\n")
                                          : Answer("200 OK", "b");
  });
  // The target points back at the same server but carries a user name and password in the address.
  target = "http://someone:secret@" + server.HostPort() + "/b";
  EXPECT_EQ(Call(server.Url("/a"), {}).text, "b");
  const std::vector<std::string> requests = server.Requests();
  ASSERT_EQ(requests.size(), 2u);
  // No Authorization line is sent, even though the redirect named credentials.
  EXPECT_EQ(requests[1], "GET /b HTTP/1.1\r\nHost: " + server.HostPort() + "\r\n" + kDefaults + "\r\n");
}

// Every byte of the Host line is one the address meant: a name outside ASCII goes in its IDNA form,
// a host that decodes to anything but letters, digits, "-" and "." goes nowhere. Names under
// .localhost reach the loopback server.
TEST(WebRequestTest, HostsGoOnTheWireAsTheAddressMeantThem) {
  // Each case either asks the server directly, or asks /r and follows the redirect in location.
  struct Case {
    std::string name;
    std::string path;      // asked of the server; "{port}" stands for its port
    std::string location;  // the answer to it: a redirect there, or "" for a page
    std::vector<std::string> requests;
    std::string text;
    std::string status;
  };
  // The expected Host line for both the GB18030 name and the UTF-8 name, which shows that both
  // reach the same encoded form.
  const std::string ace = "Host: xn--fiq228c.localhost:{port}\r\n";
  // A bad name in the caller's address fails with 701 before any request is sent. A bad name in a
  // redirect instead returns the 302 itself as the result.
  const std::vector<Case> cases = {
      {"a GB18030 name",
       "http://\xD6\xD0\xCE\xC4.localhost:{port}/x",
       "",
       {"GET /x HTTP/1.1\r\n" + ace + kDefaults + "\r\n"},
       "page",
       "200 OK"},
      {"a control byte behind a percent sign",
       "http://a%7fb.localhost:{port}/x",
       "",
       {},
       "",
       Gbk("701 解析URL地址失败!")},
      {"a redirect to a UTF-8 name",
       "http://127.0.0.1:{port}/r",
       "http://\xE4\xB8\xAD\xE6\x96\x87.localhost:{port}/y",
       {"GET /r HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n" + kDefaults + "\r\n",
        "GET /y HTTP/1.1\r\n" + ace + kDefaults + "\r\n"},
       "page",
       "200 OK"},
      {"a redirect to a control byte",
       "http://127.0.0.1:{port}/r",
       "http://a%7fb.localhost:{port}/y",
       {"GET /r HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n" + kDefaults + "\r\n"},
       "moved",
       "302 Found"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string port;
    // port is captured by reference and set below, once the server exists.
    RawHttpServer server([&](const std::string& request, std::size_t) {
      return request.starts_with("GET /r ")
                 ? Answer("302 Found", "moved", "Location: " + ReplaceAll(c.location, "{port}", port) + "\r\n")
                 : Answer("200 OK", "page");
    });
    port = std::to_string(server.port());
    // The path is filled with the real port before it is called, and the expected requests are
    // filled the same way below.
    const Outputs out = Call(ReplaceAll(c.path, "{port}", port), {});
    EXPECT_EQ(out.text, c.text);
    EXPECT_EQ(out.status, c.status);
    std::vector<std::string> expected;
    for (const std::string& request : c.requests) expected.push_back(ReplaceAll(request, "{port}", port));
    EXPECT_EQ(server.Requests(), expected);
  }
}

// The request line carries the absolute address while Host still names the origin, and the proxy
// credentials go in a Proxy-Authorization line.
TEST(WebRequestTest, NamedProxyGetsTheAbsoluteAddress) {
  RawHttpServer proxy({Answer("200 OK", "via proxy")});
  WebRequestOptions options;
  const std::string proxyAddress = proxy.HostPort();
  options.proxyAddress = proxyAddress;
  options.proxyUserName = "pu";
  options.proxyPassword = "pp";
  // A .invalid name never resolves, so only a request through the proxy can succeed.
  const Outputs out = Call("http://orvane.invalid/x?y=1", options);
  // On failure, the status is printed in UTF-8 so the message can be read.
  EXPECT_EQ(out.text, "via proxy") << codepage::Gb18030ToUtf8(out.status);
  ASSERT_EQ(proxy.Requests().size(), 1u);
  EXPECT_EQ(proxy.Requests()[0],
            "GET http://orvane.invalid/x?y=1 HTTP/1.1\r\nHost: orvane.invalid\r\n"
            "Proxy-Authorization: Basic cHU6cHA=\r\n" +
                kDefaults + "\r\n");
}

// Both the lowercase and the uppercase environment variables are set, and the trap server must see
// no request at all.
TEST(WebRequestTest, ProxyFromTheEnvironmentIsIgnored) {
  RawHttpServer server({Answer("200 OK", "direct")});
  RawHttpServer trap({Answer("200 OK", "proxied")});
  const std::string proxy = trap.Url("/");
  ::setenv("http_proxy", proxy.c_str(), 1);
  ::setenv("ALL_PROXY", proxy.c_str(), 1);
  // The variables are removed right after the call so that they cannot reach later tests.
  const Outputs out = Call(server.Url("/"), {});
  ::unsetenv("http_proxy");
  ::unsetenv("ALL_PROXY");
  EXPECT_EQ(out.text, "direct");
  EXPECT_TRUE(trap.Requests().empty());
}

// A case with no scripts gets no server, so url must already be complete.
struct FailureCase {
  std::string name;
  std::vector<Script> scripts;  // empty: the address names no running server
  std::string url;              // "{server}" stands for the server's address
  std::function<void(WebRequestOptions&)> configure;
  // Converted with Gbk before comparing, because WebRequest writes the status in GB18030.
  std::string message;  // UTF-8 here
};

// Every failure writes its numbered message to the status output, returns empty text and leaves
// headers, bytes and location untouched.
TEST(WebRequestTest, FailuresWriteTheirMessageAndReturnNothing) {
  // Nothing listens on this port, so the connection is refused.
  const std::string refused = "http://127.0.0.1:" + std::to_string(testing::UnusedPort()) + "/";
  const auto oneSecond = [](WebRequestOptions& o) { o.timeoutSeconds = 1; };
  const testing::DeafListener deaf;
  // 64 MiB cannot fit in the socket buffers of a listener that never reads, so the send blocks
  // until the one-second timeout and fails with 711.
  const std::string bigBody(64 << 20, 'x');                                 // far more than the socket buffers hold
  const std::string hugeProxy = "127.0.0.1:1" + std::string(8 << 20, '0');  // longer than libcurl takes a text
  const auto stallingPost = [&bigBody](WebRequestOptions& o) {
    o.method = 1;
    o.postData = bigBody;
    o.timeoutSeconds = 1;
  };
  // Failures are grouped by message number: 701 address, 702 proxy setting, 703 connection, 710
  // header lines, 711 send, 712 no usable answer, 713 body read.
  const std::vector<FailureCase> cases = {
      {"empty address", {}, "", {}, "701 解析URL地址失败!"},
      {"malformed address", {}, "http://", {}, "701 解析URL地址失败!"},
      {"no scheme", {}, "orvane.invalid/x", {}, "701 解析URL地址失败!"},
      {"another scheme", {}, "ftp://127.0.0.1/x", {}, "701 解析URL地址失败!"},
      {"bad port", {}, "http://127.0.0.1:99999/", {}, "701 解析URL地址失败!"},
      {"redirect to another scheme",
       {Answer("302 Found", "", "Location: file:///etc/passwd\r\n")},
       "{server}/r",
       {},
       "701 解析URL地址失败!"},
      {"a proxy that cannot be set",
       {},
       "http://orvane.invalid/",
       [&hugeProxy](WebRequestOptions& o) { o.proxyAddress = hugeProxy; },
       "702 创建WinHttp会话失败!"},
      {"refused connection", {}, refused, {}, "703 创建WinHttp连接失败!"},
      {"header line without a name",
       {Answer("200 OK", "x")},
       "{server}/",
       [](WebRequestOptions& o) { o.extraHeaders = "no colon here"; },
       "710 设置协议头失败!"},
      {"header line with a bare line feed",
       {Answer("200 OK", "x")},
       "{server}/",
       [](WebRequestOptions& o) { o.extraHeaders = "X-A: 1\nX-Injected: 2"; },
       "710 设置协议头失败!"},
      {"a send that stalls", {}, deaf.Url("/upload"), stallingPost, "711 发送请求失败!"},
      {"closed without an answer", {Script().Close()}, "{server}/", {}, "712 服务器未响应!"},
      {"a whole body sent and no answer",
       {Script().Close()},
       "{server}/",
       [](WebRequestOptions& o) {
         // The whole body is sent, and only then does the server close without answering.
         o.method = 1;
         o.postData = "a=1";
       },
       "712 服务器未响应!"},
      {"not HTTP at all", {Script().Send("garbage\r\n\r\n").Close()}, "{server}/", {}, "712 服务器未响应!"},
      {"silent server", {Script().Delay(10s)}, "{server}/", oneSecond, "712 服务器未响应!"},
      {"silent inside the header",
       {Script().Send("HTTP/1.1 200 OK\r\nX-A: 1\r\n").Delay(10s)},
       "{server}/",
       oneSecond,
       "712 服务器未响应!"},
      {"endless redirects", {Answer("302 Found", "", "Location: /again\r\n")}, "{server}/", {}, "712 服务器未响应!"},
      // Past 256 MiB a body is refused rather than held (the service's pages are far smaller).
      {"a body over 256 MiB",
       {Script()
            .Send("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string((256u << 20) + 1) + "\r\n\r\n")
            .SendRepeated(std::string(1 << 20, 'b'), 256)
            .Send("b")},
       "{server}/",
       {},
       "713 读取数据失败!"},
      {"a body past the caller's bound",
       {Answer("200 OK", "0123456789a")},
       "{server}/",
       [](WebRequestOptions& o) { o.maxBodyBytes = 10; },
       "713 读取数据失败!"},
      {"connection lost inside the body",
       {Script().Send("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nonly a part").Close()},
       "{server}/",
       {},
       "713 读取数据失败!"},
      {"silent inside the body",
       {Script().Send("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nonly a part").Delay(10s)},
       "{server}/",
       oneSecond,
       "713 读取数据失败!"},
  };
  // The server lives in an optional, so cases without scripts create none and the server stays
  // alive until the end of the loop body.
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<RawHttpServer> server;
    std::string url = c.url;
    if (!c.scripts.empty()) {
      server.emplace(c.scripts);
      // Filled with the server's base address, which is known only once it is running.
      url = ReplaceAll(url, "{server}", server->Url(""));
    }
    WebRequestOptions options;
    if (c.configure) c.configure(options);
    const Outputs out = Call(url, options);
    EXPECT_EQ(out.text, "");
    EXPECT_EQ(out.status, Gbk(c.message));
    // None of these outputs is written on failure, which sets the outputs of a failure apart from
    // those of a successful exchange.
    EXPECT_EQ(out.headers, "untouched");
    EXPECT_EQ(out.bytes, "untouched");
    EXPECT_EQ(out.location, "untouched");
  }
}

// A header block that starts with a folded line has nothing to unfold onto. libcurl 7.88 unfolds
// it onto the previous request's freed header when one easy handle runs a second request, so each
// request gets a handle of its own; the line is then answered as a broken header.
TEST(WebRequestTest, AFoldedFirstHeaderLineAfterARedirectIsNoAnswer) {
  // The first header line starts with a space, which makes it a continuation line.
  const std::string folded = "HTTP/1.1 200 OK\r\n x: y\r\nContent-Length: 2\r\n\r\nok";
  RawHttpServer server({Answer("302 Found", "", "Location: /next\r\n"), Script().Send(folded)});
  const Outputs out = Call(server.Url("/"), {});
  EXPECT_EQ(out.text, "");
  EXPECT_EQ(out.status, Gbk("712 服务器未响应!"));
  // Both requests reached the server, so the 712 comes from reading the second answer, not from
  // the redirect.
  EXPECT_EQ(server.Requests().size(), 2u);
}

TEST(WebRequestTest, EndlessRedirectsStopAfterTen) {
  RawHttpServer server({Answer("302 Found", "", "Location: /again\r\n")});
  Call(server.Url("/"), {});
  // Eleven requests: the first one plus ten followed redirects, after which the call fails with
  // 712 as in the failure table.
  EXPECT_EQ(server.Requests().size(), 11u);
}

// The timeout bounds each wait for data, not the whole exchange.
TEST(WebRequestTest, ATrickleOutlastingTheTimeoutStillArrives) {
  Script trickle;
  trickle.Send("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\n");
  // Five bytes, each after a 350 ms pause: about 1.75 s in all, more than the one-second timeout,
  // yet no single gap reaches it.
  for (const char c : std::string("slow!")) trickle.Delay(350ms).Send(std::string(1, c));
  RawHttpServer server({trickle});
  WebRequestOptions options;
  options.timeoutSeconds = 1;
  const Outputs out = Call(server.Url("/"), options);
  EXPECT_EQ(out.text, "slow!");
  EXPECT_EQ(out.status, "200 OK");
}

TEST(WebRequestTest, StopEndsTheCallQuietly) {
  RawHttpServer server({Script().Delay(20s)});
  // The stop token is the only way this call ends early; the server stays silent for 20 seconds.
  std::stop_source stop;
  WebRequestOptions options;
  options.stop = stop.get_token();
  // The stop is requested only after the server has logged the request, so the call is already
  // waiting for an answer when it is stopped.
  std::thread stopper([&] {
    server.WaitForRequests(1);
    stop.request_stop();
  });
  const Outputs out = Call(server.Url("/"), options);
  stopper.join();
  EXPECT_EQ(out.text, "");
  // The status stays "untouched": a stop writes no message, unlike the numbered failures.
  EXPECT_EQ(out.status, "untouched");
}

TEST(WebRequestTest, CallsFromManyThreadsAtOnce) {
  RawHttpServer server([](const std::string& request, std::size_t) {
    // Takes the text between "GET " and the next space as the path; for "GET /t3 HTTP/1.1" it
    // reads from index 4 up to index 7 and gives "/t3".
    const std::string path = request.substr(4, request.find(' ', 4) - 4);
    return Script().Send(Response("200 OK", path));
  });
  std::vector<std::string> results(8);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < results.size(); ++i) {
    // Each thread writes only its own slot, so the results need no lock, and join makes every
    // write visible before the checks.
    threads.emplace_back([&, i] { results[i] = WebRequest(server.Url("/t" + std::to_string(i))); });
  }
  for (std::thread& t : threads) t.join();
  // Each thread must get the answer to its own path, so no call may pick up another call's
  // response.
  for (std::size_t i = 0; i < results.size(); ++i) EXPECT_EQ(results[i], "/t" + std::to_string(i));
}

}  // namespace
}  // namespace orvane
