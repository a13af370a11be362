/*
 * Checks how ChooseDownloadFolder picks where downloads go, and what IsWritableFolder counts as a
 * folder that takes files, in a scratch tree under the system temp folder that each test gets
 * fresh. The expected choice is the program folder when it takes files or when no music folder is
 * known, and otherwise "Orvane" inside the music folder. That fallback is made only when it is
 * chosen, and anything already in it is kept. Most cases pass in a fake writability check, so the
 * test sees which folders were asked about.
 */
#include "download/DownloadFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace orvane {
namespace {

namespace fs = std::filesystem;

class DownloadFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test's name go into the folder name, so runs of several test binaries
    // at once never share a tree.
    root_ = fs::temp_directory_path() / ("orvane-folder-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears whatever an earlier run that died before TearDown left under the same name.
    fs::remove_all(root_);
    fs::create_directories(root_ / "program");
  }
  void TearDown() override {
    // Gives the owner full rights back before removing the tree, because
    // AReadOnlyFolderTakesNoFiles takes write permission away from the program folder.
    fs::permissions(root_ / "program", fs::perms::owner_all);
    fs::remove_all(root_);
  }
  fs::path root_;
};

TEST_F(DownloadFolderTest, FallsBackToOrvaneInTheMusicFolderOnlyWhenTheProgramFolderTakesNoFiles) {
  struct Case {
    const char* name;
    bool programWritable;
    bool musicKnown;
    bool orvaneThere;  // made before the choice, with a file in it that must stay
    const char* expected;  // relative to the root
  };
  const std::vector<Case> cases = {
      {"writable program folder", true, true, false, "program"},
      {"unwritable program folder", false, true, false, "music/Orvane"},
      {"fallback made before", false, true, true, "music/Orvane"},
      {"no music folder known", false, false, false, "program"},
  };
  for (const Case& c : cases) {
    // Each case starts with no music folder on disk, so anything there was made by this call.
    fs::remove_all(root_ / "music");
    if (c.orvaneThere) {
      fs::create_directories(root_ / "music" / "Orvane");
      std::ofstream(root_ / "music" / "Orvane" / "kept") << "earlier album";
    }
    std::vector<fs::path> asked;
    // Records every folder it is asked about and gives the case's answer. The check at the end
    // then proves the music folder was never put to it.
    const auto writable = [&](const fs::path& folder) {
      asked.push_back(folder);
      return c.programWritable;
    };
    // An empty path stands for a music folder that is not known.
    const fs::path music = c.musicKnown ? root_ / "music" : fs::path();
    const fs::path chosen = ChooseDownloadFolder(root_ / "program", music, writable);
    EXPECT_EQ(chosen, root_ / c.expected) << c.name;
    EXPECT_EQ(fs::is_directory(chosen), true) << c.name;
    // Nothing is made in the music folder unless it is used.
    EXPECT_EQ(fs::exists(root_ / "music"), c.orvaneThere || chosen != root_ / "program") << c.name;
    if (c.orvaneThere) {
      EXPECT_TRUE(fs::exists(root_ / "music" / "Orvane" / "kept")) << c.name;
    }
    for (const fs::path& folder : asked) EXPECT_EQ(folder, root_ / "program") << c.name;
  }
}

TEST_F(DownloadFolderTest, AFallbackThatCannotBeMadeIsStillTheOneNamed) {
  // A regular file at the music path means the fallback folder can never be made. The chosen path
  // is still returned, and the file is left as it was.
  std::ofstream(root_ / "music") << "a file where the music folder would be";
  EXPECT_EQ(ChooseDownloadFolder(root_ / "program", root_ / "music", [](const fs::path&) { return false; }),
            root_ / "music" / "Orvane");
  EXPECT_TRUE(fs::is_regular_file(root_ / "music"));
}

TEST_F(DownloadFolderTest, WritableFolderIsAnExistingFolderThatTakesFiles) {
  std::ofstream(root_ / "file") << "not a folder";
  EXPECT_TRUE(IsWritableFolder(root_ / "program"));
  EXPECT_FALSE(IsWritableFolder(root_ / "file"));
  // A path below a regular file, like a missing path or an empty one, is no writable folder.
  EXPECT_FALSE(IsWritableFolder(root_ / "file" / "below"));
  EXPECT_FALSE(IsWritableFolder(root_ / "missing"));
  EXPECT_FALSE(IsWritableFolder(fs::path()));
  // Through the real check, a regular file in place of the program's folder sends downloads to music.
  EXPECT_EQ(ChooseDownloadFolder(root_ / "file", root_ / "music"), root_ / "music" / "Orvane");
  EXPECT_TRUE(fs::is_directory(root_ / "music" / "Orvane"));
}

TEST_F(DownloadFolderTest, AReadOnlyFolderTakesNoFiles) {
  // Root can write into a folder whatever its permission bits say, so the check could not fail
  // there.
  if (::geteuid() == 0) GTEST_SKIP() << "root may write into a read-only folder";
  // Leaves the owner read and search rights but no write right.
  fs::permissions(root_ / "program", fs::perms::owner_read | fs::perms::owner_exec);
  EXPECT_FALSE(IsWritableFolder(root_ / "program"));
  EXPECT_EQ(ChooseDownloadFolder(root_ / "program", root_ / "music"), root_ / "music" / "Orvane");
}

}  // namespace
}  // namespace orvane
