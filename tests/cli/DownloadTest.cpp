// orvane-dl download run as a process against the sample service: ranges and options, skipping what
// is there, exit statuses, bad input, Ctrl-C and the live progress on a terminal.
#include <gtest/gtest.h>

#include <unistd.h>

#include <csignal>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <taglib/mp4file.h>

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
using sample::Catalogue;
using sample::Fault;
using sample::Quality;
using sample::SampleService;
using sample::Track;

// The index file's name as a string, so it can be compared with folder listings.
const std::string kIndex(AlbumIndex::kFileName);

// Each test runs the program inside its own scratch folder. "here" is its current directory,
// "home" is its HOME, and the sample service serves as both hosts, so nothing reaches the user's
// real folders.
class DownloadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Only "here" is made. "home" is left for the program to create, and the bad-input test checks
    // that it stays absent.
    fs::create_directories(Here());
    // As the tests below read them, album 31 ("Twelve") has 12 tracks and album 32 ("Three") has
    // 3. Track n's id is the album id followed by 100+n, for example 31107.
    service_.SetCatalogue({.albums = {NumberedAlbum("31", 12, "Twelve"), NumberedAlbum("32", 3, "Three")}});
  }

  // Runs the program under the fixture's environment. The optional predicate sends `signal` once,
  // and `terminal` makes standard output a pseudo-terminal.
  CliResult Run(std::vector<std::string> arguments, std::function<bool(const CliResult&)> interruptWhen = {},
                bool terminal = false, int signal = SIGINT) {
    return RunCli({.arguments = std::move(arguments),
                   .environment = {{"ORVANE_MAIN_HOST", service_.Host()},
                                   {"ORVANE_MOBILE_HOST", service_.Host()},
                                   {"HOME", (root_ / "home").string()}},
                   .folder = Here(),
                   .terminal = terminal,
                   .interruptWhen = std::move(interruptWhen),
                   .signal = signal});
  }
  fs::path Here() const { return root_ / "here"; }
  // The tests treat a ".part" name as a transfer that has not finished.
  static bool HasPartial(const fs::path& folder) {
    const std::vector<std::string> names = NamesIn(folder);
    return std::any_of(names.begin(), names.end(), [](const std::string& name) { return name.ends_with(".part"); });
  }

  SampleService service_;
  orvane::testing::ScratchFolder scratch_{"dl"};
  // This member is initialized after scratch_, because members are built in declaration order.
  // Declaring it before scratch_ would read a path not yet made.
  const fs::path root_ = scratch_.path();
};

// Every download option at once. The range 1-3,7,10- on 12 tracks selects 1, 2, 3, 7, 10, 11 and
// 12, and the open-ended 10- runs to the last track.
TEST_F(DownloadTest, ARangeWithEveryOption) {
  fs::create_directories(root_ / "chosen");
  const CliResult result = Run({"download", "31", "--range", "1-3,7,10-", "--quality", "normal", "--ext", "mp3",
                                "--dir", (root_ / "chosen").string(), "--jobs", "2"});
  EXPECT_EQ(result.status, 0) << result.err;
  const fs::path folder = root_ / "chosen" / "Twelve";
  const std::vector<int> numbers = {1, 2, 3, 7, 10, 11, 12};
  std::vector<std::string> expected = {kIndex};
  std::vector<std::string> lines;
  for (const int n : numbers) {
    const std::string name = "Track " + std::to_string(n) + ".mp3";
    expected.push_back(name);
    const std::string id = "31" + std::to_string(100 + n);
    EXPECT_EQ(ReadFile(folder / name), SampleService::AudioBytes(id, Quality::Normal, 3000 + n)) << name;
    // Each line is tab-separated: track number, outcome, id and full path.
    lines.push_back(std::to_string(n) + "\tsaved\t" + id + "\t" + (folder / name).string());
  }
  // The listing is matched against a sorted list that includes the index file.
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(NamesIn(folder), expected);
  // Not a terminal: one line per finished track, in whatever order they finished.
  std::vector<std::string> printed = Lines(result.out);
  std::sort(printed.begin(), printed.end());
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(printed, lines);
  EXPECT_TRUE(NamesIn(Here()).empty());  // nothing in the current directory
}

TEST_F(DownloadTest, DefaultsTheWholeAlbumInHighQualityAsM4aHereAndSkipsItOnASecondRun) {
  const CliResult first = Run({"download", "http://" + service_.Host() + "/album/32"});
  EXPECT_EQ(first.status, 0) << first.err;
  const fs::path folder = Here() / "Three";
  EXPECT_EQ(NamesIn(folder), (std::vector<std::string>{kIndex, "Track 1.m4a", "Track 2.m4a", "Track 3.m4a"}));
  EXPECT_EQ(ReadFile(folder / "Track 2.m4a"), SampleService::AudioBytes("32102", Quality::High, 3002));
  EXPECT_EQ(Lines(first.out).size(), 3u);

  service_.ClearRequests();
  const CliResult second = Run({"download", "32"});
  EXPECT_EQ(second.status, 0) << second.err;
  // No audio request means every track was judged present. Other requests are not counted.
  EXPECT_TRUE(AudioRequests(service_).empty());
  std::vector<std::string> printed = Lines(second.out);
  std::sort(printed.begin(), printed.end());
  EXPECT_EQ(printed, (std::vector<std::string>{"1\tpresent\t32101\t" + (folder / "Track 1.m4a").string(),
                                               "2\tpresent\t32102\t" + (folder / "Track 2.m4a").string(),
                                               "3\tpresent\t32103\t" + (folder / "Track 3.m4a").string()}));
}

