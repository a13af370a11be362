/*
 * Checks how the download folder is chosen for the command line and for the windows, and how the
 * music folder is found from the user-dirs file and the environment. The writability check is
 * passed in as a callable, so cases can force either answer without changing permissions. Tests
 * that pass no check use IsWritableFolder. DownloadFolderChoice only names a folder, while
 * ChooseDownloadFolder also creates the fallback. Each test works under a scratch root where SetUp
 * has created a "program" folder.
 */
#include "library/DownloadFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>
#include "support/ScratchFolder.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;

// root_ is initialised from scratch_, so scratch_ must stay declared first; members are
// constructed in declaration order.
class DownloadFolderTest : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(root_ / "program"); }
  orvane::testing::ScratchFolder scratch_{"folder"};
  const fs::path root_ = scratch_.path();
};

TEST_F(DownloadFolderTest, FallsBackToOrvaneInTheMusicFolderOnlyWhenTheProgramFolderTakesNoFiles) {
  struct Case {
    const char* name;
    bool programWritable;
    bool musicKnown;
    bool orvaneThere;      // made before the choice, with a file in it that must stay
    const char* expected;  // relative to the root
  };
  const std::vector<Case> cases = {
      {"writable program folder", true, true, false, "program"},
      {"unwritable program folder", false, true, false, "music/Orvane"},
      {"fallback made before", false, true, true, "music/Orvane"},
      {"no music folder known", false, false, false, "program"},
  };
  for (const Case& c : cases) {
    // A music folder left by an earlier case would break the check that nothing is made in it, so
    // each case starts without one.
    fs::remove_all(root_ / "music");
    if (c.orvaneThere) {
      fs::create_directories(root_ / "music" / "Orvane");
      std::ofstream(root_ / "music" / "Orvane" / "kept") << "earlier album";
    }
    // asked records every folder handed to the check. The lambda answers programWritable for any
    // path, and the loop at the end requires that only the program folder was ever asked, so the
    // fallback is not tested for writability.
    std::vector<fs::path> asked;
    const auto writable = [&](const fs::path& folder) {
      asked.push_back(folder);
      return c.programWritable;
    };
    // An empty path means no music folder is known. With no fallback, the unwritable program
    // folder is still chosen.
    const fs::path music = c.musicKnown ? root_ / "music" : fs::path();
    const fs::path chosen = ChooseDownloadFolder(root_ / "program", music, writable);
    EXPECT_EQ(chosen, root_ / c.expected) << c.name;
    EXPECT_EQ(fs::is_directory(chosen), true) << c.name;
    // Nothing is made in the music folder unless it is used.
    EXPECT_EQ(fs::exists(root_ / "music"), c.orvaneThere || chosen != root_ / "program") << c.name;
    // An existing Orvane folder is reused as it is, and its earlier contents stay.
    if (c.orvaneThere) {
      EXPECT_TRUE(fs::exists(root_ / "music" / "Orvane" / "kept")) << c.name;
    }
    for (const fs::path& folder : asked) EXPECT_EQ(folder, root_ / "program") << c.name;
  }
}

// MusicFolderOfUserDirs handles CRLF endings, leading blanks, the escapes \" and \$, unquoted
// values and a trailing slash. When the name appears twice, the last assignment wins. "$HOME"
// counts only when followed by "/" or the end of the value, so "$HOMEmusic" names nothing.
TEST(UserDirsTest, TheMusicFolderIsReadAsTheShellReadsTheFile) {
  const fs::path home = "/home/u";
  struct Case {
    const char* text;
    const char* expected;  // empty: the file names none
  };
  const std::vector<Case> cases = {
      {"XDG_MUSIC_DIR=\"$HOME/音乐\"\n", "/home/u/音乐"},
      {"# comment\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\r\n  XDG_MUSIC_DIR=\"/srv/music/\"\r\n", "/srv/music"},
      {"XDG_MUSIC_DIR=\"$HOME/a\\\"b\\$c\"", "/home/u/a\"b$c"},
      {"XDG_MUSIC_DIR=\"$HOME/\"", "/home/u"},  // the home folder itself: the desktop has no music folder
      {"XDG_MUSIC_DIR=\"$HOME/One\"\nXDG_MUSIC_DIR=\"$HOME/Two\"", "/home/u/Two"},
      {"XDG_MUSIC_DIR=$HOME/Bare", "/home/u/Bare"},
      {"XDG_MUSIC_DIR=\"music\"", ""},  // relative: not a folder the file may name
      {"XDG_MUSIC_DIR=\"$HOMEmusic\"", ""},
      {"XDG_MUSIC_DIR=\"$HOME/open", ""},  // quotes never closed
      {"#XDG_MUSIC_DIR=\"$HOME/Music2\"", ""},
      {"XDG_MUSIC_DIRS=\"$HOME/x\"\nMY_XDG_MUSIC_DIR=\"$HOME/y\"", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MusicFolderOfUserDirs(c.text, home), fs::path(c.expected)) << c.text;
  }
  // With no home folder known, even a "$HOME"-based entry yields an empty path.
  EXPECT_EQ(MusicFolderOfUserDirs("XDG_MUSIC_DIR=\"$HOME/Music\"", fs::path()), fs::path());
}

