/*
 * Exercises FetchBytes and FetchToFile against a scripted local HTTP server, checking which
 * answers give a body or a saved file and which give nothing. One table of FetchCase rows drives
 * both functions. Each row holds server scripts, limits and the body expected, so the in-memory
 * fetch and the file save are held to the same verdicts. The FetchToFile tests run in a scratch
 * folder and end each case by checking that only the target's name remains, so no temporary
 * survives a failure, cancel or retry. Other tests drive the transfer driver through a tunnelling
 * proxy and cover resuming, refusing an answer by its head, lent files and paced writing.
 */
#include "http/HttpFetch.h"

#include "http/CurlTransfer.h"
#include "support/RawHttpServer.h"

#include <curl/curl.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <thread>
#include "support/ScratchFolder.h"

namespace orvane {
namespace {

using namespace std::literals;
using testing::Answer;
using testing::RawHttpServer;
using testing::Response;
using testing::Script;

// A 300 ms idle limit is short enough that a script delaying 10 s counts as a stall, yet longer
// than the 120 ms gaps of the trickle test.
FetchOptions ShortIdle() {
  FetchOptions options;
  options.idleTimeout = 300ms;
  return options;
}

// The idle limit and byte cap for one case, copied into FetchOptions by options(); a maxBytes of 0
// acts as no cap, since the 300 KiB body with default limits is still expected whole.
struct Limits {
  std::chrono::milliseconds idle = 30s;
  std::size_t maxBytes = 0;
};
constexpr Limits kShortIdle{300ms, 0};
// A cap of 4 bytes is inclusive: the 4-byte "1234" is taken and the 5-byte "12345" gives nothing.
constexpr Limits kCapped{30s, 4};

// One row of the shared table: the scripts the server plays, one per request in order, the limits,
// and the body expected, where nullopt means the fetch must fail. Rows with one script and several
// requests, such as endless redirects, rely on the server playing the last script again.
struct FetchCase {
  std::string name;
  std::vector<Script> scripts;
  Limits limits;
  std::optional<std::string> expected;

