/*
 * Drives Session::Send against local RawHttpServer instances to pin down connection reuse,
 * redirect handling, failure kinds, body sinks, progress reports and time bounds. Each test gives
 * a server a list of scripts made of bytes to send, delays and closes, which the server plays in
 * order to the requests it receives. A Request built by Get is pointed at the server's URL and
 * sent through a fresh Session. The test then checks the Response together with what the server
 * recorded: how many connections it accepted and the raw requests it received.
 */
#include "http/HttpClient.h"

#include "support/RawHttpServer.h"

#include <gtest/gtest.h>

#include <thread>

namespace orvane::http {
namespace {

using namespace std::literals;
using testing::Answer;
using testing::RawHttpServer;
using testing::Script;

// `url` must outlive the request.
Request Get(std::string_view url) {
  Request request;
  request.url = url;
  return request;
}

// The request line of each request the server received.
std::vector<std::string> RequestLines(const RawHttpServer& server) {
  std::vector<std::string> lines;
  // Cuts each recorded request at its first CRLF; a request with none is kept whole, since find
  // then yields npos and substr takes the rest.
  for (const std::string& request : server.Requests()) lines.push_back(request.substr(0, request.find("\r\n")));
  return lines;
}

// The two servers are used alternately over three rounds: six requests, yet one connection each,
// so reaching one host does not close the connection kept for the other.
TEST(HttpClientTest, ASessionKeepsItsConnectionsFromRequestToRequest) {
  RawHttpServer main({Answer("200 OK", "main")});
  RawHttpServer audio({Answer("200 OK", "audio")});
  Session session;
  for (int round = 0; round < 3; ++round) {
    EXPECT_EQ(session.Send(Get(main.Url("/page"))).body, "main");
    EXPECT_EQ(session.Send(Get(audio.Url("/track"))).body, "audio");
  }
  // Hosts side by side, one connection each.
  EXPECT_EQ(main.Connections(), 1u);
  EXPECT_EQ(audio.Connections(), 1u);
}

TEST(HttpClientTest, ARedirectFollowedOverTheSameConnection) {
  // Announces 1000000000 body bytes but sends only four and then waits 10 s, so a client that
  // tried to drain this redirect would stall for the whole delay.
  const std::string bigPage = "HTTP/1.1 302 Found\r\nLocation: /b\r\nContent-Length: 1000000000\r\n\r\npage";
  struct Case {
    std::string name;
    Script redirect;
    std::size_t connections;
  };
  const std::vector<Case> cases = {
      {"small page read and dropped", Answer("302 Found", "moved", "Location: /b\r\n"), 1},
      // A large page is not read: its connection ends instead.
      {"large page left unread", Script().Send(bigPage).Delay(10s), 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RawHttpServer server({c.redirect, Answer("200 OK", "there")});
    Session session;
    const Response response = session.Send(Get(server.Url("/a")));
    EXPECT_EQ(response.failure, Failure::None);
    EXPECT_EQ(response.body, "there");
    EXPECT_EQ(response.head.statusLine, "HTTP/1.1 200 OK");
    // 1 means the follow-up to /b went out on the redirect's connection; 2 means it took a new
    // one.
    EXPECT_EQ(server.Connections(), c.connections);
  }
}

// A kept connection the server has closed is no failure: the request goes out on a new one, once.
TEST(HttpClientTest, AClosedKeptConnectionIsReplaced) {
  // Every case ends with two connections; the expected request lines tell whether the second
  // request was sent once or repeated on the new connection.
  struct Case {
    std::string name;
    std::vector<Script> scripts;
    Method second;
    Failure failure;
    std::vector<std::string> lines;
  };
  // The PUT case is resent just like the GET although it carries a body, while the last case shows
  // a POST whose connection closes unanswered ends as NoCompleteHeader with a single POST line.
  const std::vector<Case> cases = {
      {"closed after its answer",
       {Script().Send(testing::Response("200 OK", "one")).Close(), Answer("200 OK", "two")},
       Method::Get,
       Failure::None,
       {"GET /1 HTTP/1.1", "GET /2 HTTP/1.1"}},
      {"closed on the next request, unanswered",
       {Answer("200 OK", "one"), Script().Close(), Answer("200 OK", "two")},
       Method::Get,
       Failure::None,
       {"GET /1 HTTP/1.1", "GET /2 HTTP/1.1", "GET /2 HTTP/1.1"}},
      {"a repeatable method with a body",
       {Answer("200 OK", "one"), Script().Close(), Answer("200 OK", "two")},
       Method::Put,
       Failure::None,
       {"GET /1 HTTP/1.1", "PUT /2 HTTP/1.1", "PUT /2 HTTP/1.1"}},
      // A POST never goes out on a kept connection, so it is never sent twice.
      {"a POST takes a new connection",
       {Answer("200 OK", "one"), Answer("200 OK", "two")},
       Method::Post,
       Failure::None,
       {"GET /1 HTTP/1.1", "POST /2 HTTP/1.1"}},
      {"a POST is not sent again",
       {Answer("200 OK", "one"), Script().Close()},
       Method::Post,
       Failure::NoCompleteHeader,
       {"GET /1 HTTP/1.1", "POST /2 HTTP/1.1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RawHttpServer server(c.scripts);
    Session session;
    EXPECT_EQ(session.Send(Get(server.Url("/1"))).body, "one");
    // Kept in a named string so the URL outlives the request, as Get requires.
    const std::string url = server.Url("/2");
    Request second = Get(url);
    second.method = c.second;
    second.body = "data";
    const Response response = session.Send(second);
    EXPECT_EQ(response.failure, c.failure);
    // The body is compared only when the second send succeeded.
    if (c.failure == Failure::None) {
      EXPECT_EQ(response.body, "two");
    }
    EXPECT_EQ(RequestLines(server), c.lines);
    // In every case the first connection serves /1, and exactly one more is opened, for the retry
    // or for the POST.
    EXPECT_EQ(server.Connections(), 2u);
  }
}

// libcurl 7.88 unfolds a folded first header line onto the previous request's freed header when a
// handle runs a second request; every request here has a handle of its own.
TEST(HttpClientTest, AFoldedFirstHeaderLineOnAKeptConnectionIsABrokenHeader) {
  // Its first header line starts with a space, a folded continuation with no earlier header line
  // to join.
  const std::string folded = "HTTP/1.1 200 OK\r\n x: y\r\nContent-Length: 2\r\n\r\nok";
  RawHttpServer server({Answer("200 OK", "first"), Script().Send(folded), Answer("200 OK", "third")});
  Session session;
  EXPECT_EQ(session.Send(Get(server.Url("/1"))).body, "first");
  EXPECT_EQ(session.Send(Get(server.Url("/2"))).failure, Failure::NoCompleteHeader);
  // The broken answer fails only its own request; the session still serves the third one.
  EXPECT_EQ(session.Send(Get(server.Url("/3"))).body, "third");
}

TEST(HttpClientTest, FailureKinds) {
  // Used only by the stalling-send case, which pushes a 64 MiB body at it with a 300 ms idle
  // timeout.
  const testing::DeafListener deaf;
  const std::string cutShort = "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\npartial";
  struct Case {
    std::string name;
    std::vector<Script> scripts;  // empty: the address is `url` as it stands
    std::string url;
    std::function<void(Request&)> configure;
    Failure failure;
    int status;  // of the final answer, 0 when its header never came
  };
  // Cuts the idle timeout so the 10 s script delays end as TimedOut after about 300 ms instead of
  // being waited out.
  const auto shortIdle = [](Request& r) { r.idleTimeout = 300ms; };
  const std::vector<Case> cases = {
      {"bad address", {}, "ftp://127.0.0.1/x", {}, Failure::BadAddress, 0},
      {"nothing listens",
       {},
       "http://127.0.0.1:" + std::to_string(testing::UnusedPort()) + "/",
       {},
       Failure::CannotConnect,
       0},
      {"a header line that cannot be sent",
       {Answer("200 OK", "")},
       "/",
       [](Request& r) { r.headers = [](const Hop&) { return std::string("no colon"); }; },
       Failure::BadHeader,
       0},
      {"a send that stalls",
       {},
       deaf.Url("/"),
       [](Request& r) {
         // 64 << 20 is 64 MiB; static, so the string still exists after this lambda returns and
         // while the request is sent.
         static const std::string big(64 << 20, 'x');
         r.method = Method::Post;
         r.body = big;
         r.idleTimeout = 300ms;
       },
       Failure::SendFailed,
       0},
      {"closed without an answer", {Script().Close()}, "/", {}, Failure::NoCompleteHeader, 0},
      {"silent before the header", {Script().Delay(10s)}, "/", shortIdle, Failure::TimedOut, 0},
      {"silent inside the body", {Script().Send(cutShort).Delay(10s)}, "/", shortIdle, Failure::TimedOut, 200},
      {"lost inside the body", {Script().Send(cutShort).Close()}, "/", {}, Failure::LostInBody, 200},
      {"past the bound",
       {Answer("200 OK", "12345")},
       "/",
       [](Request& r) { r.maxBodyBytes = 4; },
       Failure::TooLarge,
       200},
      {"endless redirects", {Answer("302 Found", "", "Location: /again\r\n")}, "/", {}, Failure::TooManyRedirects, 302},
      {"redirect to another scheme",
       {Answer("302 Found", "", "Location: ftp://x/\r\n")},
       "/",
       {},
       Failure::BadAddress,
       302},
      {"an error status is an answer", {Answer("404 Not Found", "nope")}, "/", {}, Failure::None, 404},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Cases without scripts start no server at all.
    std::optional<RawHttpServer> server;
    std::string url = c.url;
    // With scripts, the case's url field is only a path on the fresh server.
    if (!c.scripts.empty()) {
      server.emplace(c.scripts);
      url = server->Url(c.url);
    }
    Request request = Get(url);
    if (c.configure) c.configure(request);
    Session session;
    const Response response = session.Send(request);
    EXPECT_EQ(response.failure, c.failure);
    // A failure after the header still reports that header's status (200, 302), while a failure
    // before it leaves 0.
    EXPECT_EQ(response.head.status, c.status);
  }
}

TEST(HttpClientTest, AStopEndsTheRequestAsCancelled) {
  RawHttpServer server({Script().Delay(20s)});
  std::stop_source stop;
  const std::string url = server.Url("/");
  Request request = Get(url);
  request.stop = stop.get_token();
  std::thread stopper([&] {
    // Waiting until the server holds the request makes the stop land while Send waits out the 20 s
    // delay, not before the request goes out.
    server.WaitForRequests(1);
    stop.request_stop();
  });
  Session session;
  EXPECT_EQ(session.Send(request).failure, Failure::Cancelled);
  stopper.join();
}

// Records the status line of every head offered to Accept and all body bytes written, and accepts
// or refuses each head as chosen at construction.
class RecordingSink final : public BodySink {
 public:
  explicit RecordingSink(bool accept) : accept_(accept) {}
  bool Accept(const ResponseHead& head) override {
    heads.push_back(head.statusLine);
    return accept_;
  }
  bool Write(std::string_view bytes) override {
    body.append(bytes);
    return true;
  }
  std::vector<std::string> heads;
  std::string body;

 private:
  bool accept_;
};

// The sink judges the final answer alone (not a redirect, not a 1xx answer) before any body byte.
TEST(HttpClientTest, TheSinkSeesTheFinalHeadFirstAndMayRefuseIt) {
  const std::vector<Script> scripts = {Answer("301 Moved Permanently", "moved", "Location: /b\r\n"),
                                       Script().Send("HTTP/1.1 100 Continue\r\n\r\n" +
                                                     testing::Response("200 OK", "final body", "Set-Cookie: a=1\r\n"))};
  for (const bool accept : {true, false}) {
    SCOPED_TRACE(accept);
    RawHttpServer server(scripts);
    RecordingSink sink(accept);
    Session session;
    const Response response = session.Send(Get(server.Url("/a")), &sink);
    EXPECT_EQ(sink.heads, std::vector<std::string>{"HTTP/1.1 200 OK"});
    EXPECT_EQ(response.failure, accept ? Failure::None : Failure::Refused);
    EXPECT_EQ(sink.body, accept ? "final body" : "");
    // With a sink the body bytes go to the sink alone, so Response.body stays empty whether the
    // sink accepted or refused.
    EXPECT_EQ(response.body, "");
    // Only the final answer's header is kept, without the 301 or the 100 Continue; Content-Length
    // 10 is the length of "final body".
    EXPECT_EQ(response.head.headers, "HTTP/1.1 200 OK\r\nSet-Cookie: a=1\r\nContent-Length: 10\r\n\r\n");
    // The cookie is taken from the final head even when the sink refused it.
    EXPECT_EQ(response.head.cookies, std::vector<std::string>{"a=1"});
  }
}

TEST(HttpClientTest, ProgressCountsTheBodyAgainstTheAnnouncedTotal) {
  const std::string chunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n";
  struct Case {
    std::string name;
    Script script;
    std::optional<std::uint64_t> total;
  };
  const std::vector<Case> cases = {
      {"announced", Script().Send("HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\nabc").Delay(50ms).Send("def"), 6},
      {"not announced", Script().Send(chunked), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RawHttpServer server({c.script});
    std::vector<std::pair<std::uint64_t, std::optional<std::uint64_t>>> calls;
    const std::string url = server.Url("/");
    Request request = Get(url);
    request.progress = [&calls](std::uint64_t received, std::optional<std::uint64_t> total) {
      calls.emplace_back(received, total);
    };
    Session session;
    const Response response = session.Send(request);
    ASSERT_EQ(response.failure, Failure::None);
    ASSERT_FALSE(calls.empty());
    // The last report matches the whole body: 6 bytes announced, 3 for the chunked one.
    EXPECT_EQ(calls.back().first, response.body.size());
    // Every call carries the same total: the Content-Length when announced, otherwise nullopt.
    for (const auto& [received, total] : calls) EXPECT_EQ(total, c.total);
  }
}

// A byte every 50 ms: the idle timeout alone would wait for as long as the server keeps it up.
Script Trickle(std::string head, std::size_t bytes) {
  Script script;
  script.Send(std::move(head));
  // 400 bytes at 50 ms each take about 20 s, far past the 500 ms bounds used below.
  for (std::size_t i = 0; i < bytes; ++i) script.Send("x").Delay(50ms);
  return script;
}

TEST(HttpClientTest, ATrickleOrAnAnswerPastItsDeadlineEnds) {
  // One byte per 50 ms is about 10 bytes per 500 ms, far below the 1024 bytes asked for, so these
  // bounds end the trickle as TooSlow.
  const TimeBounds lowSpeed{.lowSpeedBytes = 1024, .lowSpeedTime = 500ms};
  // With lowSpeedTime 0 ms the same trickle is expected to end as TimedOut from the 500 ms
  // deadline rather than as TooSlow.
  const TimeBounds deadline{.lowSpeedTime = 0ms, .deadline = 500ms};
  // Header lines one at a time, each short enough to reset the idle clock.
  Script headerLines;
  headerLines.Send("HTTP/1.1 200 OK\r\n");
  // 400 lines at 50 ms each, about 20 s of header with no blank line, so no status is ever
  // reported.
  for (int i = 0; i < 400; ++i) headerLines.Send("X-Pad: " + std::to_string(i) + "\r\n").Delay(50ms);
  struct Case {
    std::string name;
    Script script;
    TimeBounds bounds;
    Failure failure;
    int status;
  };
  const std::vector<Case> cases = {
      {"a trickling body", Trickle("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n", 400), lowSpeed,
       Failure::TooSlow, 200},
      {"trickling header lines", headerLines, lowSpeed, Failure::TooSlow, 0},
      {"a trickle past the deadline", Trickle("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n", 400), deadline,
       Failure::TimedOut, 200},
      {"a slow redirect chain past the deadline",
       Script().Delay(200ms).Send(testing::Response("302 Found", "", "Location: /again\r\n")), deadline,
       Failure::TimedOut, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RawHttpServer server({c.script});
    const std::string url = server.Url("/");
    Request request = Get(url);
    request.bounds = c.bounds;
    Session session;
    const Response response = session.Send(request);
    EXPECT_EQ(response.failure, c.failure);
    // For the redirect chain the deadline spans every hop: at 200 ms per answer it passes during
    // the third wait, at about 500 ms, before that header arrives, hence status 0.
    EXPECT_EQ(response.head.status, c.status);
  }
}

TEST(HttpClientTest, TimeInTheSinkIsNoSlownessOfTheServer) {
  RawHttpServer server({testing::Answer("200 OK", std::string(4000, 'a'))});
  class SlowSink final : public BodySink {
   public:
    bool Accept(const ResponseHead&) override { return true; }
    bool Write(std::string_view) override {
      std::this_thread::sleep_for(700ms);
      return true;
    }
  } sink;
  const std::string url = server.Url("/");
  Request request = Get(url);
  // Each Write sleeps 700 ms, past the 300 ms window for 1 << 20 bytes (1 MiB); Failure::None
  // shows time spent in the sink is not held against the server.
  request.bounds = {.lowSpeedBytes = 1 << 20, .lowSpeedTime = 300ms};
  Session session;
  EXPECT_EQ(session.Send(request, &sink).failure, Failure::None);
}

// Bytes past the end of an answer (past its Content-Length, past a chunked body's last chunk) are
// never read as the next answer: that connection is dropped and the next request takes a new one.
TEST(HttpClientTest, BytesPastTheEndOfAnAnswerDropItsConnection) {
  // A whole second answer that arrives after the first on the same connection and must not be
  // taken as the reply to /2.
  const std::string surplus = testing::Response("200 OK", "surplus");
  const std::string chunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nfirst\r\n0\r\n\r\n";
  struct Case {
    std::string name;
    Script first;
  };
  const std::vector<Case> cases = {
      {"past the Content-Length, in the same write", Script().Send(testing::Response("200 OK", "first") + surplus)},
      {"past the Content-Length, a moment later",
       Script().Send(testing::Response("200 OK", "first")).Delay(20ms).Send(surplus)},
      {"past the chunked body", Script().Send(chunked + surplus)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RawHttpServer server({c.first, Answer("200 OK", "second")});
    Session session;
    EXPECT_EQ(session.Send(Get(server.Url("/1"))).body, "first");
    // What a server sends late cannot be told from an answer; what has come by the next request can.
    std::this_thread::sleep_for(200ms);
    const Response second = session.Send(Get(server.Url("/2")));
    EXPECT_EQ(second.failure, Failure::None);
    EXPECT_EQ(second.body, "second");
    // Two connections: the one that carried the surplus was dropped, so /2 went out on a new one
    // and got the second script's answer.
    EXPECT_EQ(server.Connections(), 2u);
  }
}

}  // namespace
}  // namespace orvane::http