// One rule for both faces: the windows save beside the program only when it is not installed (its
// folder is no "bin") and that folder takes files; the command line saves in its current directory
// when that takes files. Otherwise both save in Orvane in the music folder of the user-dirs file,
// else ~/Music.
TEST_F(DownloadFolderTest, BothFacesAgreeOnTheMusicFolder) {
  // One row per placement: whether it takes files, and the user-dirs text if any. The last two
  // fields are the folders each face should pick, relative to root_.
  struct Case {
    const char* folder;  // the program's folder, and the command line's current one
    bool writable;
    std::optional<std::string> userDirs;  // the text of ~/.config/user-dirs.dirs
    const char* windows;
    const char* commandLine;
  };
  const std::string localised = "XDG_MUSIC_DIR=\"$HOME/音乐\"\n";
  // The absolute case names a folder under the scratch root, so the test never depends on a real
  // /srv.
  const std::string absolute = "XDG_MUSIC_DIR=\"" + (root_ / "srv" / "music").string() + "\"\n";
  // For example, "usr/bin" writable ends in "bin", so the windows face treats it as installed and
  // falls back to home/Music/Orvane, while the command line keeps usr/bin. "opt/orvane/binaries"
  // is not "bin", so both faces stay. The relative entry in the last row is ignored, and ~/Music
  // is used.
  const std::vector<Case> cases = {
      {"build", true, std::nullopt, "build", "build"},
      {"build", false, std::nullopt, "home/Music/Orvane", "home/Music/Orvane"},
      {"build", false, localised, "home/音乐/Orvane", "home/音乐/Orvane"},
      {"usr/bin", true, std::nullopt, "home/Music/Orvane", "usr/bin"},
      {"usr/local/bin", true, localised, "home/音乐/Orvane", "usr/local/bin"},
      {"home/.local/bin", true, absolute, "srv/music/Orvane", "home/.local/bin"},
      {"opt/orvane/bin", false, absolute, "srv/music/Orvane", "srv/music/Orvane"},
      {"opt/orvane/binaries", true, absolute, "opt/orvane/binaries", "opt/orvane/binaries"},
      {"build", false, "XDG_MUSIC_DIR=\"music\"\n", "home/Music/Orvane", "home/Music/Orvane"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.folder) + (c.writable ? " writable" : " read-only") + " " + c.userDirs.value_or("-"));
    // home and srv are rebuilt for each case so an earlier user-dirs file cannot leak into the
    // next. .config exists, but the file is written only when the row gives text.
    fs::remove_all(root_ / "home");
    fs::remove_all(root_ / "srv");
    fs::create_directories(root_ / "home" / ".config");
    if (c.userDirs) std::ofstream(root_ / "home" / ".config" / "user-dirs.dirs") << *c.userDirs;
    // An empty config folder makes UserMusicFolder look in home/.config, where the row's file was
    // just written.
    const fs::path music = UserMusicFolder({root_ / "home", {}});
    // This check ignores the path it is given, so the program folder and the current directory get
    // the same answer.
    const auto writable = [&](const fs::path&) { return c.writable; };
    EXPECT_EQ(ProgramDownloadFolder(root_ / c.folder, music, writable), root_ / c.windows);
    EXPECT_EQ(ChooseDownloadFolder(root_ / c.folder, music, writable), root_ / c.commandLine);
  }
}

