// orvane-dl search and orvane-dl tracks, its arguments and what it links, run as a process against
// the sample service.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "CliProcess.h"
#include "SampleService.h"
#include "support/Files.h"
#include "support/Requests.h"

namespace orvane {
namespace {

using namespace orvane::testing;
using sample::Album;
using sample::Catalogue;
using sample::Fault;
using sample::SampleService;
using sample::Track;

// Albums(count) builds albums with ids 1001 to 1000 + count, each with 45 tracks. At 10 albums and
// 20 tracks per page, 25 albums take three search pages (10, 10, 5) and 45 tracks take three list
// pages (20, 20, 5).
Catalogue Albums(int count) {
  Catalogue catalogue;
  catalogue.albumsPerPage = 10;
  catalogue.tracksPerPage = 20;
  for (int i = 1; i <= count; ++i) {
    Album album;
    album.id = std::to_string(1000 + i);
    // Every title holds both "k" and "专辑", the two keywords the tests search for. Plays are i *
    // 100, so album 25 shows 2500.
    album.title = "专辑 k " + std::to_string(i);
    album.intro = "Intro of " + std::to_string(i);
    album.plays = std::to_string(i * 100);
    for (int n = 1; n <= 45; ++n) {
      Track track;
      // Track ids are the album id followed by 100 + n. For example, album 1003, track 21 gives
      // "1003121".
      track.id = album.id + std::to_string(100 + n);
      track.title = "第" + std::to_string(n) + "集";
      album.tracks.push_back(track);
    }
    catalogue.albums.push_back(album);
  }
  return catalogue;
}

class ListingTest : public ::testing::Test {
 protected:
  // interruptWhen is a predicate on the output so far, handed to RunCli. The Ctrl-C test uses it
  // to stop the run once page 1 has been printed.
  CliResult Run(std::vector<std::string> arguments, std::function<bool(const CliResult&)> interruptWhen = {}) {
    return RunCli({.arguments = std::move(arguments),
                   .environment = {{"ORVANE_MAIN_HOST", service_.Host()}, {"ORVANE_MOBILE_HOST", service_.Host()}},
                   .interruptWhen = std::move(interruptWhen)});
  }