  // Only the idle timeout and the cap come from the row; every other option keeps its default.
  FetchOptions options() const {
    FetchOptions options;
    options.idleTimeout = limits.idle;
    options.maxBytes = limits.maxBytes;
    return options;
  }
};

// FetchBytes must answer exactly expected, while FetchToFile saves only when expected holds a
// nonempty body.
std::vector<FetchCase> FetchCases() {
  // A 300 KiB body with a NUL inside checks that the body is kept as bytes, not as a C string, and
  // that an answer arriving over many reads is joined whole.
  std::string big(300 * 1024, 'b');
  big[12345] = '\0';
  return {
      {"success", {Answer("200 OK", "bytes\0here"s)}, {}, "bytes\0here"s},
      {"large body", {Answer("200 OK", big)}, {}, big},
      {"empty body", {Answer("204 No Content", "")}, {}, ""},
      {"redirect followed", {Answer("302 Found", "page", "Location: /real\r\n"), Answer("200 OK", "real")}, {}, "real"},
      // A redirect's own page is never read: one that never ends does no harm.
      {"redirect whose page never ends",
       {Script().Send("HTTP/1.1 302 Found\r\nLocation: /real\r\nContent-Length: 1000000000\r\n\r\npage").Delay(10s),
        Answer("200 OK", "real")},
       kShortIdle,
       "real"},
      {"chunked",
       {Script().Send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n2\r\nde\r\n0\r\n\r\n")},
       {},
       "abcde"},
      {"404", {Answer("404 Not Found", "not here")}, {}, std::nullopt},
      {"500", {Answer("500 Internal Server Error", "oops")}, {}, std::nullopt},
      // libcurl 7.88 reads freed memory when one handle unfolds this line after a redirect.
      {"folded first header line after a redirect",
       {Answer("302 Found", "", "Location: /next\r\n"),
        Script().Send("HTTP/1.1 200 OK\r\n x: y\r\nContent-Length: 2\r\n\r\nok")},
       {},
       std::nullopt},
      {"redirect without target", {Answer("302 Found", "page")}, {}, std::nullopt},
      {"redirect to another scheme", {Answer("302 Found", "", "Location: ftp://x/\r\n")}, {}, std::nullopt},
      {"endless redirects", {Answer("302 Found", "", "Location: /again\r\n")}, {}, std::nullopt},
      {"cut short", {Script().Send("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\npartial").Close()}, {}, std::nullopt},
      {"closed without an answer", {Script().Close()}, {}, std::nullopt},
      {"stall in the body",
       {Script().Send("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\npartial").Delay(10s)},
       kShortIdle,
       std::nullopt},
      {"stall before the answer", {Script().Delay(10s)}, kShortIdle, std::nullopt},
      {"at the cap", {Answer("200 OK", "1234")}, kCapped, "1234"},
      {"over the cap", {Answer("200 OK", "12345")}, kCapped, std::nullopt},
  };
}

// Each case gets a fresh server, so the requests of one case never reach another, and SCOPED_TRACE
// names the failing case in the report.
TEST(HttpFetchTest, FetchBytesAnswersTheBodyOrNothing) {
  for (const FetchCase& c : FetchCases()) {
    SCOPED_TRACE(c.name);
    RawHttpServer server(c.scripts);
    EXPECT_EQ(FetchBytes(server.Url("/f"), c.options()), c.expected);
  }
}

// Four body bytes arrive 120 ms apart. Each gap is under the 300 ms idle limit, though the whole
// body takes about 480 ms, so the limit counts time without data, not the length of the transfer.
TEST(HttpFetchTest, AStallTheTransferSurvivesWhenEachPieceComesInTime) {
  Script trickle;
  trickle.Send("HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\n");
  for (const char c : "slow"s) trickle.Delay(120ms).Send(std::string(1, c));
  RawHttpServer server({trickle});
  EXPECT_EQ(FetchBytes(server.Url("/"), ShortIdle()), "slow");
}

// A port with nothing listening, an empty address and a file address each give nullopt.
TEST(HttpFetchTest, RefusedAndMalformedAddresses) {
  EXPECT_EQ(FetchBytes("http://127.0.0.1:" + std::to_string(testing::UnusedPort()) + "/"), std::nullopt);
  EXPECT_EQ(FetchBytes(""), std::nullopt);
  EXPECT_EQ(FetchBytes("file:///etc/passwd"), std::nullopt);
}

// The one request must hold exactly the request line, Host and Accept, with no other header, and
// its path is percent-encoded as prepared: the space becomes %20 and the two raw bytes become
// three escaped ones.
TEST(HttpFetchTest, RequestIsAPlainGetOfThePreparedAddress) {
  RawHttpServer server({Answer("200 OK", "x")});
  ASSERT_TRUE(FetchBytes(server.Url("/a b/\xD6\xD0.m4a")).has_value());  // 中 in GB18030
  ASSERT_EQ(server.Requests().size(), 1u);
  EXPECT_EQ(server.Requests()[0],
            "GET /a%20b/%E4%B8%AD.m4a HTTP/1.1\r\nHost: " + server.HostPort() + "\r\nAccept: */*\r\n\r\n");
}

// Every handle the transfers share keeps a proxy's answer to CONNECT away from the sinks: taken
// for the response, its "200" and blank line would pass any status for the real answer.
TEST(HttpFetchTest, ATunnellingProxysAnswerNeverReachesTheSink) {
  // The proxy answers a CONNECT with a bare 200 and a blank line, and any other request, which is
  // the one sent through the tunnel, with a 404. What the sink holds therefore shows which answer
  // reached it.
  RawHttpServer proxy([](const std::string& request, std::size_t) {
    return request.starts_with("CONNECT ") ? Script().Send("HTTP/1.1 200 Connection established\r\n\r\n")
                                           : Answer("404 Not Found", "tunnelled");
  });
  // Keeps every header line and body piece the driver hands it, and returns true from both so the
  // transfer is never stopped by the sink.
  struct Recorder final : http::TransferSink {
    bool OnHeaderLine(std::string_view line) override {
      headers.append(line);
      return true;
    }
    bool OnBody(std::string_view bytes) override {
      body.append(bytes);
      return true;
    }
    std::string headers;
    std::string body;
  } sink;
  // The handle comes from the same factory the fetches use, so the proxy options set below meet
  // whatever setup it already carries.
  http::EasyHandle easy = http::NewEasyHandle(5s);
  ASSERT_TRUE(easy);
  const std::string proxyUrl = proxy.Url("");
  // Tunnelling plain http through CONNECT takes the same path as any https address through a proxy.
  curl_easy_setopt(easy.get(), CURLOPT_PROXY, proxyUrl.c_str());
  // With tunnelling on, libcurl sends CONNECT to the proxy before the GET, even though the address
  // is plain http.
  curl_easy_setopt(easy.get(), CURLOPT_HTTPPROXYTUNNEL, 1L);
  curl_easy_setopt(easy.get(), CURLOPT_URL, "http://orvane.invalid/x");
  http::TransferDriver driver;
  // A 404 still ends as Completed with CURLE_OK: the transfer itself succeeded, and judging the
  // status is left to the caller.
  const http::TransferOutcome outcome = driver.Run(easy.get(), sink, {5s, {}});
  EXPECT_EQ(outcome.end, http::TransferEnd::Completed);
  EXPECT_EQ(outcome.code, CURLE_OK);
  // Only the tunnelled answer's lines appear, each with its CRLF: the proxy's 200 and its blank
  // line are absent.
  EXPECT_EQ(sink.headers, "HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\n\r\n");
  EXPECT_EQ(sink.body, "tunnelled");
  const std::vector<std::string> requests = proxy.Requests();
  ASSERT_EQ(requests.size(), 2u);
  // The CONNECT names the host with the default port 80, and the tunnelled GET carries the path
  // alone.
  EXPECT_TRUE(requests[0].starts_with("CONNECT orvane.invalid:80 HTTP/1.1\r\n")) << requests[0];
  EXPECT_TRUE(requests[1].starts_with("GET /x HTTP/1.1\r\n")) << requests[1];
}

// Fixture with one scratch folder per test; folder_ is declared after scratch_ because members are
// initialized in declaration order.
class FetchToFileTest : public ::testing::Test {
 protected:
  // Sizes the buffer by file_size before reading; file_size throws when the path is missing.
  static std::string Read(const std::filesystem::path& path) {
    std::string bytes(std::filesystem::file_size(path), '\0');
    std::ifstream in(path, std::ios::binary);
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return bytes;
  }
  // The names in the folder: the target only, never a temporary left over.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder_)) names.push_back(entry.path().filename());
    // Sorted so that comparisons don't depend on the order of directory entries.
    std::sort(names.begin(), names.end());
    return names;
  }

  orvane::testing::ScratchFolder scratch_{"fetch"};
  const std::filesystem::path folder_ = scratch_.path();
};

// The default target whose last changes are the caller's: tags go in here, so the file appears with
// them.
class HookedTarget final : public ReplaceFileTarget {
 public:
  HookedTarget(std::filesystem::path path, std::function<void(const std::filesystem::path&)> hook)
      : ReplaceFileTarget(std::move(path)), hook_(std::move(hook)) {}
  // The hook runs only once ReplaceFileTarget::Complete has succeeded, on the temporary file and
  // before the file takes the target's place. A failed Complete skips it.
  bool Complete(PartialFile& file) override {
    if (!ReplaceFileTarget::Complete(file)) return false;
    hook_(file.path);
    return true;
  }