// The track list's connection serves the download, and a run holds one connection per transfer at
// once, and one more for the records (and the list's later pages) fetched ahead when it runs
// several.
TEST_F(DownloadTest, OneConnectionPerTransferAtOnce) {
  service_.SetCatalogue({.albums = {NumberedAlbum("34", 45, "Long")}});
  for (const int jobs : {1, 2, 4}) {
    // Removing the album folder makes every round fetch the whole album again instead of finding
    // it present.
    fs::remove_all(Here() / "Long");
    // Connections are counted as a difference, because the service's total keeps growing across
    // rounds.
    const std::size_t before = service_.Connections();
    const CliResult result = Run({"download", "34", "--jobs", std::to_string(jobs)});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(Lines(result.out).size(), 45u);
    const std::size_t connections = service_.Connections() - before;
    EXPECT_GE(connections, 1u);
    // The ceiling is 1 connection for --jobs 1 and jobs+1 otherwise, for example 5 for --jobs 4.
    EXPECT_LE(connections, static_cast<std::size_t>(jobs == 1 ? 1 : jobs + 1)) << "--jobs " << jobs;
  }
}

// A whole album's first tracks are fetched while its later track-list pages load (page 2 is slow
// here), and every page is still noted and every track saved.
TEST_F(DownloadTest, AWholeAlbumIsSavedWhileItsTrackListLoads) {
  service_.SetCatalogue({.albums = {NumberedAlbum("34", 45, "Long")}});
  // A track-list page address ends with its page number. Page 2 is delayed by 400 ms.
  const std::string pages = "/album/more_tracks?url=%2Falbum%2Fmore_tracks&aid=34&page=";
  service_.SetFault(pages + "2", {.kind = Fault::Kind::Slow, .delay = std::chrono::milliseconds(400)});
  const CliResult result = Run({"download", "34"});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(Lines(result.out).size(), 45u);
  // 45 tracks plus the index file.
  EXPECT_EQ(NamesIn(Here() / "Long").size(), 46u);
  for (const char* note : {"track list page 1: 20 tracks", "track list page 2: 20 tracks",
                           "track list page 3: 5 tracks", "45 tracks saved, 0 there already"}) {
    EXPECT_NE(result.err.find(note), std::string::npos) << note << "\n" << result.err;
  }
  const std::vector<std::string> requests = service_.Requests();
  const auto firstAudio = std::find_if(requests.begin(), requests.end(),
                                       [](const std::string& target) { return target.starts_with("/audio/"); });
  const auto lastPage = std::find(requests.begin(), requests.end(), pages + "3");
  ASSERT_NE(lastPage, requests.end());
  // Requests are recorded in order. An audio request before the request for page 3 shows that
  // downloading began while the list was still loading.
  EXPECT_LT(firstAudio, lastPage);
}

// A track-list page that cannot be read ends the album there: the tracks of the pages before are
// saved and the failure is told with status 1; a later run fetches only the rest.
TEST_F(DownloadTest, ALaterTrackListPageThatFailsKeepsTheTracksBeforeIt) {
  service_.SetCatalogue({.albums = {NumberedAlbum("34", 45, "Long")}});
  const std::string page2 = "/album/more_tracks?url=%2Falbum%2Fmore_tracks&aid=34&page=2";
  // The outcome must be the same with one job and with four.
  for (const char* jobs : {"1", "4"}) {
    SCOPED_TRACE(jobs);
    fs::remove_all(Here() / "Long");
    // The fault is set again for each round. With --retry 0, the first 500 answer is final.
    service_.SetFault(page2, {.kind = Fault::Kind::Status, .status = 500});
    const CliResult result = Run({"download", "34", "--retry", "0", "--jobs", jobs});
    EXPECT_EQ(result.status, 1);
    // Only page 1's 20 tracks are saved: 20 lines, and 21 names counting the index.
    EXPECT_EQ(Lines(result.out).size(), 20u);
    EXPECT_EQ(NamesIn(Here() / "Long").size(), 21u);
    EXPECT_TRUE(
        result.err.ends_with("orvane-dl: 20 tracks saved, 0 there already\n"
                             "orvane-dl: track list page 2 could not be read: HTTP status 500\n"))
        << result.err;
  }
  // With times 0 the fault no longer applies, so page 2 is served and the rest of the album can
  // load.
  service_.SetFault(page2, {.kind = Fault::Kind::Status, .status = 500, .times = 0});
  service_.ClearRequests();
  const CliResult rest = Run({"download", "34"});
  EXPECT_EQ(rest.status, 0) << rest.err;
  // The rest is 45 − 20 = 25 tracks. Each is fetched once, and none of the first 20 is fetched
  // again.
  EXPECT_EQ(AudioRequests(service_).size(), 25u);
  EXPECT_EQ(NamesIn(Here() / "Long").size(), 46u);
}