  // Every test starts from the same 25 albums unless it sets its own catalogue.
  SampleService service_{Albums(25)};
};

TEST_F(ListingTest, SearchPrintsEveryAlbumAsTextWithPagesOnStandardError) {
  const CliResult result = Run({"search", "k"});
  EXPECT_EQ(result.status, 0) << result.err;
  const std::vector<std::string> lines = Lines(result.out);
  ASSERT_EQ(lines.size(), 25u);
  // The columns are separated by tabs: id, title, plays, number of tracks, intro.
  EXPECT_EQ(lines[0], "1001\t专辑 k 1\t100\t45\tIntro of 1");
  EXPECT_EQ(lines[24], "1025\t专辑 k 25\t2500\t45\tIntro of 25");
  EXPECT_EQ(Lines(result.err),
            (std::vector<std::string>{"orvane-dl: search results page 1: 10 albums",
                                      "orvane-dl: search results page 2: 10 albums",
                                      "orvane-dl: search results page 3: 5 albums", "orvane-dl: 25 albums"}));
  // Three requests are made, one per page, and one connection carries them all.
  EXPECT_EQ(RequestsTo(service_, "/search/").size(), 3u);
  EXPECT_EQ(service_.Connections(), 1u);
}

TEST_F(ListingTest, SearchAsJsonLinesWithTheKeywordSentAsTyped) {
  const CliResult result = Run({"search", "--json", "专辑"});
  EXPECT_EQ(result.status, 0) << result.err;
  // The keyword travels as its UTF-8 bytes, percent-encoded, with no other change.
  EXPECT_EQ(RequestsTo(service_, "/search/").front(), "/search/album/kw/%E4%B8%93%E8%BE%91/page/1/sc/true.ajax");
  const std::vector<std::string> lines = Lines(result.out);
  ASSERT_EQ(lines.size(), 25u);
  // lines[1] is the second album, 1002.
  const nlohmann::json album = nlohmann::json::parse(lines[1]);
  EXPECT_EQ(album, (nlohmann::json{{"id", "1002"},
                                   {"title", "专辑 k 2"},
                                   {"plays", "200"},
                                   {"tracks", "45"},
                                   {"intro", "Intro of 2"},
                                   {"link", "http://" + service_.Host() + "/album/1002"},
                                   {"cover", service_.CoverUrl("1002")}}));
  // The keys in this order, so that a line reads well too.
  EXPECT_TRUE(lines[1].starts_with(R"({"id":"1002","title":"专辑 k 2","plays":"200","tracks":"45","intro":)"));
}

// A text holding a tab or a line break would break the line into columns or lines of its own.
TEST_F(ListingTest, TextKeepsOneTrackPerLine) {
  // A single album "7" has one track whose title holds a tab and a line break.
  Catalogue catalogue;
  Album album;
  album.id = "7";
  Track track;
  track.id = "71";
  track.title = "a\tb\nc";
  album.tracks.push_back(track);
  catalogue.albums.push_back(album);
  service_.SetCatalogue(catalogue);
  const CliResult result = Run({"tracks", "7"});
  EXPECT_EQ(result.status, 0) << result.err;
  // Text output turns each tab and line break into a space. The JSON output keeps them, escaped.
  EXPECT_EQ(result.out, "1\ta b c\t71\n");
  EXPECT_EQ(Run({"tracks", "7", "--json"}).out, R"({"number":1,"title":"a\tb\nc","id":"71"})"
                                                "\n");
}

TEST_F(ListingTest, AFailedSearchPageEndsWithStatusOneAndSaysWhy) {
  struct Case {
    const char* name;
    std::string page;  // target prefix of the failing page
    Fault fault;
    // At 10 albums per page, a failure on page N leaves 10 * (N - 1) albums printed. For example,
    // page 3 gives 20.
    std::size_t albums;  // printed before it
    std::string why;
  };
  const std::string page = "/search/album/kw/k/page/";
  const std::vector<Case> cases = {
      {"503 on page 2",
       page + "2/",
       {.kind = Fault::Kind::Status, .status = 503},
       10,
       "search results page 2 could not be read: HTTP status 503"},
      {"busy page on page 1",
       page + "1/",
       {.kind = Fault::Kind::NotJson},
       0,
       "search results page 1 could not be read: the answer is not a page of the list"},
      {"cut short on page 3",
       page + "3/",
       {.kind = Fault::Kind::CutShort},
       20,
       "search results page 3 could not be read: the answer broke off"},
      {"oversized page 2",
       page + "2/",
       {.kind = Fault::Kind::Padded, .size = 256u << 20},
       10,
       "search results page 2 could not be read: the answer is too large"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    service_.ClearFaults();
    service_.SetFault(c.page, c.fault);
    // --retry 0 makes the first failure of a page final.
    const CliResult result = Run({"search", "k", "--retry", "0"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(Lines(result.out).size(), c.albums);
    EXPECT_NE(result.err.find("orvane-dl: " + c.why + "\n"), std::string::npos) << result.err;
  }
}

TEST_F(ListingTest, NothingListeningIsAFailure) {
  // Port 1 on loopback has nothing listening. The service's environment isn't passed, so the
  // option alone names the host.
  const CliResult result = RunCli({.arguments = {"search", "k", "--main-host", "127.0.0.1:1", "--retry", "0"}});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "orvane-dl: search results page 1 could not be read: cannot connect\n");
}

TEST_F(ListingTest, TracksOfAnAlbumByIdOrAddress) {
  const std::string address = "http://" + service_.Host() + "/album/1003";
  // A bare id, an album address and the address with a trailing slash must all give the same
  // listing.
  for (const std::string& album : {std::string("1003"), address, address + "/"}) {
    SCOPED_TRACE(album);
    const CliResult result = Run({"tracks", album});
    EXPECT_EQ(result.status, 0) << result.err;
    const std::vector<std::string> lines = Lines(result.out);
    ASSERT_EQ(lines.size(), 45u);
    EXPECT_EQ(lines[0], "1\t第1集\t1003101");
    // lines[20] is the first track of page 2. It is numbered 21, not 1 again.
    EXPECT_EQ(lines[20], "21\t第21集\t1003121");  // numbers run on across pages
    EXPECT_EQ(
        Lines(result.err),
        (std::vector<std::string>{"orvane-dl: track list page 1: 20 tracks", "orvane-dl: track list page 2: 20 tracks",
                                  "orvane-dl: track list page 3: 5 tracks", "orvane-dl: 45 tracks"}));
  }
  const CliResult json = Run({"tracks", "1003", "--json"});
  EXPECT_EQ(json.status, 0);
  // lines[44] is the last of the 45 tracks, from page 3.
  EXPECT_EQ(Lines(json.out)[44], R"({"number":45,"title":"第45集","id":"1003145"})");
}

TEST_F(ListingTest, AFailedTrackListPageEndsWithStatusOne) {
  service_.SetFault("/album/more_tracks?url=%2Falbum%2Fmore_tracks&aid=1004&page=2",
                    {.kind = Fault::Kind::Status, .status = 500});
  const CliResult result = Run({"tracks", "1004", "--retry", "0"});
  EXPECT_EQ(result.status, 1);
  // Page 1's 20 tracks are printed before page 2 fails.
  EXPECT_EQ(Lines(result.out).size(), 20u);
  EXPECT_NE(result.err.find("orvane-dl: track list page 2 could not be read: HTTP status 500\n"), std::string::npos)
      << result.err;
}

// A page is held whole up to a bound fitted to pages (real ones are tens of kilobytes): a larger one
// is refused while it comes, not read to its end.
TEST_F(ListingTest, AnOversizedTrackListPageIsRefusedAsTooLarge) {
  const std::string page = "/album/more_tracks?url=%2Falbum%2Fmore_tracks&aid=1004&page=";
  // Page 1 at 3 MiB is still read, since its 20 tracks are printed, while page 2 at 256 MiB is
  // refused. So the bound lies between the two.
  service_.SetFault(page + "1", {.kind = Fault::Kind::Padded, .size = 3u << 20});
  service_.SetFault(page + "2", {.kind = Fault::Kind::Padded, .size = 256u << 20});
  const CliResult result = Run({"tracks", "1004"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(Lines(result.out).size(), 20u);
  EXPECT_NE(result.err.find("orvane-dl: track list page 2 could not be read: the answer is too large\n"),
            std::string::npos)
      << result.err;
}

// The options name the hosts in place of the variables.
TEST_F(ListingTest, HostOptionsWinOverTheVariables) {
  // Both variables point at a port with nothing listening, so success shows the options were used.
  // The options come both as "--main-host X" and as "--mobile-host=X", and one of them stands
  // before the album id.
  const CliResult result =
      RunCli({.arguments = {"tracks", "--main-host", service_.Host(), "1005", "--mobile-host=" + service_.Host()},
              .environment = {{"ORVANE_MAIN_HOST", "127.0.0.1:1"}, {"ORVANE_MOBILE_HOST", "127.0.0.1:1"}}});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(Lines(result.out).size(), 45u);
}

TEST_F(ListingTest, UsageErrorsSayWhatIsWrongAndAskNothing) {
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{}, "no command given"},
      {{"find", "k"}, "unknown command 'find'; the commands are search, tracks, download, update"},
      {{"search"}, "search needs a KEYWORD"},
      {{"search", ""}, "KEYWORD is empty"},
      {{"search", "a", "b"}, "unexpected argument 'b'"},
      {{"search", "k", "--bogus"},
       "unknown option '--bogus'; the options are --json, --main-host, --mobile-host, --retry, --speed-time, "
       "--timeout, --help, --version"},
      {{"search", "k", "--json=yes"}, "--json takes no value"},
      {{"tracks", "1", "--main-host"}, "--main-host needs a value"},
      {{"tracks", "1", "--main-host", "--json"}, "--main-host needs a value"},
      {{"tracks", "1", "--main-host", "a/b"}, "--main-host 'a/b' is not a HOST or HOST:PORT"},
      {{"tracks", "1", "--mobile-host=h:x"}, "--mobile-host 'h:x' is not a HOST or HOST:PORT"},
      {{"tracks", "abc"}, "'abc' is neither an album id nor an album address (http://HOST/album/ID)"},
      {{"tracks", "http://h.invalid/track/5"},
       "'http://h.invalid/track/5' is neither an album id nor an album address (http://HOST/album/ID)"},
  };
  for (const auto& [arguments, message] : cases) {
    SCOPED_TRACE(message);
    const CliResult result = Run(arguments);
    // Status 2 is kept for usage errors, apart from status 1 for failed requests.
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_TRUE(result.err.starts_with("orvane-dl: " + message + "\n")) << result.err;
  }
  // None of the usage errors sent a request to the service.
  EXPECT_TRUE(service_.Requests().empty());
  // A usage error shows the usage.
  EXPECT_NE(Run({"search"}).err.find("Usage: orvane-dl search KEYWORD [--json]\n"), std::string::npos);
}

TEST_F(ListingTest, HelpAndVersion) {
  // The help is asked for with either flag, at the top level or after a command and its argument.
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"--help"}, {"-h"}, {"search", "--help"}, {"tracks", "1", "-h"}}) {
    const CliResult help = Run(arguments);
    EXPECT_EQ(help.status, 0);
    EXPECT_TRUE(help.out.starts_with("orvane-dl: ")) << help.out;
    EXPECT_NE(help.out.find("Usage: orvane-dl search KEYWORD"), std::string::npos);
    EXPECT_NE(help.out.find("Exit status:"), std::string::npos);
    EXPECT_EQ(help.err, "");
  }
  const CliResult version = Run({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "orvane-dl 2.0\n");
  EXPECT_TRUE(service_.Requests().empty());
}

TEST_F(ListingTest, CtrlCStopsASearchAtOnceWithStatus130) {
  // Page 2 answers only after 60 seconds, so the run is still waiting on it when page 1's 10 lines
  // have been printed and the interrupt comes.
  service_.SetFault("/search/album/kw/k/page/2/", {.kind = Fault::Kind::Slow, .delay = std::chrono::seconds(60)});
  const CliResult result = Run({"search", "k"}, [](const CliResult& sofar) { return Lines(sofar.out).size() == 10; });
  // 130 is 128 plus the number of SIGINT, the usual status for a program ended by Ctrl-C.
  EXPECT_EQ(result.status, 130);
  EXPECT_EQ(Lines(result.out).size(), 10u);
  EXPECT_TRUE(result.err.ends_with("orvane-dl: stopped\n")) << result.err;
}

// The command line links the core alone.
TEST(CliProgram, LinksNoQtLibrary) {
  // ORVANE_CLI is joined to "ldd " as a string literal. pclose as the deleter closes the pipe on
  // every way out of the test, including a failed ASSERT.
  const std::unique_ptr<FILE, int (*)(FILE*)> ldd(::popen("ldd " ORVANE_CLI, "r"), ::pclose);
  ASSERT_NE(ldd, nullptr);
  std::string libraries;
  char buffer[4096];
  // The loop reads in blocks until fread returns 0, collecting all of ldd's output.
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, ldd.get())) > 0;) libraries.append(buffer, n);
  EXPECT_NE(libraries.find("libcurl"), std::string::npos) << libraries;
  // No linked library may have "Qt" anywhere in its line.
  EXPECT_EQ(libraries.find("Qt"), std::string::npos) << libraries;
}

}  // namespace
}  // namespace orvane