 private:
  std::function<void(const std::filesystem::path&)> hook_;
};

TEST_F(FetchToFileTest, SavesOnlyACompleteFetchAndKeepsTheOldFileOtherwise) {
  // The target starts as "old audio" so each case shows whether it was replaced.
  const std::filesystem::path target = folder_ / "track.m4a";
  { std::ofstream(target, std::ios::binary) << "old audio"; }
  for (const FetchCase& c : FetchCases()) {
    SCOPED_TRACE(c.name);
    RawHttpServer server(c.scripts);
    // The hook sees the whole answer in the temporary file, and what it adds is what appears.
    std::vector<std::string> seen;
    // The hook checks that the temporary lies in the target's own folder under another name,
    // records its content and appends a suffix.
    HookedTarget hooked(target, [&](const std::filesystem::path& temporary) {
      EXPECT_EQ(temporary.parent_path(), folder_);
      EXPECT_NE(temporary, target);
      seen.push_back(Read(temporary));
      std::ofstream(temporary, std::ios::binary | std::ios::app) << "+tags";
    });
    const SaveResult result = FetchToFile(server.Url("/f"), hooked, c.options());
    // An empty answer is no file: it never replaces one either.
    const bool saved = c.expected.has_value() && !c.expected->empty();
    // Every failing case reports FetchFailed, whether it is a network error, a bad status, a cap
    // overrun or an empty 204 body; none counts as a write failure.
    EXPECT_EQ(result, saved ? SaveResult::Saved : SaveResult::FetchFailed);
    EXPECT_EQ(seen, saved ? std::vector<std::string>{*c.expected} : std::vector<std::string>{});
    const std::string now = Read(target);
    EXPECT_EQ(now, saved ? *c.expected + "+tags" : std::string("old audio"));
    EXPECT_EQ(Names(), std::vector<std::string>{"track.m4a"});
    // Reset for the next case, since a saved case leaves the new body plus "+tags" in the target.
    std::ofstream(target, std::ios::binary | std::ios::trunc) << "old audio";
  }
}

// A caller's judgement of the head refuses an answer before anything is written: here the one the
// download uses, which takes no text page for audio.
TEST_F(FetchToFileTest, AnAnswerRefusedByItsHeadNeverReplacesAFile) {
  const std::filesystem::path target = folder_ / "track.m4a";
  struct Case {
    std::string contentType;  // "" sends none
    bool saved;
  };
  // The seven refused types cover a charset parameter, upper case, and the +json and +xml
  // suffixes; audio, octet-stream and a missing type are accepted.
  const std::vector<Case> cases = {
      {"text/html; charset=utf-8", false},
      {"TEXT/HTML", false},
      {"text/plain", false},
      {"application/json", false},
      {"application/problem+json", false},
      {"application/xml", false},
      {"application/xhtml+xml", false},
      {"audio/mp4", true},
      {"application/octet-stream", true},
      {"", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.contentType);
    std::ofstream(target, std::ios::binary | std::ios::trunc) << "old audio";
    // An empty type sends no Content-Type line at all, so that case checks an answer without the
    // header.
    const std::string lines = c.contentType.empty() ? "" : "Content-Type: " + c.contentType + "\r\n";
    RawHttpServer server({Answer("200 OK", "new bytes", lines)});
    std::uint64_t received = 0;
    std::optional<std::uint64_t> total;
    FetchOptions options;
    // acceptType sees the Content-Type value and refuses the answer by returning false.
    options.acceptType = [](std::string_view contentType) { return !IsTextType(contentType); };
    // progress reports the bytes received so far and the length the answer announced, if any; for
    // the 9-byte body it ends at 9 with total 9.
    options.progress = [&](std::uint64_t bytes, std::optional<std::uint64_t> announced) {
      received = bytes;
      total = announced;
    };
    EXPECT_EQ(FetchToFile(server.Url("/a"), target, options), c.saved ? SaveResult::Saved : SaveResult::FetchFailed);
    EXPECT_EQ(Read(target), c.saved ? "new bytes" : "old audio");
    EXPECT_EQ(received, c.saved ? 9u : 0u);  // nothing of a refused answer was taken
    // A refused answer never calls progress, so total keeps its nullopt.
    EXPECT_EQ(total, c.saved ? std::optional<std::uint64_t>(9) : std::nullopt);
    EXPECT_EQ(Names(), std::vector<std::string>{"track.m4a"});
  }
}

// The target did not exist before, so its permissions come from the save alone, and they must
// include read for both owner and others.
TEST_F(FetchToFileTest, CreatesANewFileWithOrdinaryPermissions) {
  RawHttpServer server({Answer("200 OK", "fresh")});
  const std::filesystem::path target = folder_ / "new.mp3";
  EXPECT_EQ(FetchToFile(server.Url("/"), target), SaveResult::Saved);
  EXPECT_EQ(Read(target), "fresh");
  const auto permissions = std::filesystem::status(target).permissions();
  EXPECT_NE(permissions & std::filesystem::perms::owner_read, std::filesystem::perms::none);
  EXPECT_NE(permissions & std::filesystem::perms::others_read, std::filesystem::perms::none);  // umask 022 or laxer
}

// The server sends 4 of 1000 announced body bytes, then stalls for 20 s; the stop must end the
// fetch as Cancelled long before that.
TEST_F(FetchToFileTest, CancelLeavesTheOldFileAndNoTemporary) {
  const std::filesystem::path target = folder_ / "track.m4a";
  std::ofstream(target, std::ios::binary) << "old audio";
  RawHttpServer server({Script().Send("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\nsome").Delay(20s)});
  std::stop_source stop;
  FetchOptions options;
  options.stop = stop.get_token();
  bool hooked = false;
  HookedTarget file(target, [&](const std::filesystem::path&) { hooked = true; });
  // Waiting for the request makes the stop land during the transfer, not before it starts.
  std::thread stopper([&] {
    server.WaitForRequests(1);
    stop.request_stop();
  });
  EXPECT_EQ(FetchToFile(server.Url("/"), file, options), SaveResult::Cancelled);
  stopper.join();
  // The hook never ran, so a cancelled save never reaches Complete.
  EXPECT_FALSE(hooked);
  EXPECT_EQ(Read(target), "old audio");
  EXPECT_EQ(Names(), std::vector<std::string>{"track.m4a"});
}

// The missing folder is found before any request: nothing is sent, and the result is WriteFailed
// rather than FetchFailed.
TEST_F(FetchToFileTest, AFolderThatDoesNotExistIsAWriteFailure) {
  RawHttpServer server({Answer("200 OK", "x")});
  EXPECT_EQ(FetchToFile(server.Url("/"), folder_ / "missing" / "t.m4a"), SaveResult::WriteFailed);
  EXPECT_TRUE(server.Requests().empty());
}

// The target path is a directory with something inside, which a file cannot replace; the result is
// WriteFailed and only that directory remains in the folder.
TEST_F(FetchToFileTest, ATargetThatCannotBeReplacedIsAWriteFailure) {
  const std::filesystem::path target = folder_ / "taken";
  std::filesystem::create_directories(target / "inside");
  RawHttpServer server({Answer("200 OK", "x")});
  EXPECT_EQ(FetchToFile(server.Url("/"), target), SaveResult::WriteFailed);
  EXPECT_EQ(Names(), std::vector<std::string>{"taken"});
}

// A write that fails halfway for want of room (the file-size limit stands in for a full disk) is
// told apart from other write failures, and keeps the old file.
TEST_F(FetchToFileTest, AFailedWriteKeepsTheOldFile) {
  const std::filesystem::path target = folder_ / "track.m4a";
  std::ofstream(target, std::ios::binary) << "old audio";
  RawHttpServer server({Answer("200 OK", std::string(512 * 1024, 'a'))});
  // Under RLIMIT_FSIZE, a write past the limit raises SIGXFSZ, whose default action ends the
  // process. With the signal ignored, the write fails with EFBIG instead, which the save must
  // report as NoSpace.
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  rlimit small = saved;
  small.rlim_cur = 64 * 1024;
  const auto previous = std::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  // The 512 KiB body overruns the 64 KiB limit partway. The limit and the signal are restored
  // before any expectation is checked, so a failed check can't leave them in force.
  const SaveResult result = FetchToFile(server.Url("/"), target);
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previous);
  EXPECT_EQ(result, SaveResult::NoSpace);
  EXPECT_EQ(Read(target), "old audio");
  EXPECT_EQ(Names(), std::vector<std::string>{"track.m4a"});
}

// The value of a header line in a raw request; "" without one.
std::string RequestHeader(const std::string& request, const std::string& name) {
  const std::size_t at = request.find("\r\n" + name + ": ");
  if (at == std::string::npos) return {};
  // The search includes the leading CRLF, the colon and the space, so the request line never
  // matches and the name must match in case. For "\r\nRange: bytes=5-\r\n", at points at the CR,
  // and from = at + 5 + 4 skips CRLF, "Range" and ": ".
  const std::size_t from = at + name.size() + 4;
  return request.substr(from, request.find("\r\n", from) - from);
}

// A retried fetch goes on from the bytes in its temporary file only when the answer continues that
// very file; anything else starts it again from zero, and the file saved is always the whole one.
TEST_F(FetchToFileTest, RetriesResumeOrStartAgainAndSaveTheWholeFile) {
  const std::string whole = "0123456789";
  // Announces 10 bytes, sends the first five and closes, so a resumed retry asks for bytes=5-;
  // extra adds header lines such as a validator.
  const auto cut = [](std::string_view extra = {}) {
    return Script().Send("HTTP/1.1 200 OK\r\n" + std::string(extra) + "Content-Length: 10\r\n\r\n01234").Close();
  };
  // A 206 answer with the given Content-Range; the body is what that range covers.
  const auto partial = [](const std::string& range, const std::string& body) {
    return Answer("206 Partial Content", body, "Content-Range: " + range + "\r\n");
  };
  struct Case {
    std::string name;
    std::vector<Script> scripts;
    SaveResult result;
    std::vector<std::string> ranges;  // the Range of each request, "" for none
    std::size_t waits;                // retries waited for
    std::string ifRange = {};         // the If-Range of the second request
  };
  // Only failures are waited for. A 206 that does not continue at byte 5, a changed total or a 416
  // makes the next request start from zero with no Range, and the expected counts show no extra
  // wait for that restart. Four requests then FetchFailed means three retries at most, and a
  // Retry-After of 31 s means none.
  const std::vector<Case> cases = {
      {"cut, then the rest", {cut(), partial("bytes 5-9/10", "56789")}, SaveResult::Saved, {"", "bytes=5-"}, 1},
      {"cut, then the rest in two cuts",
       {cut(),
        Script()
            .Send("HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 5-9/10\r\nContent-Length: 5\r\n\r\n567")
            .Close(),
        partial("bytes 8-9/10", "89")},
       SaveResult::Saved,
       {"", "bytes=5-", "bytes=8-"},
       2},
      {"cut, then the whole file again", {cut(), Answer("200 OK", whole)}, SaveResult::Saved, {"", "bytes=5-"}, 1},
      {"cut, then a range starting elsewhere",
       {cut(), partial("bytes 3-9/10", "3456789"), Answer("200 OK", whole)},
       SaveResult::Saved,
       {"", "bytes=5-", ""},
       1},
      {"cut, then a file of another size",
       {cut(), partial("bytes 5-10/11", "56789X"), Answer("200 OK", whole)},
       SaveResult::Saved,
       {"", "bytes=5-", ""},
       1},
      {"cut, then 416",
       {cut(), Answer("416 Range Not Satisfiable", ""), Answer("200 OK", whole)},
       SaveResult::Saved,
       {"", "bytes=5-", ""},
       1},
      {"an ETag asks for the same file",
       {cut("ETag: \"v1\"\r\n"), partial("bytes 5-9/10", "56789")},
       SaveResult::Saved,
       {"", "bytes=5-"},
       1,
       "\"v1\""},
      {"a date asks for the same file",
       {cut("Last-Modified: Wed, 21 Oct 2015 07:28:00 GMT\r\n"), partial("bytes 5-9/10", "56789")},
       SaveResult::Saved,
       {"", "bytes=5-"},
       1,
       "Wed, 21 Oct 2015 07:28:00 GMT"},
      {"503, then the file",
       {Answer("503 Service Unavailable", "busy"), Answer("200 OK", whole)},
       SaveResult::Saved,
       {"", ""},
       1},
      {"429 four times", {Answer("429 Too Many Requests", "later")}, SaveResult::FetchFailed, {"", "", "", ""}, 3},
      {"503 asking for too long",
       {Answer("503 Service Unavailable", "", "Retry-After: 31\r\n")},
       SaveResult::FetchFailed,
       {""},
       0},
      {"404", {Answer("404 Not Found", "gone")}, SaveResult::FetchFailed, {""}, 0},
      {"cut four times", {cut()}, SaveResult::FetchFailed, {"", "bytes=5-", "bytes=5-", "bytes=5-"}, 3},
  };
  const std::filesystem::path target = folder_ / "track.m4a";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::ofstream(target, std::ios::binary | std::ios::trunc) << "old audio";
    RawHttpServer server(c.scripts);
    std::vector<std::chrono::milliseconds> waits;
    // The wait records each delay and returns true without sleeping, so backoff costs no time; the
    // other policy fields keep their defaults.
    const http::RetryPolicy policy{.wait = [&](std::chrono::milliseconds delay, const std::stop_token&) {
      waits.push_back(delay);
      return true;
    }};
    std::vector<std::uint64_t> progress;
    FetchOptions options;
    options.retry = &policy;
    // Every call must announce 10, so an error page, a refused range or another file's size is
    // never reported as progress.
    options.progress = [&](std::uint64_t received, std::optional<std::uint64_t> total) {
      progress.push_back(received);
      EXPECT_EQ(total, std::optional<std::uint64_t>(10));
    };
    EXPECT_EQ(FetchToFile(server.Url("/a"), target, options), c.result);
    EXPECT_EQ(Read(target), c.result == SaveResult::Saved ? whole : "old audio");
    EXPECT_EQ(Names(), std::vector<std::string>{"track.m4a"});
    EXPECT_EQ(waits.size(), c.waits);
    std::vector<std::string> ranges;
    for (const std::string& request : server.Requests()) ranges.push_back(RequestHeader(request, "Range"));
    EXPECT_EQ(ranges, c.ranges);
    // The first retry's If-Range carries the validator the first answer gave, its ETag or its
    // Last-Modified date, and is absent when it gave neither.
    if (server.Requests().size() > 1) {
      EXPECT_EQ(RequestHeader(server.Requests()[1], "If-Range"), c.ifRange);
    }
    if (c.result == SaveResult::Saved) {
      ASSERT_FALSE(progress.empty());
      EXPECT_EQ(progress.back(), 10u);  // a resumed file counts on from the bytes it kept
    }
  }
}

