// orvane-dl against answers that trickle, run past their end, come compressed or fail once: each ends
// in bounded time with its reason on standard error, the right exit status, and nothing saved wrongly.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "CliProcess.h"
#include "SampleService.h"
#include "library/AlbumIndex.h"
#include "support/Albums.h"
#include "support/Files.h"
#include "support/RawHttpServer.h"
#include "support/ScratchFolder.h"
#include "support/TestTls.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace orvane::testing;
using sample::Fault;
using sample::Quality;
using sample::SampleService;

class HostileAnswersTest : public ::testing::Test {
 protected:
  // Album 71 has three tracks and the title "Three", so the tracks land in the scratch folder's
  // "Three" and the ids of tracks 1 to 3 are 71101 to 71103, the same ids that Audio builds.
  void SetUp() override { service_.SetCatalogue({.albums = {NumberedAlbum("71", 3, "Three")}}); }

  // Short bounds, so that a trickle ends within seconds, and one retry.
  CliResult Run(std::vector<std::string> arguments, const std::string& speedTime = "1") {
    // These are appended after the caller's arguments, so the command and its album come first.
    // The deadline test passes "30" here, so that the 2-second timeout, not the speed check, ends
    // its trickle.
    arguments.insert(arguments.end(), {"--speed-time", speedTime, "--timeout", "2", "--retry", "1"});
    return RunCli({.arguments = std::move(arguments),
                   .environment = {{"ORVANE_MAIN_HOST", service_.Host()}, {"ORVANE_MOBILE_HOST", service_.Host()}},
                   .folder = scratch_.path()});
  }
  // Gives the bytes the service serves for track n at high quality. For example, n = 2 gives id
  // "71" + "102" = "71102" and a third argument of 3002.
  std::string Audio(int n) const {
    return SampleService::AudioBytes("71" + std::to_string(100 + n), Quality::High, 3000 + n);
  }
  fs::path Album() const { return scratch_.path() / "Three"; }

  SampleService service_;
  ScratchFolder scratch_{"hostile"};
};

TEST_F(HostileAnswersTest, AFailedTrackEndsWithItsReasonAndLeavesNoFile) {
  // One trickle is shared by the two cases that slow down track 2's audio and track 2's record.
  const Fault trickle{.kind = Fault::Kind::Trickle, .delay = 100ms};
  struct Case {
    std::string name;
    std::string target;  // the prefix the fault is set on
    Fault fault;
    std::string why;
  };
  const std::vector<Case> cases = {
      {"audio that trickles", "/audio/71102", trickle, "too slow"},
      {"a record that trickles", "/tracks/71102", trickle, "too slow"},
      {"compressed audio", "/audio/71102", {.kind = Fault::Kind::Gzip}, "compressed, not audio"},
      {"a text page for audio", "/audio/71102", {.kind = Fault::Kind::NotJson}, "not what was asked for"},
      {"a status", "/audio/71102", {.kind = Fault::Kind::Status, .status = 404}, "HTTP status 404"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The folder is emptied before each case, so tracks 1 and 3 are fetched afresh and nothing
    // left by the previous case can pass the checks on the folder.
    fs::remove_all(Album());
    // Faults are cleared first, so only this case's fault is active and the earlier ones don't add
    // up.
    service_.ClearFaults();
    service_.SetFault(c.target, c.fault);
    const CliResult result = Run({"download", "71"});
    EXPECT_EQ(result.status, 1) << result.err;
    EXPECT_NE(result.err.find("orvane-dl: track 2 (71102) failed: " + c.why + "\n"), std::string::npos) << result.err;
    // The output line is tab separated: the number, "failed", then the id.
    EXPECT_NE(result.out.find("2\tfailed\t71102\t"), std::string::npos) << result.out;
    // Only the index and tracks 1 and 3 remain, so no file of track 2, whole or partial, is left
    // behind.
    EXPECT_EQ(NamesIn(Album()),
              (std::vector<std::string>{std::string(AlbumIndex::kFileName), "Track 1.m4a", "Track 3.m4a"}));
    // Track 3 comes after the failed track and still holds its own bytes, so one failure doesn't
    // stop or spoil the tracks after it.
    EXPECT_EQ(ReadFile(Album() / "Track 3.m4a"), Audio(3));
  }
}

// Audio on a server whose certificate no authority signed: refused at once, never asked for again.
TEST_F(HostileAnswersTest, AnUntrustedCertificateFailsTheTrackAtOnce) {
  ScratchFolder keys("keys");
  const testing::TestCertificates certificates(keys.path());
  testing::TlsServer audio(certificates.Server(testing::Certificate::Untrusted), testing::Response("200 OK", Audio(2)));
  // Only track 2's record is replaced, and its play_path_64 points at the TLS server, so tracks 1
  // and 3 are still served as usual.
  service_.SetRaw("/tracks/71102.json", {.contentType = "application/json; charset=utf-8",
                                         .body = R"({"title":"Track 2","album_title":"Three","play_path_64":")" +
                                                 audio.Url("/audio/71102-64.m4a") + "\"}"});
  const CliResult result = Run({"download", "71"});
  EXPECT_EQ(result.status, 1) << result.err;
  EXPECT_NE(result.err.find("orvane-dl: track 2 (71102) failed: certificate not trusted\n"), std::string::npos)
      << result.err;
  // No request reached the server even though Run allows one retry, so the refusal wasn't retried.
  EXPECT_EQ(audio.Requests(), 0u);
  EXPECT_EQ(NamesIn(Album()),
            (std::vector<std::string>{std::string(AlbumIndex::kFileName), "Track 1.m4a", "Track 3.m4a"}));
}

