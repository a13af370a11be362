// Keeping a library current with orvane-dl against the sample service: update brings album folders
// up to date (or only says what it would fetch), each album's trouble stays its own, and download
// takes several albums and a batch file.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "CliProcess.h"
#include "SampleService.h"
#include "library/AlbumIndex.h"
#include "support/Albums.h"
#include "support/Files.h"
#include "support/Requests.h"
#include "support/ScratchFolder.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using namespace orvane::testing;
using sample::Album;
using sample::Fault;
using sample::Quality;
using sample::SampleService;
using sample::Track;

// The name of the index file that an album folder holds.
const std::string kIndex(AlbumIndex::kFileName);

// Every file under `folder` with its bytes.
std::map<std::string, std::string> Snapshot(const fs::path& folder) {
  // Keys are paths relative to `folder` and values are file contents, with directories left out.
  // Two equal snapshots show that no file was added, removed or changed.
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file()) files[fs::relative(entry.path(), folder).string()] = ReadFile(entry.path());
  }
  return files;
}

// HOME points into the scratch root, so a run uses no real home folder. Here() is the folder each
// run works in.
class LibraryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(Here());
    service_.SetCatalogue({.albums = albums_});
  }

  CliResult Run(std::vector<std::string> arguments, std::string input = {},
                std::function<bool(const CliResult&)> interruptWhen = {}) {
    return RunCli({.arguments = std::move(arguments),
                   .environment = {{"ORVANE_MAIN_HOST", service_.Host()},
                                   {"ORVANE_MOBILE_HOST", service_.Host()},
                                   {"HOME", (root_ / "home").string()}},
                   .folder = Here(),
                   .interruptWhen = std::move(interruptWhen),
                   .input = std::move(input)});
  }
  // Tracks `first` to `last` of the numbered album `id`, to add to it.
  static std::vector<Track> MoreTracks(const std::string& id, int first, int last) {
    // For example, ("52", 3, 4) builds a 4-track album and keeps tracks 3 and 4, ids 52103 and
    // 52104. first must be at least 1.
    const Album whole = NumberedAlbum(id, last, "");
    return {whole.tracks.begin() + (first - 1), whole.tracks.end()};
  }
  fs::path Here() const { return root_ / "here"; }

  // Tests change these albums by position: 0 is Alpha, 1 is Beta, 4 is Paid and 5 is Epsilon.
  std::vector<Album> albums_ = {NumberedAlbum("51", 3, "Alpha"), NumberedAlbum("52", 2, "Beta"),
                                NumberedAlbum("53", 2, "Gamma"), NumberedAlbum("54", 2, "Delta"),
                                NumberedAlbum("55", 2, "Paid"),  NumberedAlbum("56", 2, "Epsilon")};
  SampleService service_;
  orvane::testing::ScratchFolder scratch_{"library"};
  const fs::path root_ = scratch_.path();
};

