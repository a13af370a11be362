// A download folder read as a library: which folders are albums, and what an update of one fetches.
#include "library/LibraryScan.h"

#include <gtest/gtest.h>

#include <fstream>

#include "library/AlbumLibrary.h"
#include "support/ScratchFolder.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;

// Album builds a folder whose index is saved through AlbumIndex::Save. Each file holds "abc",
// matching the recorded size of 3, so ReadLibraryFolder sees it as intact until a test changes it.
class AlbumFoldersTest : public ::testing::Test {
 protected:
  // An album folder whose index holds `files` (name, track id, quality), each file saved as recorded.
  fs::path Album(const std::string& name, std::optional<IndexedAlbum> album,
                 const std::vector<std::tuple<std::string, std::string, AudioQuality>>& files) const {
    const fs::path folder = root_ / name;
    fs::create_directories(folder);
    AlbumIndex index;
    // Without an album, the index names none; such a folder reads as Unnamed.
    if (album) index.NameAlbum(*album);
    for (const auto& [file, track, quality] : files) {
      index.Record(file, {track, quality, 3});
      std::ofstream(folder / file) << "abc";
    }
    // A failed save is reported but does not stop the test, which would then fail on the folder's
    // kind or plan.
    EXPECT_TRUE(index.Save(folder));
    return folder;
  }

  // Each test gets its own scratch root, so folders from one test never appear in another's
  // listing.
  orvane::testing::ScratchFolder root_{"folders"};
};

TEST_F(AlbumFoldersTest, OnlyFoldersDirectlyUnderItCountAndEachSaysWhatItHolds) {
  Album("b named", IndexedAlbum{"2", "B"}, {{"1.m4a", "21", AudioQuality::High}});
  Album("a unnamed", std::nullopt, {{"1.m4a", "11", AudioQuality::High}});
  fs::create_directories(root_ / "c empty");
  fs::create_directories(root_ / "d damaged");
  // An index cut off mid-JSON reads as Damaged.
  std::ofstream(root_ / "d damaged" / AlbumIndex::kFileName) << "{\"format\": \"orvane-album-";
  fs::create_directories(root_ / "e journal only");
  std::ofstream(root_ / "e journal only" / AlbumLibrary::kJournalName)
      << AlbumIndex::JournalLine(IndexedAlbum{"5", "E"});
  fs::create_directories(root_ / ".hidden");
  // A symlink to an album folder is not listed, nor are the hidden folder or the plain file.
  fs::create_directory_symlink(root_ / "b named", root_ / "f link");
  std::ofstream(root_ / "g file.m4a") << "x";

  std::error_code error;
  // Results come back in name order, which is why the expected list below is alphabetical and
  // compared by position.
  const std::vector<fs::path> folders = AlbumFoldersIn(root_, error);
  ASSERT_FALSE(error);
  const std::vector<std::pair<std::string, LibraryFolder::Kind>> expected = {
      {"a unnamed", LibraryFolder::Kind::Unnamed},
      {"b named", LibraryFolder::Kind::Named},
      {"c empty", LibraryFolder::Kind::NoIndex},
      {"d damaged", LibraryFolder::Kind::Damaged},
      {"e journal only", LibraryFolder::Kind::Named}};
  ASSERT_EQ(folders.size(), expected.size());
  for (std::size_t i = 0; i < folders.size(); ++i) {
    SCOPED_TRACE(expected[i].first);
    EXPECT_EQ(folders[i], root_ / expected[i].first);
    EXPECT_EQ(ReadLibraryFolder(folders[i]).kind, expected[i].second);
  }
  EXPECT_EQ(ReadLibraryFolder(folders[4]).index.Album(), (IndexedAlbum{"5", "E"}));
  // Reading a folder takes no lock, so no lock file appears.
  EXPECT_FALSE(fs::exists(root_ / "c empty" / AlbumLibrary::kLockName));  // reading writes nothing

  // A missing root and a root that is a regular file both set the error.
  AlbumFoldersIn(root_ / "missing", error);
  EXPECT_TRUE(error);
  AlbumFoldersIn(root_ / "g file.m4a", error);
  EXPECT_TRUE(error);
}

