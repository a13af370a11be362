// Faults, raw answers, the request log and shutdown of the sample service.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Fetch.h"
#include "SampleService.h"

namespace orvane::sample {
namespace {

using namespace std::chrono_literals;
using testing::Fetch;
using Json = nlohmann::json;

// Album "42" with tracks 4201, 4202 and 4203, each with 20000 bytes of audio, so paths and sizes
// in the tests below are fixed.
Catalogue OneAlbum() {
  Catalogue catalogue;
  Album album;
  album.id = "42";
  album.title = "Album";
  for (int n = 1; n <= 3; ++n) {
    Track track;
    track.id = "420" + std::to_string(n);
    track.title = "Track " + std::to_string(n);
    track.audioSize = 20000;
    album.tracks.push_back(track);
  }
  catalogue.albums = {album};
  return catalogue;
}

// With exceptions turned off, invalid text gives a discarded value instead of a throw.
bool IsJson(const std::string& text) { return !Json::parse(text, nullptr, false).is_discarded(); }

// Polls the request log until it holds `count` targets, for at most ten seconds.
bool WaitForRequests(const SampleService& service, std::size_t count) {
  // 1000 × 10 ms gives the ten seconds. The check uses >= because further requests may already be
  // logged.
  for (int i = 0; i < 1000; ++i) {
    if (service.Requests().size() >= count) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

TEST(SampleFaults, EachKindAnswersAsDescribed) {
  SampleService service(OneAlbum());
  const std::string record = "http://" + service.Host() + "/tracks/4201.json";
  // The answer without any fault, used as the reference for every case below.
  const std::string normal = Fetch(record).body;
  ASSERT_TRUE(IsJson(normal));

  // A default Fault answers with status 500; the "status 500" case relies on that.
  Fault status500;
  Fault status404;
  status404.status = 404;
  Fault notJson;
  notJson.kind = Fault::Kind::NotJson;
  Fault cutShort;
  cutShort.kind = Fault::Kind::CutShort;
  Fault stall;
  stall.kind = Fault::Kind::Stall;
  stall.delay = 200ms;
  Fault slow;
  slow.kind = Fault::Kind::Slow;
  slow.delay = 100ms;
  Fault padded;
  padded.kind = Fault::Kind::Padded;
  padded.size = 100000;
  // The normal body followed by spaces up to 100000 bytes. It is still valid JSON, because
  // trailing whitespace is allowed.
  const std::string paddedBody = normal + std::string(padded.size - normal.size(), ' ');

  const struct {
    const char* name;
    Fault fault;
    CURLcode code;
    long status;
    bool json;
    std::string body;  // empty: not compared
  } cases[] = {
      {"status 500", status500, CURLE_OK, 500, false, ""},
      {"status 404", status404, CURLE_OK, 404, false, ""},
      {"not JSON", notJson, CURLE_OK, 200, false, ""},
      {"cut short", cutShort, CURLE_PARTIAL_FILE, 200, false, normal.substr(0, normal.size() / 2)},
      {"stall", stall, CURLE_PARTIAL_FILE, 200, false, normal.substr(0, normal.size() / 2)},
      {"slow", slow, CURLE_OK, 200, true, normal},
      {"padded", padded, CURLE_OK, 200, true, paddedBody},
  };
  for (const auto& c : cases) {
    // Every case installs its fault under the same prefix, so each case's expectations hold only
    // if this call replaces the previous case's fault.
    service.SetFault("/tracks/", c.fault);
    const auto fetched = Fetch(record);
    EXPECT_EQ(fetched.code, c.code) << c.name;
    EXPECT_EQ(fetched.status, c.status) << c.name;
    EXPECT_EQ(IsJson(fetched.body), c.json) << c.name;
    if (!c.body.empty()) {
      EXPECT_EQ(fetched.body, c.body) << c.name;
    }
    if (c.code == CURLE_PARTIAL_FILE) {
      EXPECT_EQ(fetched.contentLength, static_cast<long long>(normal.size())) << c.name;
    }
    // Status 500, status 404 and the not-JSON case are each expected to be an HTML page.
    if (!c.json && c.code == CURLE_OK) {
      EXPECT_EQ(fetched.contentType.rfind("text/html", 0), 0u) << c.name;
      EXPECT_NE(fetched.body.find("<html>"), std::string::npos) << c.name;
    }
  }
}

// The body itself is the usual one: a byte at a time, followed by a second answer, or gzipped.
TEST(SampleFaults, TrickleSurplusAndGzipCarryTheUsualBody) {
  SampleService service(OneAlbum());
  const std::string audio = "http://" + service.Host() + "/audio/4201-64.m4a";
  const std::string normal = Fetch(audio).body;
  ASSERT_EQ(normal.size(), 20000u);

  // A zero delay keeps the byte-at-a-time answer quick, while it still arrives as 20000 separate
  // writes.
  service.SetFault("/audio/", {.kind = Fault::Kind::Trickle, .delay = 0ms});
  EXPECT_EQ(Fetch(audio).body, normal);
  // The second answer comes with the body's last bytes: a client reading one answer drops it.
  service.SetFault("/audio/", {.kind = Fault::Kind::Surplus});
  const auto surplus = Fetch(audio);
  EXPECT_EQ(surplus.body, normal);
  // The announced length covers only the first answer; the trailing second answer is not counted
  // in the body.
  EXPECT_EQ(surplus.contentLength, 20000);
  service.SetFault("/audio/", {.kind = Fault::Kind::Gzip});
  const std::string gzipped = Fetch(audio).body;
  // Fetch sets no accepted encoding, so libcurl passes the gzip bytes through undecoded, and they
  // start with the gzip magic bytes 1F 8B.
  EXPECT_TRUE(gzipped.starts_with("\x1f\x8b")) << "not gzip";
  EXPECT_LT(gzipped.size(), normal.size());
}

TEST(SampleFaults, PrefixesTimesAndClearing) {
  SampleService service(OneAlbum());
  const std::string base = "http://" + service.Host();
  Fault broad;
  broad.status = 500;
  Fault narrow;
  narrow.status = 404;
  // times = 2 lets the narrow fault answer two requests; after that, 4202 falls back to the
  // broader "/tracks/" fault.
  narrow.times = 2;
  service.SetFault("/tracks/", broad);
  service.SetFault("/tracks/4202", narrow);

  EXPECT_EQ(Fetch(base + "/tracks/4201.json").status, 500);
  EXPECT_EQ(Fetch(base + "/tracks/4202.json").status, 404) << "the longest prefix wins";
  EXPECT_EQ(Fetch(base + "/tracks/4202.json").status, 404);
  EXPECT_EQ(Fetch(base + "/tracks/4202.json").status, 500) << "used up after two requests";
  // more_tracks is outside the "/tracks/" prefix, so it is answered normally.
  EXPECT_EQ(Fetch(base + "/album/more_tracks?url=%2Falbum%2Fmore_tracks&aid=42&page=1").status, 200);
  service.ClearFaults();
  EXPECT_EQ(Fetch(base + "/tracks/4201.json").status, 200);
}

TEST(SampleFaults, LargeAudioIsCutShortMidway) {
  Catalogue catalogue = OneAlbum();
  catalogue.albums[0].tracks[0].audioSize = 3'000'000;
  SampleService service(catalogue);
  Fault cut;
  cut.kind = Fault::Kind::CutShort;
  service.SetFault("/audio/", cut);
  const auto fetched = Fetch(service.AudioUrl("4201", Quality::High));
  EXPECT_EQ(fetched.code, CURLE_PARTIAL_FILE);
  EXPECT_EQ(fetched.contentLength, 3'000'000);
  // AudioBytes yields the same bytes the service serves for that track, quality and size. Half of
  // 3,000,000 is 1,500,000.
  EXPECT_EQ(fetched.body, SampleService::AudioBytes("4201", Quality::High, 3'000'000).substr(0, 1'500'000));
}

// Audio answers a single range as servers do; a cut answer to a range is cut in the middle of the
// range; the log keeps each request's Range.
TEST(SampleRanges, AudioAnswersASingleRange) {
  SampleService service(OneAlbum());
  const std::string url = service.AudioUrl("4201", Quality::High);
  const std::string whole = SampleService::AudioBytes("4201", Quality::High, 20000);
  const struct {
    std::string range;
    long status;
    std::string contentRange;
    std::string body;
  } cases[] = {
      {"100-", 206, "bytes 100-19999/20000", whole.substr(100)},
      {"0-9", 206, "bytes 0-9/20000", whole.substr(0, 10)},
      {"19990-30000", 206, "bytes 19990-19999/20000", whole.substr(19990)},
      {"-10", 206, "bytes 19990-19999/20000", whole.substr(19990)},
      {"20000-", 416, "bytes */20000", ""},
      {"1-2,4-5", 200, "", whole},  // several ranges: the whole file
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.range);
    const auto fetched = Fetch(url, {}, c.range);
    EXPECT_EQ(fetched.status, c.status);
    EXPECT_EQ(fetched.contentRange, c.contentRange);
    if (c.status != 416) {
      EXPECT_EQ(fetched.body, c.body);
    }
  }
  // The range 10000- covers 10000 bytes; half of that is 5000, so the cut answer is bytes 10000 to
  // 14999. times = 1 leaves the next request whole.
  service.SetFault("/audio/", {.kind = Fault::Kind::CutShort, .times = 1});
  const auto cut = Fetch(url, {}, "10000-");
  EXPECT_EQ(cut.code, CURLE_PARTIAL_FILE);
  EXPECT_EQ(cut.body, whole.substr(10000, 5000));
  EXPECT_EQ(Fetch(url, {}, "15000-").body, whole.substr(15000)) << "once only";
  const std::vector<std::string> ranges = service.Ranges();
  // One logged Range per case plus the two requests just made, 6 + 2 = 8, each as sent, with
  // "bytes=".
  ASSERT_EQ(ranges.size(), std::size(cases) + 2);
  EXPECT_EQ(ranges.front(), "bytes=100-");
  EXPECT_EQ(ranges.back(), "bytes=15000-");
  // Other answers ignore a range.
  const auto record = Fetch("http://" + service.Host() + "/tracks/4201.json", {}, "5-");
  EXPECT_EQ(record.status, 200);
  EXPECT_TRUE(IsJson(record.body));
}

TEST(SampleFaults, AStatusFaultCanAskToRetryAfter) {
  SampleService service(OneAlbum());
  // The designated initializers follow Fault's member order: kind, status, times, retryAfter.
  service.SetFault("/audio/", {.kind = Fault::Kind::Status, .status = 503, .times = 1, .retryAfter = "7"});
  const auto busy = Fetch(service.AudioUrl("4201", Quality::High));
  EXPECT_EQ(busy.status, 503);
  EXPECT_EQ(busy.retryAfter, "7");
  EXPECT_EQ(Fetch(service.AudioUrl("4201", Quality::High)).status, 200);
}

TEST(SampleFaults, DestructorEndsAStallAndASlowAnswerInProgress) {
  auto service = std::make_unique<SampleService>(OneAlbum());
  Fault stall;
  stall.kind = Fault::Kind::Stall;
  stall.delay = 600s;  // far beyond the test's time limit: only the shutdown can end it
  Fault slow;
  slow.kind = Fault::Kind::Slow;
  slow.delay = 600s;
  service->SetFault("/audio/", stall);
  service->SetFault("/tracks/", slow);
  // Counted through a sink, so the test can watch bytes arrive while Fetch is still blocked in the
  // stall.
  std::atomic<std::size_t> arrived = 0;
  auto stalled = std::async(std::launch::async, [&arrived, url = service->AudioUrl("4201", Quality::High)] {
    return Fetch(url, [&arrived](const char*, std::size_t n) { arrived += n; });
  });
  auto waiting =
      std::async(std::launch::async, [url = "http://" + service->Host() + "/tracks/4201.json"] { return Fetch(url); });
  // Both targets being logged means both answers are in progress before the service is destroyed.
  ASSERT_TRUE(WaitForRequests(*service, 2));
  // The stall sends the first half, 20000 / 2 = 10000 bytes, and then goes silent; this waits up
  // to ten seconds for that half.
  for (int i = 0; i < 1000 && arrived < 10000; ++i) std::this_thread::sleep_for(10ms);
  ASSERT_EQ(arrived, 10000u) << "the first half arrives before the silence";
  // Destroying the service must end both 600-second waits, so that both futures can be collected
  // below.
  service.reset();
  const auto stalledResult = stalled.get();
  EXPECT_EQ(stalledResult.code, CURLE_PARTIAL_FILE);
  EXPECT_EQ(stalledResult.received, 10000u);
  // The slow answer never completes, so any status but 200 passes.
  EXPECT_NE(waiting.get().status, 200);
}

TEST(SampleRaw, ExactTargetGetsExactAnswer) {
  SampleService service(OneAlbum());
  const std::string target = "/search/album/kw/x/page/1/sc/true.ajax";
  const std::string body = "{\"html\":\"<UL CLASS=\\\"odd\\\">\\n rel='nex'\"}";
  // A raw answer is keyed on the exact target. The page 2 target differs by one character and gets
  // the normal answer.
  service.SetRaw(target, RawResponse{201, "text/plain; charset=gbk", body});

  const auto raw = Fetch("http://" + service.Host() + target);
  EXPECT_EQ(raw.status, 201);
  EXPECT_EQ(raw.contentType, "text/plain; charset=gbk");
  EXPECT_EQ(raw.body, body);
  const auto other = Fetch("http://" + service.Host() + "/search/album/kw/x/page/2/sc/true.ajax");
  EXPECT_EQ(other.status, 200);
  EXPECT_NE(other.body, body);

  Fault cut;
  cut.kind = Fault::Kind::CutShort;
  service.SetFault(target, cut);
  // A CutShort fault halves a raw body just as it halves a normal one.
  EXPECT_EQ(Fetch("http://" + service.Host() + target).body, body.substr(0, body.size() / 2))
      << "faults apply to raw answers too";
  service.ClearFaults();
  service.ClearRaw();
  EXPECT_NE(Fetch("http://" + service.Host() + target).body, body);
}

TEST(SampleLog, TargetsInArrivalOrderAsSent) {
  SampleService service(OneAlbum());
  // The log keeps each target exactly as sent, with its percent-encoding and query. It also
  // includes "/no/such/thing" and the "/tracks/" requests that the default fault answers with 500.
  const std::vector<std::string> targets = {
      "/search/album/kw/%E4%B8%AD%20x/page/1/sc/true.ajax",
      "/album/more_tracks?url=%2Falbum%2Fmore_tracks&aid=42&page=1",
      "/album/more_tracks?url=%2Falbum%2Fmore_tracks&aid=42&page=3",
      "/tracks/4201.json",
      "/no/such/thing",
      "/tracks/4201.json",
  };
  Fault broken;
  service.SetFault("/tracks/", broken);
  for (const std::string& target : targets) Fetch("http://" + service.Host() + target);
  EXPECT_EQ(service.Requests(), targets);
  service.ClearRequests();
  EXPECT_TRUE(service.Requests().empty());
}

TEST(SampleLog, ConcurrentRequestsAreAllLogged) {
  SampleService service(OneAlbum());
  std::vector<std::future<testing::Fetched>> fetches;
  for (int i = 0; i < 12; ++i) {
    // Twelve threads spread across tracks 4201 to 4203 by i % 3 + 1. Only the count is checked,
    // since the order of arrival varies.
    fetches.push_back(std::async(std::launch::async, [&service, i] {
      return Fetch("http://" + service.Host() + "/tracks/420" + std::to_string(i % 3 + 1) + ".json");
    }));
  }
  for (auto& fetch : fetches) EXPECT_EQ(fetch.get().status, 200);
  EXPECT_EQ(service.Requests().size(), 12u);
}

// Connections stay open between requests (HTTP/1.1), and the service counts the ones it accepted.
TEST(SampleLog, ConnectionsAreKeptAndCounted) {
  SampleService service(OneAlbum());
  // A single easy handle reused for every request, so libcurl can keep its connection open. The
  // unique_ptr frees the handle at the end.
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> client(curl_easy_init(), curl_easy_cleanup);
  curl_easy_setopt(client.get(), CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(client.get(), CURLOPT_PROXY, "");
  curl_easy_setopt(
      client.get(), CURLOPT_WRITEFUNCTION,
      +[](char*, std::size_t size, std::size_t count, void*) { return size * count; });
  // The list includes a 404 and an audio answer, and the connection must stay open across both.
  for (const char* target : {"/tracks/4201.json", "/no/such/thing", "/audio/4202-64.m4a", "/tracks/4203.json"}) {
    const std::string url = "http://" + service.Host() + target;
    curl_easy_setopt(client.get(), CURLOPT_URL, url.c_str());
    ASSERT_EQ(curl_easy_perform(client.get()), CURLE_OK) << target;
  }
  // Four requests over one accepted connection.
  EXPECT_EQ(service.Connections(), 1u);
  Fetch("http://" + service.Host() + "/tracks/4201.json");  // a handle of its own: a connection of its own
  EXPECT_EQ(service.Connections(), 2u);
}

}  // namespace
}  // namespace orvane::sample