// --tags writes title, album and track n/N into the saved files; without it the bytes are the service's.
TEST_F(DownloadTest, TagsAreWrittenOnlyWhenAsked) {
  Album album = NumberedAlbum("33", 2, "Tagged");
  // Mp4 audio, so TagLib can open the saved files as MP4.
  for (Track& track : album.tracks) track.format = sample::AudioFormat::Mp4;
  service_.SetCatalogue({.albums = {album}});
  fs::create_directories(root_ / "plain");

  const CliResult tagged = Run({"download", "33", "--tags"});
  ASSERT_EQ(tagged.status, 0) << tagged.err;
  // A second run into another folder without --tags gives copies to compare with the service's own
  // bytes.
  const CliResult plain = Run({"download", "33", "--dir", (root_ / "plain").string()});
  ASSERT_EQ(plain.status, 0) << plain.err;

  for (int n = 1; n <= 2; ++n) {
    const std::string name = "Track " + std::to_string(n) + ".m4a";
    const fs::path file = Here() / "Tagged" / name;
    TagLib::MP4::File mp4(file.c_str());
    ASSERT_TRUE(mp4.isValid()) << name;
    EXPECT_EQ(mp4.tag()->title().to8Bit(true), "Track " + std::to_string(n));
    EXPECT_EQ(mp4.tag()->album().to8Bit(true), "Tagged");
    // The trkn item holds the track number and the total, here n of 2.
    const TagLib::MP4::Item::IntPair number = mp4.tag()->item("trkn").toIntPair();
    EXPECT_EQ(number.first, n);
    EXPECT_EQ(number.second, 2);
    EXPECT_EQ(ReadFile(root_ / "plain" / "Tagged" / name),
              SampleService::AudioBytes(album.tracks[static_cast<std::size_t>(n - 1)], Quality::High));
  }
}

// Without --dir and with a current directory that takes no files, albums go to Orvane in the music
// folder: the one the user-dirs file names, else ~/Music.
TEST_F(DownloadTest, ACurrentDirectoryThatTakesNoFilesSendsTheAlbumToTheMusicFolder) {
  // Root ignores missing write permission, so the fallback would never be taken.
  if (::geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
  // "here" becomes read-only, so the program falls back to Music/Orvane under HOME.
  fs::permissions(Here(), fs::perms::owner_write, fs::perm_options::remove);
  const CliResult home = Run({"download", "32", "--range", "2"});
  EXPECT_EQ(home.status, 0) << home.err;
  EXPECT_NE(
      home.err.find("orvane-dl: the current directory '" + Here().string() + "' takes no files; the albums go into '" +
                    (root_ / "home" / "Music" / "Orvane").string() + "'\n"),
      std::string::npos)
      << home.err;
  EXPECT_EQ(NamesIn(root_ / "home" / "Music" / "Orvane" / "Three"), (std::vector<std::string>{kIndex, "Track 2.m4a"}));

  fs::create_directories(root_ / "home" / ".config");
  // A user-dirs file that names another music folder takes the place of ~/Music on the next run.
  std::ofstream(root_ / "home" / ".config" / "user-dirs.dirs")
      << "XDG_MUSIC_DIR=\"" << (root_ / "music").string() << "\"\n";
  const CliResult music = Run({"download", "32", "--range", "3"});
  EXPECT_EQ(music.status, 0) << music.err;
  EXPECT_EQ(NamesIn(root_ / "music" / "Orvane" / "Three"), (std::vector<std::string>{kIndex, "Track 3.m4a"}));
}

TEST_F(DownloadTest, DirIsMadeWithItsParents) {
  const fs::path dir = root_ / "new" / "deeper";
  // The --dir is two levels deep and does not exist yet, and the program makes both levels.
  const CliResult result = Run({"download", "32", "--range", "1", "--dir", dir.string()});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(NamesIn(dir / "Three"), (std::vector<std::string>{kIndex, "Track 1.m4a"}));
}

// A folder that cannot be used is exit status 2 with a message saying which and why, and nothing
// is saved. Read-only folders need a user other than root.
TEST_F(DownloadTest, FoldersThatCannotBeUsedAreStatusTwo) {
  const bool root = ::geteuid() == 0;
  const auto readOnly = [](const fs::path& folder) {
    fs::create_directories(folder);
    fs::permissions(folder, fs::perms::owner_write, fs::perm_options::remove);
  };
  const fs::path album = Here() / "Three";
  struct Case {
    std::string name;
    bool needsUser;
    std::function<void()> setUp;
    std::vector<std::string> arguments;
    std::string message;
  };
  // Each case sets up one obstacle. Every case must end with status 2, nothing on standard output
  // and no audio request.
  const std::vector<Case> cases = {
      {"a file in the album folder's place",
       false,
       [&] { std::ofstream(album) << "x"; },
       {"download", "32"},
       "0 tracks saved, 0 there already; '" + album.string() + "' is in the album folder's place and is not a folder"},
      {"a read-only album folder",
       true,
       [&] { readOnly(album); },
       {"download", "32"},
       "0 tracks saved, 0 there already; cannot write into the album folder '" + album.string() + "'"},
      {"a read-only --dir",
       true,
       [&] { readOnly(root_ / "ro"); },
       {"download", "32", "--dir", (root_ / "ro").string()},
       "cannot write into the folder '" + (root_ / "ro").string() + "'"},
      {"a --dir under a read-only folder",
       true,
       [&] { readOnly(root_ / "ro"); },
       {"download", "32", "--dir", (root_ / "ro" / "a" / "b").string()},
       "cannot make the folder '" + (root_ / "ro" / "a" / "b").string() + "': cannot write into the folder '" +
           (root_ / "ro").string() + "'"},
      // Both the current directory and the music folder's Orvane, which cannot be made.
      {"a read-only current directory and home",
       true,
       [&] {
         readOnly(Here());
         readOnly(root_ / "home");
       },
       {"download", "32"},
       "cannot write into the current directory '" + Here().string() + "' nor into '" +
           (root_ / "home" / "Music" / "Orvane").string() + "'"},
  };
  for (const Case& each : cases) {
    SCOPED_TRACE(each.name);
    // Cases that need read-only folders are skipped as root. The file case still runs.
    if (each.needsUser && root) continue;
    // Write permission is added back before removal, because a read-only folder's entries cannot
    // be removed. Errors are ignored for paths that do not exist.
    for (const fs::path& path : {Here(), root_ / "home", root_ / "ro"}) {  // a clean slate per case
      std::error_code ignored;
      fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ignored);
      fs::remove_all(path, ignored);
    }
    fs::create_directories(Here());
    each.setUp();
    const CliResult result = Run(each.arguments);
    EXPECT_EQ(result.status, 2) << result.err;
    EXPECT_EQ(result.out, "");
    EXPECT_NE(result.err.find("orvane-dl: " + each.message + "\n"), std::string::npos) << result.err;
    // Requests are not cleared inside the loop, so this also shows that no earlier case fetched
    // audio.
    EXPECT_TRUE(AudioRequests(service_).empty());
  }
  // The skip comes after the loop, so the one case root can check has already run.
  if (root) GTEST_SKIP() << "root writes into read-only folders: only the file in the album folder's place was tried";
}