// A whole second answer after each audio body: the connection is dropped, every later request takes
// a new one, and every track holds its own audio.
TEST_F(HostileAnswersTest, BytesPastAnAnswerNeverBecomeTheNextOne) {
  // The prefix "/audio/" covers the audio of every track, so each body is followed by surplus
  // bytes.
  service_.SetFault("/audio/", {.kind = Fault::Kind::Surplus});
  // With one job the requests follow one another. If the connection were kept, a track could be
  // handed the surplus bytes from the answer before it.
  const CliResult result = Run({"download", "71", "--jobs", "1"});
  EXPECT_EQ(result.status, 0) << result.err;
  ASSERT_EQ(NamesIn(Album()), (std::vector<std::string>{std::string(AlbumIndex::kFileName), "Track 1.m4a",
                                                        "Track 2.m4a", "Track 3.m4a"}));
  // The byte-for-byte comparison with each track's own audio catches any track that took another
  // answer's bytes.
  for (int n = 1; n <= 3; ++n) EXPECT_EQ(ReadFile(Album() / ("Track " + std::to_string(n) + ".m4a")), Audio(n)) << n;
}

TEST_F(HostileAnswersTest, AFailedPageSaysWhyAndAPageFailingOnceIsAskedForAgain) {
  // Page 1 of album 71's track list, with the URL exactly as the service is asked for it.
  const std::string page = "/album/more_tracks?url=%2Falbum%2Fmore_tracks&aid=71&page=1";
  struct Case {
    std::string name;
    Fault fault;
    std::string speedTime;
    int status;
    std::string err;  // a line standard error holds
  };
  const std::vector<Case> cases = {
      {"a trickle",
       {.kind = Fault::Kind::Trickle, .delay = 100ms},
       "1",
       1,
       "orvane-dl: track list page 1 could not be read: too slow\n"},
      {"a trickle past the deadline",
       {.kind = Fault::Kind::Trickle, .delay = 20ms},
       "30",
       1,
       "orvane-dl: track list page 1 could not be read: timed out\n"},
      {"a 503 once", {.kind = Fault::Kind::Status, .status = 503, .times = 1}, "1", 0, "orvane-dl: 3 tracks\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    service_.ClearFaults();
    service_.SetFault(page, c.fault);
    const CliResult result = Run({"tracks", "71"}, c.speedTime);
    EXPECT_EQ(result.status, c.status) << result.err;
    EXPECT_NE(result.err.find(c.err), std::string::npos) << result.err;
  }
}

}  // namespace
}  // namespace orvane
