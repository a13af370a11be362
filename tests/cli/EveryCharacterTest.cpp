// Titles outside code page 936 (emoji, Korean, combining accents, characters beyond the BMP) and
// text it has, through orvane-dl search, tracks, --json and the saved file names.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "CliProcess.h"
#include "SampleService.h"
#include "support/Files.h"
#include "support/ScratchFolder.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using namespace orvane::testing;
using sample::Album;
using sample::Catalogue;
using sample::SampleService;
using sample::Track;

// Pairs each title as the sample service stores it with the form expected on one output line; the
// pairs differ only in the last entry, where the newline and tab become spaces.
struct Title {
  std::string written;  // as the service writes it
  std::string line;     // on one line: the tab-separated output and file names
};

const std::vector<Title> kTitles = {
    {"Sleep \xF0\x9F\x98\xB4 Sounds", "Sleep \xF0\x9F\x98\xB4 Sounds"},
    {"\xED\x95\x9C\xEA\xB5\xAD\xEC\x96\xB4 \xEB\x8F\x99\xED\x99\x94",
     "\xED\x95\x9C\xEA\xB5\xAD\xEC\x96\xB4 \xEB\x8F\x99\xED\x99\x94"},
    {"Cafe\xCC\x81 Noe\xCC\x88l", "Cafe\xCC\x81 Noe\xCC\x88l"},
    {"\xF0\xA0\x80\x80 \xE5\x8F\xA4\xE7\xB1\x8D \xF0\x9D\x84\x9E x\xC2\xB2",
     "\xF0\xA0\x80\x80 \xE5\x8F\xA4\xE7\xB1\x8D \xF0\x9D\x84\x9E x\xC2\xB2"},
    {"三国演义 第二部 €·—", "三国演义 第二部 €·—"},
    {"Line\nBreak\tTab", "Line Break Tab"},
};

// Ids start at 4001, so index 0 gives album "4001" and its single track "400101".
std::string AlbumId(std::size_t i) { return std::to_string(4001 + i); }

Catalogue WideCatalogue() {
  Catalogue catalogue;
  for (std::size_t i = 0; i < kTitles.size(); ++i) {
    Album album;
    album.id = AlbumId(i);
    // The " k" suffix gives every album title a shared keyword, so the search for "k" below is
    // expected to return every album.
    album.title = kTitles[i].written + " k";
    album.intro = "intro " + kTitles[i].written;
    album.plays = "5";
    Track track;
    track.id = album.id + "01";
    track.title = kTitles[i].written;
    album.tracks.push_back(track);
    catalogue.albums.push_back(album);
  }
  return catalogue;
}

class EveryCharacterTest : public ::testing::Test {
 protected:
  // Both host variables point at the sample service, and each run uses the scratch folder.
  CliResult Run(std::vector<std::string> arguments) {
    return RunCli({.arguments = std::move(arguments),
                   .environment = {{"ORVANE_MAIN_HOST", service_.Host()}, {"ORVANE_MOBILE_HOST", service_.Host()}},
                   .folder = scratch_.path()});
  }

  SampleService service_{WideCatalogue()};
  ScratchFolder scratch_{"wide"};
};

TEST_F(EveryCharacterTest, SearchAndJsonKeepEveryCharacter) {
  const CliResult text = Run({"search", "k"});
  EXPECT_EQ(text.status, 0) << text.err;
  const CliResult json = Run({"search", "k", "--json"});
  EXPECT_EQ(json.status, 0) << json.err;
  const std::vector<std::string> lines = Lines(text.out);
  const std::vector<std::string> objects = Lines(json.out);
  // These are asserted so that a short output stops the test before lines[i] or objects[i] is read
  // out of range.
  ASSERT_EQ(lines.size(), kTitles.size());
  ASSERT_EQ(objects.size(), kTitles.size());
  for (std::size_t i = 0; i < kTitles.size(); ++i) {
    SCOPED_TRACE(kTitles[i].written);
    // Text columns are id, title, plays, track count and intro. The one-line form is expected here
    // because a raw tab or newline would split the row; for index 5 the title column is "Line
    // Break Tab k".
    EXPECT_EQ(lines[i], AlbumId(i) + "\t" + kTitles[i].line + " k\t5\t1\tintro " + kTitles[i].line);
    // JSON must keep the written form, newline and tab included, so each object still parses from
    // a single line.
    const nlohmann::json object = nlohmann::json::parse(objects[i]);
    EXPECT_EQ(object["title"], kTitles[i].written + " k");
    EXPECT_EQ(object["intro"], "intro " + kTitles[i].written);
  }
  // A keyword outside code page 936 is searched as typed.
  const CliResult emoji = Run({"search", "\xF0\x9F\x98\xB4"});
  EXPECT_EQ(emoji.status, 0) << emoji.err;
  // Only the first title contains this keyword, so the result must be exactly the first search
  // row.
  EXPECT_EQ(Lines(emoji.out), std::vector<std::string>{lines[0]});
}

TEST_F(EveryCharacterTest, TracksAndSavedFileNamesKeepEveryCharacter) {
  for (std::size_t i = 0; i < kTitles.size(); ++i) {
    SCOPED_TRACE(kTitles[i].written);
    const std::string trackId = AlbumId(i) + "01";
    const CliResult text = Run({"tracks", AlbumId(i)});
    EXPECT_EQ(text.status, 0) << text.err;
    // A track row is position, title and track id, so index 0 expects "1\t<title>\t400101\n".
    EXPECT_EQ(text.out, "1\t" + kTitles[i].line + "\t" + trackId + "\n");
    const CliResult json = Run({"tracks", AlbumId(i), "--json"});
    // This is asserted so that the whole output is parsed only when it is a single object.
    ASSERT_EQ(Lines(json.out).size(), 1u) << json.err;
    EXPECT_EQ(nlohmann::json::parse(json.out)["title"], kTitles[i].written);

    const CliResult saved = Run({"download", AlbumId(i), "--dir", scratch_.path().string()});
    EXPECT_EQ(saved.status, 0) << saved.err;
    // The album folder and the track file use the one-line form, for example "Line Break Tab
    // k/Line Break Tab.m4a".
    const fs::path file = scratch_.path() / (kTitles[i].line + " k") / (kTitles[i].line + ".m4a");
    EXPECT_TRUE(fs::is_regular_file(file)) << file;
  }
}

}  // namespace
}  // namespace orvane