TEST_F(AlbumFoldersTest, AnUpdateFetchesWhatTheFolderLacksInTheQualityAndExtensionMostFilesHave) {
  constexpr AudioQuality kHigh = AudioQuality::High;
  constexpr AudioQuality kNormal = AudioQuality::Normal;
  // rows are 0-based positions in this list of track ids. plan.present is the list size minus the
  // rows to fetch.
  const std::vector<std::string> list = {"1", "2", "3", "4"};
  struct Case {
    const char* name;
    std::vector<std::tuple<std::string, std::string, AudioQuality>> files;
    std::optional<AudioQuality> quality;
    std::optional<FileExtension> extension;
    AudioQuality plannedQuality;
    FileExtension plannedExtension;
    std::vector<int> rows;
  };
  // For example, "mostly normal mp3" holds two normal mp3 files against one high m4a, so normal
  // mp3 wins. Track "3" is held only as m4a, another extension, so rows are {2,3}. In "asked for:
  // normal held as high counts", a high file meets a normal request, so track "1" stays.
  const Case cases[] = {
      {"empty: high m4a, everything", {}, std::nullopt, std::nullopt, kHigh, FileExtension::M4a, {0, 1, 2, 3}},
      {"two held",
       {{"a.m4a", "1", kHigh}, {"b.m4a", "3", kHigh}},
       std::nullopt,
       std::nullopt,
       kHigh,
       FileExtension::M4a,
       {1, 3}},
      {"mostly normal mp3",
       {{"a.mp3", "1", kNormal}, {"b.mp3", "2", kNormal}, {"c.m4a", "3", kHigh}},
       std::nullopt,
       std::nullopt,
       kNormal,
       FileExtension::Mp3,
       {2, 3}},
      {"a tie goes to high m4a",
       {{"a.mp3", "1", kNormal}, {"b.m4a", "2", kHigh}},
       std::nullopt,
       std::nullopt,
       kHigh,
       FileExtension::M4a,
       {0, 2, 3}},
      {"asked for: normal held as high counts",
       {{"a.m4a", "1", kHigh}, {"b.m4a", "2", kNormal}},
       kNormal,
       FileExtension::M4a,
       kNormal,
       FileExtension::M4a,
       {2, 3}},
      {"asked for: high is not held as normal",
       {{"a.m4a", "1", kHigh}, {"b.m4a", "2", kNormal}},
       kHigh,
       std::nullopt,
       kHigh,
       FileExtension::M4a,
       {1, 2, 3}},
      {"asked for: another extension is another file",
       {{"a.m4a", "1", kHigh}},
       std::nullopt,
       FileExtension::Mp3,
       kHigh,
       FileExtension::Mp3,
       {0, 1, 2, 3}},
      {"a track no longer listed",
       {{"a.m4a", "9", kHigh}},
       std::nullopt,
       std::nullopt,
       kHigh,
       FileExtension::M4a,
       {0, 1, 2, 3}},
  };
  // n gives each case its own folder ("1", "2", ...), so no case inherits another's files or
  // index.
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const LibraryFolder folder = ReadLibraryFolder(Album(std::to_string(++n), IndexedAlbum{"7", "A"}, c.files));
    const UpdatePlan plan = PlanUpdate(folder, list, c.quality, c.extension);
    EXPECT_EQ(plan.quality, c.plannedQuality);
    EXPECT_EQ(plan.extension, c.plannedExtension);
    EXPECT_EQ(plan.rows, c.rows);
    EXPECT_EQ(plan.present, static_cast<int>(list.size() - c.rows.size()));
  }

  // A file that is gone or changed is fetched again.
  const fs::path folder = Album("changed", IndexedAlbum{"7", "A"}, {{"a.m4a", "1", kHigh}, {"b.m4a", "2", kHigh}});
  // a.m4a is gone, and b.m4a now holds 6 bytes against the recorded 3, so both tracks are fetched
  // again along with the two never held.
  fs::remove(folder / "a.m4a");
  std::ofstream(folder / "b.m4a") << "abcdef";
  EXPECT_EQ(PlanUpdate(ReadLibraryFolder(folder), list, std::nullopt, std::nullopt).rows,
            (std::vector<int>{0, 1, 2, 3}));
}

}  // namespace
}  // namespace orvane
