/*
 * Checks that AtomicFileWriter leaves the target's old contents in place until Commit, then
 * replaces it with exactly the pieces written, and leaves no other name in the folder. Each case
 * seeds the target with "old", writes its pieces while building the expected text, and compares
 * the file before and after Commit. The second test covers three other paths: a writer destroyed
 * without Commit, a Commit onto a directory, and a target whose parent folder does not exist.
 */
#include "platform/AtomicFile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/Files.h"
#include "support/ScratchFolder.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using orvane::testing::NamesIn;
using orvane::testing::ReadFile;

// Pieces of every size around the writer's buffer arrive whole and in order.
TEST(AtomicFileWriterTest, PiecesOfAnySizeMakeTheFileOnlyAtTheCommit) {
  // 200 << 10 is 204800 bytes, more than three of the 64 KiB buffers that the later cases take as
  // "exactly a buffer". The "many small" case writes 30000 × 10 = 300000 bytes.
  const std::string big(200 << 10, 'b');
  const struct {
    const char* name;
    std::vector<std::string> pieces;
  } cases[] = {
      {"nothing", {}},
      {"one small", {"abc"}},
      {"many small past the buffer", std::vector<std::string>(30000, "0123456789")},
      {"small, large, small", {"head", big, "tail"}},
      {"exactly a buffer, then more", {std::string(64 << 10, 'x'), "y"}},
      {"just under, then a large one", {std::string((64 << 10) - 1, 'x'), big}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh folder per case, so NamesIn sees only this case's files.
    const orvane::testing::ScratchFolder folder{"atomic"};
    const fs::path target = folder.path() / "file";
    std::ofstream(target) << "old";
    std::string whole;
    AtomicFileWriter writer(target);
    for (const std::string& piece : c.pieces) {
      ASSERT_TRUE(writer.Write(piece));
      whole += piece;
    }
    // Even after 300000 bytes have been written, the target must still read "old" here. In the
    // "nothing" case, Commit then leaves an empty file.
    EXPECT_EQ(ReadFile(target), "old");
    ASSERT_TRUE(writer.Commit());
    EXPECT_EQ(ReadFile(target), whole);
    // Only "file" remains, so whatever name held the data before Commit is gone.
    EXPECT_EQ(NamesIn(folder.path()), std::vector<std::string>{"file"});
  }
}

TEST(AtomicFileWriterTest, AWriterDroppedOrFailedLeavesTheTargetAndNoTemporaryFile) {
  const orvane::testing::ScratchFolder folder{"atomic"};
  const fs::path target = folder.path() / "file";
  std::ofstream(target) << "old";
  {
    // Destroyed without Commit after 100 KiB, more than one buffer's worth.
    AtomicFileWriter dropped(target);
    dropped.Write(std::string(100 << 10, 'x'));
  }
  EXPECT_EQ(ReadFile(target), "old");
  EXPECT_EQ(NamesIn(folder.path()), std::vector<std::string>{"file"});

  // A folder under the target's name: written, but never renamed over it.
  fs::create_directory(folder.path() / "folder");
  std::ofstream(folder.path() / "folder" / "inside") << "kept";
  // The folder exists, so Write succeeds; only Commit must fail, because the target is a
  // directory.
  AtomicFileWriter over(folder.path() / "folder");
  EXPECT_TRUE(over.Write("x"));
  EXPECT_FALSE(over.Commit());
  EXPECT_EQ(ReadFile(folder.path() / "folder" / "inside"), "kept");
  EXPECT_EQ(NamesIn(folder.path()), (std::vector<std::string>{"file", "folder"}));

  // No folder to write in: nothing is written at all.
  AtomicFileWriter nowhere(folder.path() / "missing" / "file");
  // The parent folder is missing, so even Write fails, and the one-call WriteFileAtomically
  // reports failure as well.
  EXPECT_FALSE(nowhere.Write("x"));
  EXPECT_FALSE(nowhere.Commit());
  EXPECT_FALSE(WriteFileAtomically(folder.path() / "missing" / "file", "x"));
  EXPECT_EQ(NamesIn(folder.path()), (std::vector<std::string>{"file", "folder"}));
}

}  // namespace
}  // namespace orvane