TEST_F(DownloadTest, FailedTracksAreListedWithStatusOne) {
  service_.SetFault("/audio/31102-64", {.kind = Fault::Kind::Status, .status = 404});
  service_.SetFault("/audio/31104-64", {.kind = Fault::Kind::Status, .status = 404});
  // Tracks 2 and 4 answer 404, so of the range 1-5 only tracks 1, 3 and 5 are saved.
  const CliResult result = Run({"download", "31", "--range", "1-5"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(NamesIn(Here() / "Twelve"),
            (std::vector<std::string>{kIndex, "Track 1.m4a", "Track 3.m4a", "Track 5.m4a"}));
  // The summary lists each failed track as its number followed by its id in parentheses.
  EXPECT_NE(result.err.find("2 tracks failed: 2 (31102), 4 (31104)"), std::string::npos) << result.err;
  EXPECT_NE(result.out.find("2\tfailed\t31102\t"), std::string::npos) << result.out;
}

TEST_F(DownloadTest, AnOversizedRecordFailsItsTrackAlone) {
  // A record padded to 256 MiB fails track 2 alone, and tracks 1 and 3 are still saved.
  service_.SetFault("/tracks/32102", {.kind = Fault::Kind::Padded, .size = 256u << 20});
  const CliResult result = Run({"download", "32"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(NamesIn(Here() / "Three"), (std::vector<std::string>{kIndex, "Track 1.m4a", "Track 3.m4a"}));
  EXPECT_NE(result.out.find("2\tfailed\t32102\t"), std::string::npos) << result.out;
}

TEST_F(DownloadTest, APaidTrackStopsTheRunWithStatusThree) {
  Album album = NumberedAlbum("33", 4, "Paid");
  // Track 3 has no free high quality. With --jobs 1, tracks 1 and 2 are saved before the run stops
  // at track 3 with status 3.
  album.tracks[2].hasHighQuality = false;
  service_.SetCatalogue({.albums = {album}});
  const CliResult result = Run({"download", "33", "--jobs", "1"});
  EXPECT_EQ(result.status, 3) << result.err;
  EXPECT_EQ(NamesIn(Here() / "Paid"), (std::vector<std::string>{kIndex, "Track 1.m4a", "Track 2.m4a"}));
  EXPECT_TRUE(
      result.err.ends_with("orvane-dl: 2 tracks saved, 0 there already; stopped at track 3 (33103): paid content in "
                           "high quality, which cannot be downloaded; its normal quality can be saved with "
                           "--quality normal\n"))
      << result.err;
  // The normal quality of the same album is free.
  EXPECT_EQ(Run({"download", "33", "--quality", "normal"}).status, 0);

  // Without normal quality either, nothing is suggested; tracks after it are asked for on their own.
  album.tracks[3].hasHighQuality = false;
  // Track 4 has neither quality, so the message suggests no --quality normal.
  album.tracks[3].hasNormalQuality = false;
  service_.SetCatalogue({.albums = {album}});
  // --range 4 asks for track 4 alone, so nothing is saved before the stop.
  const CliResult none = Run({"download", "33", "--range", "4"});
  EXPECT_EQ(none.status, 3) << none.err;
  EXPECT_TRUE(
      none.err.ends_with("orvane-dl: 0 tracks saved, 0 there already; stopped at track 4 (33104): paid content in "
                         "high quality, which cannot be downloaded\n"))
      << none.err;

  // In a long album, the run ends there while its later track-list pages still load.
  Album longer = NumberedAlbum("35", 45, "Paid Long");
  longer.tracks[2].hasHighQuality = false;
  service_.SetCatalogue({.albums = {longer}});
  // Page 2 is slowed, so the stop at track 3 comes while later pages are still loading. Only
  // tracks 1 and 2 end up saved.
  service_.SetFault("/album/more_tracks?url=%2Falbum%2Fmore_tracks&aid=35&page=2",
                    {.kind = Fault::Kind::Slow, .delay = std::chrono::milliseconds(300)});
  const CliResult early = Run({"download", "35"});
  EXPECT_EQ(early.status, 3) << early.err;
  EXPECT_EQ(NamesIn(Here() / "Paid Long"), (std::vector<std::string>{kIndex, "Track 1.m4a", "Track 2.m4a"}));
}

TEST_F(DownloadTest, BadInputSaysWhatIsWrongAndWritesNothing) {
  // A plain file for the cases that need a path that exists but is not a folder.
  std::ofstream(root_ / "a-file") << "x";
  // Every case must end with status 2 and print nothing on standard output. What was written is
  // checked once, after all the cases.
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"download", "album-31"}, "'album-31' is neither an album id nor an album address (http://HOST/album/ID)"},
      {{"download", "31", "--range", "13"}, "--range '13' reaches past the album's 12 tracks"},
      {{"download", "31", "--range", "10-20"}, "--range '10-20' reaches past the album's 12 tracks"},
      {{"download", "31", "--range", "0-3"}, "--range '0-3': tracks count from 1"},
      {{"download", "31", "--range", "5-2"}, "--range '5-2': 5-2 runs backwards"},
      {{"download", "31", "--range", "1,,3"},
       "--range '1,,3': '' is not a track number or span; write 3, 2-7, 5- or a list such as 1-3,7,10-"},
      {{"download", "31", "--range", " 3"},
       "--range ' 3': ' 3' is not a track number or span; write 3, 2-7, 5- or a list such as 1-3,7,10-"},
      {{"download", "31", "--quality", "best"}, "--quality is high or normal, not 'best'"},
      {{"download", "31", "--ext", "ogg"}, "--ext is m4a or mp3, not 'ogg'"},
      {{"download", "31", "--jobs", "0"}, "--jobs is a number from 1 to 16, not '0'"},
      {{"download", "31", "--jobs", "17"}, "--jobs is a number from 1 to 16, not '17'"},
      {{"download", "31", "--dir", (root_ / "a-file").string()},
       "'" + (root_ / "a-file").string() + "' is not a folder"},
      {{"download", "31", "--dir", (root_ / "a-file" / "sub").string()},
       "cannot make the folder '" + (root_ / "a-file" / "sub").string() + "': '" + (root_ / "a-file").string() +
           "' is not a folder"},
      {{"download", "31", "--limit-rate", "0"}, "--limit-rate is bytes a second such as 500K or 1.5M, not '0'"},
      {{"download", "31", "--limit-rate", "2G"}, "--limit-rate is bytes a second such as 500K or 1.5M, not '2G'"},
      {{"download", "31", "--limit-rate", "1.k"}, "--limit-rate is bytes a second such as 500K or 1.5M, not '1.k'"},
      {{"download", "31", "--limit-rate", "K"}, "--limit-rate is bytes a second such as 500K or 1.5M, not 'K'"},
      {{"download", "31", "--json"},
       "download takes no --json; its options are --range, --quality, --ext, --dir, --jobs, --tags, --limit-rate, "
       "--batch, --main-host, --mobile-host, --retry, --speed-time, --timeout, --help, --version"},
      {{"search", "k", "--range", "1"},
       "search takes no --range; its options are --json, --main-host, --mobile-host, --retry, --speed-time, --timeout, "
       "--help, --version"},
      {{"download"}, "download needs an ALBUM or --batch FILE"},
      {{"download", "31", "album-32"}, "'album-32' is neither an album id nor an album address (http://HOST/album/ID)"},
      {{"download", "--batch", (root_ / "missing").string()},
       "cannot read the batch file '" + (root_ / "missing").string() + "'"},
      {{"download", "--batch", root_.string()}, "cannot read the batch file '" + root_.string() + "'"},
      {{"update", (root_ / "missing").string()}, "'" + (root_ / "missing").string() + "' is not a folder"},
      {{"update", Here().string(), (root_ / "a-file").string()},
       "'" + (root_ / "a-file").string() + "' is not a folder"},
      {{"update", "--range", "1"},
       "update takes no --range; its options are --dry-run, --quality, --ext, --jobs, --limit-rate, --main-host, "
       "--mobile-host, --retry, --speed-time, --timeout, --help, --version"},
  };
  for (const auto& [arguments, message] : cases) {
    SCOPED_TRACE(message);
    const CliResult result = Run(arguments);
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_NE(result.err.find("orvane-dl: " + message + "\n"), std::string::npos) << result.err;
  }
  // After every case: nothing in "here", no HOME folder made, and no track record or audio
  // requested.
  EXPECT_TRUE(NamesIn(Here()).empty());
  EXPECT_FALSE(fs::exists(root_ / "home"));
  EXPECT_TRUE(TrackRequests(service_).empty());
  EXPECT_TRUE(AudioRequests(service_).empty());
}

// One budget for the whole run: three tracks at once share it, each well able to go faster alone.
TEST_F(DownloadTest, LimitRateCapsTheWholeRun) {
  Album album = NumberedAlbum("36", 3, "Limited");
  // 400 KiB each, 1200 KiB in all.
  for (Track& track : album.tracks) track.audioSize = 400 * 1024;
  service_.SetCatalogue({.albums = {album}});
  const auto start = std::chrono::steady_clock::now();
  const CliResult result = Run({"download", "36", "--jobs", "3", "--limit-rate", "200K"});
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  ASSERT_EQ(result.status, 0) << result.err;
  for (const Track& track : album.tracks)
    EXPECT_EQ(fs::file_size(Here() / "Limited" / (track.title + ".m4a")), 400 * 1024);
  // 1200 KiB at 200 KiB a second: 6 s. Only the cap is checked here: a loaded machine may run
  // slower than the budget allows, never faster; how close a run comes is the benchmark's figure.
  const double average = 3 * 400 * 1024 / elapsed.count();
  EXPECT_LE(average, 220 * 1024) << elapsed.count() << " s";
}

TEST_F(DownloadTest, CtrlCMidTransferLeavesNoTemporaryFile) {
  Album album = NumberedAlbum("34", 3, "Stopped");
  // Track 2 is 1 MiB and stalls for 30 s, so it is still under way when the interrupt arrives.
  album.tracks[1].audioSize = 1 << 20;
  service_.SetCatalogue({.albums = {album}});
  service_.SetFault("/audio/34102", {.kind = Fault::Kind::Stall, .delay = std::chrono::seconds(30)});
  const fs::path folder = Here() / "Stopped";
  // Stopped once the second track is under way (the first one's partial file may be seen too).
  const auto secondUnderWay = [&](const CliResult&) {
    return fs::exists(folder / "Track 1.m4a") && HasPartial(folder);
  };
  const CliResult result = Run({"download", "34", "--jobs", "1"}, secondUnderWay);
  // 130 is 128 + SIGINT (2).
  EXPECT_EQ(result.status, 130) << result.err;
  // Only track 1 and the index remain, so the stopped track's ".part" file is gone.
  EXPECT_EQ(NamesIn(folder), (std::vector<std::string>{kIndex, "Track 1.m4a"}));
  EXPECT_TRUE(result.err.ends_with("orvane-dl: stopped\n")) << result.err;
}

// On a terminal: live lines for the running tracks and a total line, redrawn in place, and the
// lines of the finished tracks; the live lines are gone at the end.
TEST_F(DownloadTest, ATerminalShowsLiveProgress) {
  Album album = NumberedAlbum("35", 2, "Live");
  // Track 2 is 4 << 20 = 4194304 bytes, which its live line shows as 4.00 MB, a division by
  // 1048576.
  album.tracks[1].audioSize = 4 << 20;
  service_.SetCatalogue({.albums = {album}});
  // Half of track 2, a pause, then the rest after a retry: its live line has something to show.
  service_.SetFault("/audio/35102", {.kind = Fault::Kind::Stall, .delay = std::chrono::milliseconds(700), .times = 1});
  const CliResult result = Run({"download", "35"}, {}, true);
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(ReadFile(Here() / "Live" / "Track 2.m4a"), SampleService::AudioBytes("35102", Quality::High, 4 << 20));
  const std::string& out = result.out;
  // Progress starts at [0/2] 0% before anything is saved.
  EXPECT_TRUE(out.starts_with("[0/2] 0%  ")) << out;
  EXPECT_NE(out.find("\x1b[2F\x1b[J"), std::string::npos) << out;  // two lines redrawn in place
  // A live line holds two spaces, the track number, two spaces and the file name.
  EXPECT_NE(out.find("  2  Track 2.m4a  "), std::string::npos) << out;
  EXPECT_NE(out.find(" / 4.00 MB  "), std::string::npos) << out;
  // A total line that starts a fresh line after track 1 is saved.
  EXPECT_NE(out.find("\n[1/2] "), std::string::npos) << out;
  EXPECT_NE(out.find("1\tsaved\t35101\t"), std::string::npos) << out;
  EXPECT_NE(out.find("2\tsaved\t35102\t"), std::string::npos) << out;
  // Standard output ends with the clear sequence itself, with nothing after it.
  EXPECT_TRUE(out.ends_with("\x1b[J")) << out;  // the live lines cleared at the end
}

// Standard output redirected, standard error a terminal: the live lines go there, the finished
// tracks' lines to standard output as into any file.
TEST_F(DownloadTest, ATerminalOnStandardErrorShowsLiveProgressWhenOutputIsRedirected) {
  Album album = NumberedAlbum("35", 2, "Live");
  album.tracks[1].audioSize = 4 << 20;
  service_.SetCatalogue({.albums = {album}});
  service_.SetFault("/audio/35102", {.kind = Fault::Kind::Stall, .delay = std::chrono::milliseconds(700), .times = 1});
  // RunCli is called directly, because Run has no errorTerminal parameter.
  const CliResult result = RunCli({.arguments = {"download", "35"},
                                   .environment = {{"ORVANE_MAIN_HOST", service_.Host()},
                                                   {"ORVANE_MOBILE_HOST", service_.Host()},
                                                   {"HOME", (root_ / "home").string()}},
                                   .folder = Here(),
                                   .errorTerminal = true});
  EXPECT_EQ(result.status, 0) << result.err;
  std::vector<std::string> lines = Lines(result.out);
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(lines, (std::vector<std::string>{"1\tsaved\t35101\t" + (Here() / "Live" / "Track 1.m4a").string(),
                                             "2\tsaved\t35102\t" + (Here() / "Live" / "Track 2.m4a").string()}));
  const std::string& err = result.err;
  EXPECT_NE(err.find("[0/2] 0%  "), std::string::npos) << err;
  EXPECT_NE(err.find("\x1b[2F\x1b[J"), std::string::npos) << err;
  EXPECT_NE(err.find("  2  Track 2.m4a  "), std::string::npos) << err;
  EXPECT_NE(err.find(" / 4.00 MB  "), std::string::npos) << err;
  // No finished-track line goes to standard error.
  EXPECT_EQ(err.find("\tsaved\t"), std::string::npos) << err;
  // The live lines are cleared just before the summary, which is the last thing on standard error.
  EXPECT_TRUE(err.ends_with("\x1b[Jorvane-dl: 2 tracks saved, 0 there already\n")) << err;
}

// The album folder shared, recovered and never spoiled, with orvane-dl run as a user would.
class LibraryDownloadTest : public DownloadTest {
 protected:
  // The expected listing of a whole album of `count` tracks: the index and Track 1 to count,
  // sorted like the listing.
  std::vector<std::string> TrackNames(int count) const {
    std::vector<std::string> names = {kIndex};
    for (int n = 1; n <= count; ++n) names.push_back("Track " + std::to_string(n) + ".m4a");
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST_F(LibraryDownloadTest, TwoRunsAtOnceThenAThirdThatFetchesNothing) {
  service_.SetCatalogue({.albums = {NumberedAlbum("36", 8, "Shared")}});
  CliResult second;
  // The second run goes on another thread, so the two processes use the album folder at the same
  // time.
  std::thread other([&] { second = Run({"download", "36", "--range", "5-8"}); });
  const CliResult first = Run({"download", "36", "--range", "1-4"});
  other.join();
  EXPECT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(second.status, 0) << second.err;
  const fs::path folder = Here() / "Shared";
  EXPECT_EQ(NamesIn(folder), TrackNames(8));

  service_.ClearRequests();
  const CliResult third = Run({"download", "36"});
  EXPECT_EQ(third.status, 0) << third.err;
  EXPECT_TRUE(AudioRequests(service_).empty());
  const std::vector<std::string> lines = Lines(third.out);
  EXPECT_EQ(lines.size(), 8u);
  // The third run finds all 8 tracks present, whichever of the two earlier runs saved them.
  for (const std::string& line : lines) EXPECT_NE(line.find("\tpresent\t"), std::string::npos) << line;
}

TEST_F(LibraryDownloadTest, ALostOrDamagedIndexIsRebuiltWithoutFetchingTheAudioAgain) {
  ASSERT_EQ(Run({"download", "32"}).status, 0);
  const fs::path folder = Here() / "Three";
  // A deleted index and an unreadable one must both be rebuilt from the files already there.
  for (const char* how : {"deleted", "garbage"}) {
    SCOPED_TRACE(how);
    if (std::string(how) == "deleted") {
      fs::remove(folder / kIndex);
    } else {
      // Truncated JSON stands for a damaged index.
      std::ofstream(folder / kIndex, std::ios::trunc) << "{\"format\": [garbage";
    }
    const CliResult again = Run({"download", "32"});
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_TRUE(again.err.find("0 tracks saved, 3 there already") != std::string::npos) << again.err;
    // The files were seen as present, not saved again under new names.
    EXPECT_EQ(NamesIn(folder), TrackNames(3));  // no "(2)" copies
  }
}

TEST_F(LibraryDownloadTest, ARunKilledMidTrackIsContinuedWithOneRangeRequest) {
  Album album = NumberedAlbum("37", 2, "Killed");
  album.tracks[1].audioSize = 1 << 20;
  service_.SetCatalogue({.albums = {album}});
  // The stall happens once, so the first run is killed inside it and the second run's request is
  // answered at once.
  service_.SetFault("/audio/37102", {.kind = Fault::Kind::Stall, .delay = std::chrono::seconds(30), .times = 1});
  const fs::path folder = Here() / "Killed";
  const auto halfway = [&](const CliResult&) {
    for (const std::string& name : NamesIn(folder)) {
      std::error_code error;
      // Half of the 1 MiB track, 524288 bytes, on disk in a ".part" file triggers the kill.
      if (name.ends_with(".part") && fs::file_size(folder / name, error) >= (1u << 19)) return true;
    }
    return false;
  };
  // SIGKILL gives the program no chance to clean up, so the partial file stays behind.
  const CliResult killed = Run({"download", "37", "--jobs", "1"}, halfway, false, SIGKILL);
  // In CliResult, a death by signal shows as status -1.
  EXPECT_EQ(killed.status, -1);
  EXPECT_TRUE(HasPartial(folder));

  service_.ClearRequests();
  const CliResult next = Run({"download", "37", "--jobs", "1"});
  EXPECT_EQ(next.status, 0) << next.err;
  // Track 2's audio is requested only once. As the live-progress test also relies on, the stall
  // comes after half the audio, so the partial file holds 524288 bytes and the single range
  // request starts there.
  EXPECT_EQ(RequestsTo(service_, "/audio/37102"), std::vector<std::string>{"/audio/37102-64.m4a"});
  const std::vector<std::string> ranges = service_.Ranges();
  EXPECT_EQ(std::count(ranges.begin(), ranges.end(), "bytes=524288-"), 1);
  EXPECT_EQ(ReadFile(folder / "Track 2.m4a"), SampleService::AudioBytes("37102", Quality::High, 1 << 20));
  EXPECT_EQ(NamesIn(folder), TrackNames(2));
}

TEST_F(LibraryDownloadTest, AClosedTerminalStopsTheRunAndLeavesNoPartialFile) {
  Album album = NumberedAlbum("38", 2, "Hung up");
  album.tracks[1].audioSize = 1 << 20;
  service_.SetCatalogue({.albums = {album}});
  service_.SetFault("/audio/38102", {.kind = Fault::Kind::Stall, .delay = std::chrono::seconds(30)});
  const fs::path folder = Here() / "Hung up";
  // Hung up once the second track is under way (the first one's partial file may be seen too).
  const auto secondUnderWay = [&](const CliResult&) {
    return fs::exists(folder / "Track 1.m4a") && HasPartial(folder);
  };
  // SIGHUP is what a closing terminal sends. The expected status is 128 + SIGHUP, which is 129.
  const CliResult result = Run({"download", "38", "--jobs", "1"}, secondUnderWay, false, SIGHUP);
  EXPECT_EQ(result.status, 128 + SIGHUP) << result.err;
  // Only track 1 and the index remain, with no partial file of track 2.
  EXPECT_EQ(NamesIn(folder), TrackNames(1));
}

TEST_F(LibraryDownloadTest, NormalQualityNeverReplacesHighQuality) {
  ASSERT_EQ(Run({"download", "32", "--range", "1"}).status, 0);
  service_.ClearRequests();
  // The track is already present in high quality, so nothing is fetched and the file is reported
  // present.
  const CliResult normal = Run({"download", "32", "--range", "1", "--quality", "normal"});
  EXPECT_EQ(normal.status, 0) << normal.err;
  EXPECT_TRUE(AudioRequests(service_).empty());
  EXPECT_NE(normal.out.find("\tpresent\t"), std::string::npos) << normal.out;
  EXPECT_NE(normal.err.find("the high-quality file is kept"), std::string::npos) << normal.err;
  EXPECT_EQ(ReadFile(Here() / "Three" / "Track 1.m4a"), SampleService::AudioBytes("32101", Quality::High, 3001));
}

TEST_F(LibraryDownloadTest, NoHiddenNamesAndNamelessAlbumsApart) {
  // The album title is all slashes, and the track titles are dots or spaces, so none gives a
  // usable name.
  Album dots = NumberedAlbum("41", 3, "///");
  dots.tracks[0].title = ".";
  dots.tracks[1].title = "...";
  dots.tracks[2].title = "  ";
  service_.SetCatalogue({.albums = {dots, NumberedAlbum("42", 1, "///")}});
  ASSERT_EQ(Run({"download", "41"}).status, 0);
  ASSERT_EQ(Run({"download", "42"}).status, 0);
  // Both albums get the same fallback name followed by their own id, so the two nameless albums
  // stay in separate folders.
  EXPECT_EQ(NamesIn(Here()), (std::vector<std::string>{"未命名专辑 41", "未命名专辑 42"}));
  EXPECT_EQ(NamesIn(Here() / "未命名专辑 41"),
            (std::vector<std::string>{kIndex, "41101.m4a", "41102.m4a", "41103.m4a"}));
  EXPECT_EQ(NamesIn(Here() / "未命名专辑 42"), (std::vector<std::string>{kIndex, "Track 1.m4a"}));
}

}  // namespace
}  // namespace orvane