TEST_F(DownloadFolderTest, TheUserDirsFileIsReadFromTheConfigFolderNamedInTheEnvironment) {
  fs::create_directories(root_ / "config");
  std::ofstream(root_ / "config" / "user-dirs.dirs") << "XDG_MUSIC_DIR=\"$HOME/Songs\"\n";
  // An explicit config folder is read. Without one, ~/.config has no file here, so the default
  // ~/Music is used. Without a home folder, the result is empty.
  EXPECT_EQ(UserMusicFolder({root_ / "home", root_ / "config"}), root_ / "home" / "Songs");
  EXPECT_EQ(UserMusicFolder({root_ / "home", {}}), root_ / "home" / "Music");
  EXPECT_EQ(UserMusicFolder({}), fs::path());

  // HOME and XDG_CONFIG_HOME are saved so the process environment can be restored for later tests.
  // The optional tells an unset XDG_CONFIG_HOME apart from an empty one, so it can be unset again.
  const char* home = std::getenv("HOME");
  const std::string savedHome = home == nullptr ? "" : home;
  const char* config = std::getenv("XDG_CONFIG_HOME");
  const std::optional<std::string> savedConfig = config == nullptr ? std::nullopt : std::optional<std::string>(config);
  ::setenv("HOME", (root_ / "home").c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
  EXPECT_EQ(UserMusicFolder(UserFolders::FromEnvironment()), root_ / "home" / "Songs");
  ::setenv("XDG_CONFIG_HOME", "relative/config", 1);  // not absolute: ~/.config
  EXPECT_EQ(UserMusicFolder(UserFolders::FromEnvironment()), root_ / "home" / "Music");
  ::setenv("HOME", savedHome.c_str(), 1);
  // An unset variable is removed again rather than set to an empty string.
  if (savedConfig) {
    ::setenv("XDG_CONFIG_HOME", savedConfig->c_str(), 1);
  } else {
    ::unsetenv("XDG_CONFIG_HOME");
  }
}

TEST_F(DownloadFolderTest, TheChoiceAloneMakesNoFolder) {
  const FolderCheck readOnly = [](const fs::path&) { return false; };
  // A read-only answer names music/Orvane, but nothing is created on disk.
  EXPECT_EQ(DownloadFolderChoice(root_ / "program", root_ / "music", readOnly), root_ / "music" / "Orvane");
  EXPECT_FALSE(fs::exists(root_ / "music"));
  // With no check passed, the real writability check runs; the existing program folder takes
  // files, so it is kept.
  EXPECT_EQ(DownloadFolderChoice(root_ / "program", root_ / "music"), root_ / "program");
  // ChooseDownloadFolder, by contrast, creates the fallback it names.
  EXPECT_EQ(ChooseDownloadFolder(root_ / "program", root_ / "music", readOnly), root_ / "music" / "Orvane");
  EXPECT_TRUE(fs::is_directory(root_ / "music" / "Orvane"));
}

TEST_F(DownloadFolderTest, AFallbackThatCannotBeMadeIsStillTheOneNamed) {
  // A regular file sits where the music folder should be, so creating music/Orvane must fail.
  std::ofstream(root_ / "music") << "a file where the music folder would be";
  EXPECT_EQ(ChooseDownloadFolder(root_ / "program", root_ / "music", [](const fs::path&) { return false; }),
            root_ / "music" / "Orvane");
  // The failed creation leaves the file in place rather than replacing it.
  EXPECT_TRUE(fs::is_regular_file(root_ / "music"));
}

TEST_F(DownloadFolderTest, WritableFolderIsAnExistingFolderThatTakesFiles) {
  std::ofstream(root_ / "file") << "not a folder";
  // Only an existing directory counts. A file, a path below a file, a missing path and an empty
  // path all count as not taking files.
  EXPECT_TRUE(IsWritableFolder(root_ / "program"));
  EXPECT_FALSE(IsWritableFolder(root_ / "file"));
  EXPECT_FALSE(IsWritableFolder(root_ / "file" / "below"));
  EXPECT_FALSE(IsWritableFolder(root_ / "missing"));
  EXPECT_FALSE(IsWritableFolder(fs::path()));
  // Through the real check, a regular file in place of the program's folder sends downloads to music.
  EXPECT_EQ(ChooseDownloadFolder(root_ / "file", root_ / "music"), root_ / "music" / "Orvane");
  EXPECT_TRUE(fs::is_directory(root_ / "music" / "Orvane"));
}

TEST_F(DownloadFolderTest, AReadOnlyFolderTakesNoFiles) {
  // A process with effective uid 0 bypasses permission bits, so the check could not fail and the
  // test is skipped.
  if (::geteuid() == 0) GTEST_SKIP() << "root may write into a read-only folder";
  // Read and execute without the write bit leave the folder listable but unable to take files.
  fs::permissions(root_ / "program", fs::perms::owner_read | fs::perms::owner_exec);
  EXPECT_FALSE(IsWritableFolder(root_ / "program"));
  EXPECT_EQ(ChooseDownloadFolder(root_ / "program", root_ / "music"), root_ / "music" / "Orvane");
}

}  // namespace
}  // namespace orvane