// A stop during the wait before a retry ends the save at once, and its temporary file with it.
TEST_F(FetchToFileTest, AStopWhileWaitingToRetryLeavesNoTemporary) {
  const std::filesystem::path target = folder_ / "track.m4a";
  RawHttpServer server({Script().Send("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n01234").Close()});
  std::stop_source stop;
  // An hour's delay keeps the fetch waiting before its first retry after the cut, so a stop 100 ms
  // after the first request lands inside that wait.
  const http::RetryPolicy policy{.delays = {std::chrono::hours(1)}};
  FetchOptions options;
  options.stop = stop.get_token();
  options.retry = &policy;
  std::thread stopper([&] {
    server.WaitForRequests(1);
    std::this_thread::sleep_for(100ms);
    stop.request_stop();
  });
  EXPECT_EQ(FetchToFile(server.Url("/"), target, options), SaveResult::Cancelled);
  stopper.join();
  // No name at all remains: the target never existed, and the temporary holding the first five
  // bytes is gone.
  EXPECT_TRUE(Names().empty());
  // The stop ended the wait before a second request could be sent.
  EXPECT_EQ(server.Requests().size(), 1u);
}

// A file the caller lends to the save: its bytes are continued when its answer is the same, the head
// of each answer is shown to the target first, and a save that fails leaves the file to its owner.
TEST_F(FetchToFileTest, ALentFileIsContinuedAndLeftToItsOwner) {
  // A SaveTarget over a file the test opened itself. Open hands out that one file, AcceptHead
  // records each head and declines one whose total equals declinedTotal, and Place and Discard
  // only note that they were called.
  class LentTarget final : public SaveTarget {
   public:
    explicit LentTarget(PartialFile file) : file_(std::move(file)) {}
    PartialFile* Open() override { return &file_; }
    bool AcceptHead(const SaveHead& head) override {
      heads.push_back({head.from, std::string(head.validator), head.total});
      return head.total != declinedTotal;
    }
    bool Complete(PartialFile&) override { return true; }
    bool Place(PartialFile&) override { return placed = true; }
    void Discard(PartialFile&) override { discarded = true; }

    struct Head {
      std::uint64_t from;
      std::string validator;
      std::optional<std::uint64_t> total;
      bool operator==(const Head&) const = default;
    };
    std::vector<Head> heads;
    // Starts at 0, a total neither answer announces, so the first block accepts its head.
    std::optional<std::uint64_t> declinedTotal = 0;
    bool placed = false;
    bool discarded = false;

   private:
    PartialFile file_;
  };
  const std::filesystem::path path = folder_ / "lent.part";
  // Writes five bytes and opens them read-write, describing them as 5 of 10 bytes with validator
  // "v1", so the save continues from byte 5 and asks with If-Range "v1".
  const auto lend = [&] {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << "01234";
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    return PartialFile{.fd = fd, .path = path, .size = 5, .validator = "\"v1\"", .total = 10};
  };
  {
    RawHttpServer server({Answer("206 Partial Content", "56789", "Content-Range: bytes 5-9/10\r\n")});
    LentTarget target(lend());
    // The 206 continues at byte 5, so the five new bytes are written after the kept ones in the
    // lent file itself.
    EXPECT_EQ(FetchToFile(server.Url("/a"), target), SaveResult::Saved);
    ::close(target.Open()->fd);
    EXPECT_EQ(RequestHeader(server.Requests().at(0), "If-Range"), "\"v1\"");
    EXPECT_EQ(target.heads, (std::vector<LentTarget::Head>{{5, "\"v1\"", 10}}));
    EXPECT_TRUE(target.placed);
    EXPECT_FALSE(target.discarded);
    EXPECT_EQ(Read(path), "0123456789");
  }
  {
    // Another file answers whole; the target declines it by its length, and nothing of it is written.
    RawHttpServer server({Answer("200 OK", "abcdefghijkl", "ETag: \"v2\"\r\n")});
    LentTarget target(lend());
    target.declinedTotal = 12;
    // Declined is a result of its own, distinct from FetchFailed; Discard is called and Place is
    // not.
    EXPECT_EQ(FetchToFile(server.Url("/a"), target), SaveResult::Declined);
    ::close(target.Open()->fd);
    // from is 0 because a whole answer replaces the kept bytes rather than continuing them.
    EXPECT_EQ(target.heads, (std::vector<LentTarget::Head>{{0, "\"v2\"", 12}}));
    EXPECT_FALSE(target.placed);
    EXPECT_TRUE(target.discarded);
    EXPECT_EQ(Read(path), "01234");
  }
}

