// The album folder shared by runs: journal, folding, the lock, and the partial files of tracks.
#include "library/AlbumLibrary.h"

#include <gtest/gtest.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <fstream>

#include "support/Files.h"
#include "support/ScratchFolder.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using orvane::testing::ReadFile;

IndexedFile High(const std::string& track, std::uintmax_t size) { return {track, AudioQuality::High, size}; }

// Puts a complete file in the folder's temporary place, as a finished fetch leaves it.
fs::path Temporary(const fs::path& folder, const std::string& bytes) {
  const fs::path path = folder / ".orvane-test.part";
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

class AlbumLibraryTest : public ::testing::Test {
 protected:
  orvane::testing::ScratchFolder folder_{"library"};
};

TEST_F(AlbumLibraryTest, RecordsGoToTheJournalAndAreFoldedIntoTheIndexAtTheEnd) {
  {
    AlbumLibrary library(folder_);
    library.Record("A.m4a", High("1", 10));
    library.Record("B.m4a", High("2", 20));
    EXPECT_FALSE(fs::exists(folder_ / AlbumIndex::kFileName));  // not written whole for each track
    const std::string journal = ReadFile(folder_ / AlbumLibrary::kJournalName);
    EXPECT_EQ(std::count(journal.begin(), journal.end(), '\n'), 2);
    // A run that starts meanwhile reads both.
    EXPECT_EQ(AlbumLibrary(folder_).WithIndex([](const AlbumIndex& index) { return index.Size(); }), 2u);
  }
  EXPECT_FALSE(fs::exists(folder_ / AlbumLibrary::kJournalName));
  const AlbumIndex index = AlbumIndex::Load(folder_);
  EXPECT_EQ(index.FileOf("1", ".m4a"), "A.m4a");
  EXPECT_EQ(index.Find("B.m4a")->size, 20u);
}

TEST_F(AlbumLibraryTest, TheAlbumIsNamedOnceThroughTheJournalAndAPeekWritesNothing) {
  const IndexedAlbum album{"42", "Serial"};
  {
    AlbumLibrary library(folder_);
    library.NameAlbum(album);
    library.NameAlbum(album);  // already named: no second line
    library.Record("A.m4a", High("1", 10));
    EXPECT_EQ(ReadFile(folder_ / AlbumLibrary::kJournalName),
              AlbumIndex::JournalLine(album) + AlbumIndex::JournalLine("A.m4a", High("1", 10)));
    // A peek meanwhile reads the journal too.
    IndexState state = IndexState::Read;
    const AlbumIndex peeked = AlbumLibrary::Peek(folder_, &state);
    EXPECT_EQ(state, IndexState::Missing);
    EXPECT_EQ(peeked.Album(), album);
    EXPECT_EQ(peeked.FileOf("1", ".m4a"), "A.m4a");
  }
  EXPECT_EQ(AlbumIndex::Load(folder_).Album(), album);
  {
    AlbumLibrary library(folder_);
    library.NameAlbum({"42", "Serial, renamed"});
  }
  EXPECT_EQ(AlbumIndex::Load(folder_).Album(), (IndexedAlbum{"42", "Serial, renamed"}));

  orvane::testing::ScratchFolder bare{"peek"};
  std::ofstream(bare.path() / AlbumIndex::kFileName) << "damaged";
  IndexState state = IndexState::Read;
  EXPECT_EQ(AlbumLibrary::Peek(bare.path(), &state).Size(), 0u);
  EXPECT_EQ(state, IndexState::Unreadable);
  EXPECT_FALSE(fs::exists(bare.path() / AlbumLibrary::kLockName));
  EXPECT_EQ(ReadFile(bare.path() / AlbumIndex::kFileName), "damaged");
}

TEST_F(AlbumLibraryTest, ALongJournalIsFoldedOnTheWay) {
  AlbumLibrary library(folder_);
  for (int n = 0; n < 1200; ++n) library.Record("T" + std::to_string(n) + ".m4a", High(std::to_string(n), 1));
  // Folded at least once: the journal holds fewer lines than were recorded, the index the rest.
  const std::string journal = ReadFile(folder_ / AlbumLibrary::kJournalName);
  EXPECT_LT(std::count(journal.begin(), journal.end(), '\n'), 1200);
  EXPECT_GE(AlbumIndex::Load(folder_).Size(), 512u);
  EXPECT_EQ(library.WithIndex([](const AlbumIndex& index) { return index.Size(); }), 1200u);
}

TEST_F(AlbumLibraryTest, TwoLibrariesOnOneFolderLoseNoEntry) {
  {
    AlbumLibrary first(folder_);
    AlbumLibrary second(folder_);
    for (int n = 0; n < 600; ++n) {
      // Enough to make both fold while the other keeps writing.
      (n % 2 == 0 ? first : second).Record("T" + std::to_string(n) + ".m4a", High(std::to_string(n), 1));
    }
    EXPECT_EQ(first.WithIndex([](const AlbumIndex& index) { return index.Size(); }), 600u);
  }
  EXPECT_EQ(AlbumIndex::Load(folder_).Size(), 600u);
}

TEST_F(AlbumLibraryTest, PlacingNeverTakesANameThatIsAnotherTracksOrAFileOfTheUsers) {
  std::ofstream(folder_ / "Mine.m4a") << "the user's";
  AlbumLibrary library(folder_);
  library.Record("Taken.m4a", High("other", 5));
  std::ofstream(folder_ / "Taken.m4a") << "other";

  EXPECT_EQ(library.Place(Temporary(folder_, "a"), "Mine.m4a", High("1", 1)).name, "Mine (2).m4a");
  EXPECT_EQ(library.Place(Temporary(folder_, "b"), "Taken.m4a", High("2", 1)).name, "Taken (2).m4a");
  EXPECT_EQ(library.Place(Temporary(folder_, "c"), "New.m4a", High("3", 1)).name, "New.m4a");
  // Its own name is replaced.
  EXPECT_EQ(library.Place(Temporary(folder_, "cc"), "New.m4a", High("3", 2)).name, "New.m4a");
  EXPECT_EQ(ReadFile(folder_ / "Mine.m4a"), "the user's");
  EXPECT_EQ(ReadFile(folder_ / "New.m4a"), "cc");
  EXPECT_EQ(library.WithIndex([](const AlbumIndex& index) { return index.FileOf("1", ".m4a"); }), "Mine (2).m4a");
}

// Two runs of different quality fetch a track at once: whichever ends last, the high-quality file stays.
TEST_F(AlbumLibraryTest, ATracksHighQualityFileIsNeverReplacedByItsNormalOne) {
  AlbumLibrary library(folder_);
  const IndexedFile normal{"1", AudioQuality::Normal, 1};
  ASSERT_EQ(library.Place(Temporary(folder_, "h"), "T.m4a", High("1", 1)).name, "T.m4a");
  const Placement kept = library.Place(Temporary(folder_, "n"), "T.m4a", normal);
  EXPECT_TRUE(kept.higherKept);
  EXPECT_EQ(kept.name, "T.m4a");
  EXPECT_EQ(ReadFile(folder_ / "T.m4a"), "h");
  EXPECT_EQ(ReadFile(folder_ / ".orvane-test.part"), "n");  // the caller's to remove
  EXPECT_EQ(library.WithIndex([](const AlbumIndex& index) { return index.Find("T.m4a")->quality; }),
            AudioQuality::High);

  // A high-quality file that is gone keeps nothing; high quality replaces normal.
  fs::remove(folder_ / "T.m4a");
  EXPECT_FALSE(library.Place(Temporary(folder_, "n"), "T.m4a", normal).higherKept);
  EXPECT_EQ(ReadFile(folder_ / "T.m4a"), "n");
  EXPECT_EQ(library.Place(Temporary(folder_, "H"), "T.m4a", High("1", 1)).name, "T.m4a");
  EXPECT_EQ(ReadFile(folder_ / "T.m4a"), "H");
}

TEST_F(AlbumLibraryTest, ADamagedForeignOrLinkedJournalReadsAsEmpty) {
  const fs::path outside = fs::path(folder_) / "outside";
  fs::create_directory(outside);
  const fs::path folder = fs::path(folder_) / "album";
  fs::create_directory(folder);
  const std::string good = AlbumIndex::JournalLine("Good.m4a", High("1", 3));
  std::ofstream(outside / "planted") << AlbumIndex::JournalLine("Planted.m4a", High("9", 3));
  const std::vector<std::pair<const char*, std::function<void()>>> cases = {
      {"garbage lines",
       [&] { std::ofstream(folder / AlbumLibrary::kJournalName) << "x\n{\"file\": 3}\n[]\n"
                                                                << good << "{\"file\""; }},
      {"a link", [&] { fs::create_symlink(outside / "planted", folder / AlbumLibrary::kJournalName); }},
  };
  for (const auto& [name, make] : cases) {
    SCOPED_TRACE(name);
    fs::remove_all(folder);
    fs::create_directory(folder);
    make();
    {
      AlbumLibrary library(folder);
      const auto names = library.WithIndex([](const AlbumIndex& index) {
        std::vector<std::string> files;
        index.ForEachFile([&](std::string_view file, const IndexedFile&) { files.emplace_back(file); });
        return files;
      });
      EXPECT_EQ(names,
                std::string(name) == "a link" ? std::vector<std::string>{} : std::vector<std::string>{"Good.m4a"});
      library.Record("New.m4a", High("2", 1));  // after a line cut short: still a line of its own
      EXPECT_TRUE(library.WithIndex([](const AlbumIndex& index) { return index.Find("New.m4a") != nullptr; }));
    }
    EXPECT_NE(AlbumIndex::Load(folder).Find("New.m4a"), nullptr);
    EXPECT_EQ(ReadFile(outside / "planted"), AlbumIndex::JournalLine("Planted.m4a", High("9", 3)));
  }
}

TEST_F(AlbumLibraryTest, APartialFileIsHeldByOneRunAndContinuedAfterARunThatDied) {
  AlbumLibrary first(folder_);
  AlbumLibrary second(folder_);
  TrackClaim mine = first.Claim("7", AudioQuality::High);
  ASSERT_EQ(mine.state(), TrackClaim::State::Mine);
  EXPECT_EQ(mine.File().size, 0u);
  EXPECT_EQ(second.Claim("7", AudioQuality::High).state(), TrackClaim::State::Busy);
  EXPECT_EQ(second.Claim("7", AudioQuality::Normal).state(), TrackClaim::State::Mine);

  // Killed outright: half the bytes and where they came from stay, the lock goes with the process.
  ASSERT_EQ(::write(mine.File().fd, "half", 4), 4);
  mine.NoteOrigin("\"v1\"", 8);
  mine.LetGo();
  TrackClaim next = second.Claim("7", AudioQuality::High);
  ASSERT_EQ(next.state(), TrackClaim::State::Mine);
  EXPECT_EQ(next.File().size, 4u);
  EXPECT_EQ(next.File().validator, "\"v1\"");
  EXPECT_EQ(next.File().total, 8u);
  next.Drop();
  EXPECT_FALSE(fs::exists(next.File().path));

  // Bytes without a validator cannot be continued: they go.
  TrackClaim bare = first.Claim("8", AudioQuality::High);
  ASSERT_EQ(::write(bare.File().fd, "half", 4), 4);
  bare.LetGo();
  TrackClaim again = first.Claim("8", AudioQuality::High);
  EXPECT_EQ(again.File().size, 0u);
  EXPECT_EQ(fs::file_size(again.File().path), 0u);
  again.Drop();
}

TEST_F(AlbumLibraryTest, APartialFileThatIsNotTheProgramsIsNeverTouched) {
  AlbumLibrary library(folder_);
  const fs::path path = library.Claim("9", AudioQuality::High).File().path;
  // Claimed and dropped as a killed run would: now a link to a file elsewhere takes its place.
  fs::remove(path);
  const fs::path outside = fs::path(folder_) / "outside.bin";
  std::ofstream(outside) << "keep";
  fs::create_symlink(outside, path);
  TrackClaim partial = library.Claim("9", AudioQuality::High);
  EXPECT_EQ(partial.state(), TrackClaim::State::None);
  partial.Drop();
  EXPECT_TRUE(fs::is_symlink(path));
  EXPECT_EQ(ReadFile(outside), "keep");
}

}  // namespace
}  // namespace orvane