TEST_F(LibraryTest, UpdateSavesOnlyWhatEachAlbumGainedInTheQualityAndExtensionItWasSavedIn) {
  ASSERT_EQ(Run({"download", "51", "52"}).status, 0);
  // Gamma is saved at normal quality as mp3, which its later audio request "-32" and file "Track
  // 3.mp3" must follow, against "-64" for the high quality of the others.
  ASSERT_EQ(Run({"download", "53", "--quality", "normal", "--ext", "mp3"}).status, 0);
  ASSERT_TRUE(service_.AddTracks("52", MoreTracks("52", 3, 4)));
  ASSERT_TRUE(service_.AddTracks("53", MoreTracks("53", 3, 3)));
  // Requests are cleared, so only what update fetches is counted.
  service_.ClearRequests();

  const CliResult result = Run({"update", "--jobs", "1"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(Lines(result.out),
            (std::vector<std::string>{"Alpha: 0 saved, 3 present, 0 failed", "Beta: 2 saved, 2 present, 0 failed",
                                      "Gamma: 1 saved, 2 present, 0 failed",
                                      "3 albums: 3 saved, 7 present, 0 failed; 0 skipped"}));
  EXPECT_EQ(Sorted(AudioRequests(service_)),
            (std::vector<std::string>{"/audio/52103-64.m4a", "/audio/52104-64.m4a", "/audio/53103-32.m4a"}));
  EXPECT_EQ(ReadFile(Here() / "Beta" / "Track 4.m4a"), SampleService::AudioBytes("52104", Quality::High, 3004));
  EXPECT_EQ(ReadFile(Here() / "Gamma" / "Track 3.mp3"), SampleService::AudioBytes("53103", Quality::Normal, 3003));
  EXPECT_FALSE(fs::exists(Here() / "Gamma" / "Track 3.m4a"));

  // Asked for: another extension is another file of each track.
  service_.ClearRequests();
  // Alpha's 3 and Beta's 4 tracks have no mp3 yet, so 7 are saved. Gamma's 3 are mp3 already, so 3
  // are present.
  const CliResult asked = Run({"update", Here().string(), "--ext", "mp3"});
  EXPECT_EQ(asked.status, 0) << asked.err;
  EXPECT_EQ(Lines(asked.out).back(), "3 albums: 7 saved, 3 present, 0 failed; 0 skipped");
  EXPECT_EQ(AudioRequests(service_).size(), 7u);

  service_.ClearRequests();
  const CliResult again = Run({"update"});
  EXPECT_EQ(again.status, 0) << again.err;
  // Every track of the three albums, 3 + 4 + 3 = 10, now counts as present.
  EXPECT_EQ(Lines(again.out).back(), "3 albums: 0 saved, 10 present, 0 failed; 0 skipped");
  EXPECT_TRUE(AudioRequests(service_).empty());
}

TEST_F(LibraryTest, ADryRunListsWhatWouldBeFetchedAndWritesNothing) {
  ASSERT_EQ(Run({"download", "51", "52"}).status, 0);
  ASSERT_TRUE(service_.AddTracks("52", MoreTracks("52", 3, 4)));
  const std::map<std::string, std::string> before = Snapshot(root_);
  service_.ClearRequests();

  const CliResult result = Run({"update", "--dry-run", Here().string()});
  EXPECT_EQ(result.status, 0) << result.err;
  // A track still to be fetched is indented and gives its number, title and id, separated by tabs.
  EXPECT_EQ(Lines(result.out), (std::vector<std::string>{"Alpha: 0 to fetch, 3 present", "Beta: 2 to fetch, 2 present",
                                                         "  3\tTrack 3\t52103", "  4\tTrack 4\t52104",
                                                         "2 albums: 2 to fetch, 5 present; 0 skipped"}));
  // The snapshot covers the whole root, home included, so the dry run wrote nothing anywhere.
  EXPECT_EQ(Snapshot(root_), before);
  EXPECT_TRUE(AudioRequests(service_).empty());
}

TEST_F(LibraryTest, OneAlbumsTroubleIsItsOwn) {
  ASSERT_EQ(Run({"download", "51", "52", "54", "55", "56"}).status, 0);
  // Old's index has the right format but names no album.
  fs::create_directories(Here() / "Old");  // written before albums were named
  std::ofstream(Here() / "Old" / kIndex) << R"({"format": "orvane-album-index", "version": 1, "files": {}})";
  fs::create_directories(Here() / "Photos");
  // The index is truncated mid-string, so it no longer parses.
  std::ofstream(Here() / "Epsilon" / kIndex, std::ios::trunc) << "{\"format\": \"orvane-album-ind";
  const std::map<std::string, std::string> epsilon = Snapshot(Here() / "Epsilon");
  // Alpha and the damaged Epsilon gain a track, Beta is taken off the service, Delta's list fails
  // and Paid gains a paid track.
  std::vector<Album> albums = albums_;
  // Alpha gains track 4, Beta is marked gone, Paid gains a third track with no high quality, and
  // Epsilon gains a track that must not be fetched.
  albums[0].tracks = NumberedAlbum("51", 4, "").tracks;
  albums[1].gone = true;
  albums[4].tracks = NumberedAlbum("55", 3, "").tracks;
  albums[4].tracks.back().hasHighQuality = false;
  albums[5].tracks = NumberedAlbum("56", 3, "").tracks;
  service_.SetCatalogue({.albums = albums});
  // The prefix ends at "aid=54&", so every page of Delta's list answers 500.
  service_.SetFault("/album/more_tracks?url=%2Falbum%2Fmore_tracks&aid=54&",
                    {.kind = Fault::Kind::Status, .status = 500});
  service_.ClearRequests();

  const CliResult result = Run({"update", "--retry", "0"});
  EXPECT_EQ(result.status, 1) << result.err;
  EXPECT_EQ(Lines(result.out),
            (std::vector<std::string>{
                "Alpha: 1 saved, 3 present, 0 failed", "Beta: gone from the service (its track list answers 404)",
                "Delta: track list page 1 could not be read: HTTP status 500", "Epsilon: skipped, its index is damaged",
                "Old: skipped, no index naming its album",
                "Paid: 0 saved, 2 present, 0 failed; stopped at track 3 (55103): paid content in high "
                "quality, which cannot be downloaded; its normal quality can be saved with --quality normal",
                "Photos: skipped, no index naming its album", "4 albums: 1 saved, 5 present, 0 failed; 3 skipped"}));
  // Only Alpha's new track is fetched. Paid stops before 55103 and Epsilon is skipped.
  EXPECT_EQ(AudioRequests(service_), std::vector<std::string>{"/audio/51104-64.m4a"});
  EXPECT_TRUE(fs::exists(Here() / "Alpha" / "Track 4.m4a"));
  // The damaged folder is left exactly as it was.
  EXPECT_EQ(Snapshot(Here() / "Epsilon"), epsilon);
  EXPECT_TRUE(fs::is_empty(Here() / "Photos"));

  // Paid content alone is exit status 3.
  service_.ClearFaults();
  const CliResult paidOnly = Run({"update", "--dry-run"});  // nothing fails in a dry run but the damaged index
  EXPECT_EQ(paidOnly.status, 1) << paidOnly.err;
  fs::remove_all(Here() / "Epsilon");
  fs::remove_all(Here() / "Beta");
  // With the fault cleared and Epsilon and Beta removed, only Paid's paid track is left, which
  // gives status 3.
  EXPECT_EQ(Run({"update"}).status, 3);
}

TEST_F(LibraryTest, CtrlCStopsAnUpdateCleanly) {
  ASSERT_EQ(Run({"download", "51", "52"}).status, 0);
  ASSERT_TRUE(service_.AddTracks("51", MoreTracks("51", 4, 4)));
  ASSERT_TRUE(service_.AddTracks("52", MoreTracks("52", 3, 3)));
  // Beta's new track stalls for 20 seconds. The interrupt comes as soon as Alpha's line is
  // printed.
  service_.SetFault("/audio/52103", {.kind = Fault::Kind::Stall, .delay = std::chrono::milliseconds(20000)});
  const CliResult result =
      Run({"update"}, {}, [](const CliResult& sofar) { return sofar.out.find("Alpha:") != std::string::npos; });
  EXPECT_EQ(result.status, 130) << result.err;
  EXPECT_TRUE(result.err.ends_with("orvane-dl: stopped\n")) << result.err;
  // No totals line is printed after an interrupt.
  EXPECT_EQ(result.out.find("albums:"), std::string::npos) << result.out;
  // No ".part" file is left anywhere in the folder.
  for (const auto& [name, bytes] : Snapshot(Here())) EXPECT_FALSE(name.ends_with(".part")) << name;
  EXPECT_FALSE(fs::exists(Here() / "Beta" / "Track 3.m4a"));
  EXPECT_TRUE(fs::exists(Here() / "Alpha" / "Track 4.m4a"));
}

TEST_F(LibraryTest, DownloadTakesSeveralAlbumsAndABatchWithOneTotal) {
  // An id and an album address can be mixed in one command.
  const CliResult two = Run({"download", "51", "http://" + service_.Host() + "/album/52"});
  EXPECT_EQ(two.status, 0) << two.err;
  // One line per track: Alpha's 3 plus Beta's 2 make 5.
  EXPECT_EQ(Lines(two.out).size(), 5u);  // a line per track
  EXPECT_NE(two.err.find("orvane-dl: album 51: 3 tracks saved, 0 there already\n"), std::string::npos) << two.err;
  EXPECT_TRUE(two.err.ends_with("orvane-dl: 2 albums: 5 tracks saved, 0 there already, 0 failed\n")) << two.err;
  EXPECT_TRUE(fs::exists(Here() / "Alpha" / "Track 3.m4a"));
  EXPECT_TRUE(fs::exists(Here() / "Beta" / "Track 2.m4a"));

  std::vector<Album> albums = albums_;
  albums[2].gone = true;
  service_.SetCatalogue({.albums = albums});
  std::ofstream(root_ / "list.txt") << "# my serials\n51\n\nnot an album\n  53  \nhttp://" + service_.Host() +
                                           "/album/54/\n";
  // The four albums are 52 from the command line plus 51, 53 and 54 from the batch. 52's 2 and
  // 51's 3 tracks are there already, and Delta's 2 are saved.
  const CliResult batch = Run({"download", "52", "--batch", (root_ / "list.txt").string()});
  // Status 1 comes from the bad line and from album 53, which is gone.
  EXPECT_EQ(batch.status, 1) << batch.err;
  EXPECT_NE(batch.err.find("orvane-dl: batch line 4: 'not an album' is neither an album id nor an album address\n"),
            std::string::npos)
      << batch.err;
  EXPECT_NE(batch.err.find("orvane-dl: album 53: gone from the service (its track list answers 404)\n"),
            std::string::npos)
      << batch.err;
  EXPECT_TRUE(batch.err.ends_with("orvane-dl: 4 albums: 2 tracks saved, 5 there already, 0 failed\n")) << batch.err;
  EXPECT_TRUE(fs::exists(Here() / "Delta" / "Track 2.m4a"));

  // "-" reads the batch from standard input. A line ending in "\r\n" still gives the id 54, whose
  // 2 tracks are already there, while Paid's 2 are saved.
  const CliResult piped = Run({"download", "--batch", "-"}, "54\r\n55\n");
  EXPECT_EQ(piped.status, 0) << piped.err;
  EXPECT_TRUE(piped.err.ends_with("orvane-dl: 2 albums: 2 tracks saved, 2 there already, 0 failed\n")) << piped.err;
  EXPECT_TRUE(fs::exists(Here() / "Paid" / "Track 2.m4a"));
}

}  // namespace
}  // namespace orvane