// The budget takes the body in pieces of at most 16 KiB, each written and counted on its own, and
// a stop ends its waits.
TEST_F(FetchToFileTest, APacedTargetWritesInPiecesAndAStopEndsItsWaits) {
  // Records the size of every piece handed to Write before passing it on, so the test sees how
  // pacing split the body.
  class CountingTarget final : public ReplaceFileTarget {
   public:
    using ReplaceFileTarget::ReplaceFileTarget;
    ssize_t Write(int fd, std::string_view bytes) override {
      pieces.push_back(bytes.size());
      return ReplaceFileTarget::Write(fd, bytes);
    }
    std::vector<std::size_t> pieces;
  };
  const std::filesystem::path target = folder_ / "track.m4a";
  const std::string body(100000, 'x');
  {
    RawHttpServer server({Answer("200 OK", body)});
    CountingTarget counted(target);
    // The limit is far above this 100000-byte body, so pacing should not hold the writes back; the
    // body is still split, into at least seven pieces of at most 16 KiB.
    BandwidthLimit limit(1u << 30);
    PacedTarget paced(counted, limit, {});
    std::vector<std::uint64_t> progress;
    FetchOptions options;
    options.progress = [&](std::uint64_t received, std::optional<std::uint64_t>) { progress.push_back(received); };
    EXPECT_EQ(FetchToFile(server.Url("/"), paced, options), SaveResult::Saved);
    EXPECT_EQ(Read(target), body);
    std::size_t sum = 0;
    for (const std::size_t piece : counted.pieces) {
      EXPECT_LE(piece, 16u * 1024);
      sum += piece;
    }
    EXPECT_EQ(sum, body.size());
    // Progress is reported once per written piece, not once per network read.
    EXPECT_EQ(progress.size(), counted.pieces.size());
  }
  {
    // Ten seconds' worth at this rate, and the rest of the body never comes: the stop ends both.
    RawHttpServer server({Script().Send("HTTP/1.1 200 OK\r\nContent-Length: 1000000\r\n\r\n" + body).Delay(20s)});
    CountingTarget counted(target);
    BandwidthLimit limit(10000, std::chrono::milliseconds(1));
    std::stop_source stop;
    // The budget's waits watch the same token as the fetch, so one stop ends both the stalled read
    // and the paced writes.
    PacedTarget paced(counted, limit, stop.get_token());
    FetchOptions options;
    options.stop = stop.get_token();
    std::thread stopper([&] {
      server.WaitForRequests(1);
      std::this_thread::sleep_for(200ms);
      stop.request_stop();
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(FetchToFile(server.Url("/"), paced, options), SaveResult::Cancelled);
    stopper.join();
    // Pacing out the 100000 bytes already sent would take about ten seconds, so finishing within 5
    // s shows the stop cut the budget's waits short.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    EXPECT_EQ(Read(target), body);  // the file saved before
    EXPECT_EQ(Names(), std::vector<std::string>{"track.m4a"});
  }
}

}  // namespace
}  // namespace orvane
