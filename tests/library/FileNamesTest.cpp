#include "library/FileNames.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "library/AlbumIndex.h"
#include "platform/CodePage.h"
#include "support/ScratchFolder.h"

namespace orvane {
namespace {

std::string Gbk(const char* utf8) { return codepage::Utf8ToGb18030(utf8); }

TEST(CleanFileName, DeletesTheNineCharactersOnly) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"a/b:c", "abc"},
      {"\\/:*?|<>\"", ""},
      {" a.b ", " a.b "},  // nothing else changes: no trimming
      {Gbk("中文/名"), Gbk("中文名")},
      {"\x95\x5C"
       "x",
       "\x95\x5C"
       "x"},                      // 0x5C as the trail byte of a double-byte character stays
      {"\x81\x7C|", "\x81\x7C"},  // so does 0x7C
  };
  for (auto [text, expected] : cases) {
    std::string cleaned = text;
    EXPECT_EQ(CleanFileName(cleaned), expected) << text;
    EXPECT_EQ(cleaned, expected) << "cleaned in place";
  }
}

TEST(AlbumFolder, StaysOneLevelBelowTheRoot) {
  const std::filesystem::path root = "/downloads";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {Gbk("我的专辑"), "我的专辑"},
      {"../x", "x"},  // never hidden
      {" .x y ", "x y"},
      {"..", "未命名专辑"},
      {". .", "未命名专辑"},
      {"", "未命名专辑"},
      {"a/../../b", "a....b"},
      {"/etc", "etc"},
      {"tab\there\x01", "tab here"},  // one line: a tab is a blank, other control characters go
      // 0x80 (the euro sign) and 0xFF stand alone in code page 936: the byte after them is a character
      // of its own, and a "/" or a control character there must go too.
      {"\x80/x", "€x"},
      {"\x80/..", "€.."},
      {"a\x80\x01"
       "b",
       "a€b"},
      {"\xFF/..", "\xEF\xA3\xB5.."},
  };
  for (const auto& [title, expected] : cases) {
    const std::filesystem::path folder = AlbumFolder(root, title);
    EXPECT_EQ(folder, root / expected) << title;
    EXPECT_EQ(folder.parent_path(), root) << title;
  }
}

TEST(AlbumFolder, ATitleThatLeavesNoNameGetsOneWithTheAlbumId) {
  const std::filesystem::path root = "/d";
  EXPECT_EQ(AlbumFolder(root, "///", "301"), root / "未命名专辑 301");
  EXPECT_EQ(AlbumFolder(root, " . ", "302"), root / "未命名专辑 302");
  EXPECT_EQ(AlbumFolder(root, "///", "../.."), root / "未命名专辑");  // an id that leaves no name either
  EXPECT_EQ(AlbumFolder(root, "Named", "303"), root / "Named");
}

TEST(AlbumFolder, LongNamesAreCutAtACharacterBoundary) {
  std::string title;
  for (int i = 0; i < 200; ++i) title += Gbk("长");
  const std::string name = AlbumFolder("/d", title).filename().string();
  EXPECT_LE(name.size(), 255u);
  EXPECT_EQ(name.size() % 3, 0u);  // whole three-byte UTF-8 characters
}

TEST(TrackFileNamer, NamesAreUniqueWithinOneDownload) {
  TrackFileNamer namer;
  EXPECT_EQ(namer.Name("a/b", "1", ".mp3"), "ab.mp3");
  EXPECT_EQ(namer.Name("ab", "2", ".mp3"), "ab (2).mp3");
  EXPECT_EQ(namer.Name("a:b", "3", ".mp3"), "ab (3).mp3");
  EXPECT_EQ(namer.Name("ab", "4", ".m4a"), "ab.m4a");
  EXPECT_EQ(namer.Name("\\/:*?|<>\"", "977", ".m4a"), "977.m4a");  // an empty title falls back to the id
  EXPECT_EQ(namer.Name(Gbk("第一集"), "5", ".m4a"), "第一集.m4a");
  EXPECT_EQ(namer.Name("a\x80/..\x80/b", "6", ".m4a"), "a€..€b.m4a");
}

TEST(TrackFileNamer, NamesAreNeverHiddenNorPadded) {
  TrackFileNamer namer;
  EXPECT_EQ(namer.Name(".", "11", ".m4a"), "11.m4a");
  EXPECT_EQ(namer.Name("...", "12", ".m4a"), "12.m4a");
  EXPECT_EQ(namer.Name("  ", "13", ".m4a"), "13.m4a");
  EXPECT_EQ(namer.Name(". /?", "14", ".m4a"), "14.m4a");
  EXPECT_EQ(namer.Name(" .profile ", "15", ".m4a"), "profile.m4a");
  EXPECT_EQ(namer.Name("x. ", "16", ".m4a"), "x..m4a");
  EXPECT_EQ(namer.Name("..", " .. ", ".m4a"), "未命名.m4a");
}

TEST(TrackFileNamer, LongTitlesKeepTheirExtension) {
  TrackFileNamer namer;
  const std::string name = namer.Name(std::string(300, 'x'), "1", ".m4a").string();
  EXPECT_EQ(name.size(), 255u);
  EXPECT_EQ(name.substr(name.size() - 4), ".m4a");
  const std::string second = namer.Name(std::string(300, 'x'), "2", ".m4a").string();
  EXPECT_EQ(second.size(), 255u);
  EXPECT_EQ(second.substr(second.size() - 8), " (2).m4a");
}

TEST(FileNames, KeepEveryCharacterOnOneLine) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Sleep \xF0\x9F\x98\xB4 Sounds", "Sleep \xF0\x9F\x98\xB4 Sounds"},  // an emoji
      {"\xED\x95\x9C\xEA\xB8\x80 snow", "\xED\x95\x9C\xEA\xB8\x80 snow"},  // Korean
      {"Cafe\xCC\x81", "Cafe\xCC\x81"},                                    // a combining accent
      {"\xF0\xA0\x80\x80\xE4\xB8\xAD", "\xF0\xA0\x80\x80\xE4\xB8\xAD"},    // beyond the BMP, then 中
      {"Line\nBreak\tTab\r", "Line Break Tab"},                            // one line, trailing blank gone
      {"a\xF0\x9F\x98\x80/?"
       "b",
       "a\xF0\x9F\x98\x80"
       "b"},
  };
  for (const auto& [title, expected] : cases) {
    EXPECT_EQ(AlbumFolder("/d", Gbk(title.c_str())), std::filesystem::path("/d") / expected) << title;
    TrackFileNamer namer;
    EXPECT_EQ(namer.Name(Gbk(title.c_str()), "1", ".m4a"), expected + ".m4a") << title;
  }
}

TEST(FileNames, LongNamesOfFourByteCharactersAreCutBetweenThem) {
  std::string title = "x";  // so that the cut does not fall on a multiple of four
  for (int i = 0; i < 100; ++i) title += "\xF0\x9F\x98\x80";
  const std::string folder = AlbumFolder("/d", Gbk(title.c_str())).filename().string();
  EXPECT_EQ(folder.size(), 253u);  // "x" and 63 whole emoji
  TrackFileNamer namer;
  const std::string file = namer.Name(Gbk(title.c_str()), "1", ".m4a").string();
  EXPECT_EQ(file, "x" + folder.substr(1, 4 * 62) + ".m4a");
  const std::string copy = namer.Name(Gbk(title.c_str()), "2", ".m4a").string();
  EXPECT_EQ(copy, "x" + folder.substr(1, 4 * 61) + " (2).m4a");
}

TEST(FindAlbumFolder, FindsTheFolderOfATitleFromBeforeNamesKeptEveryCharacter) {
  const orvane::testing::ScratchFolder scratch("names");
  const std::filesystem::path root = scratch.path();
  const std::string title = Gbk("Sleep \xF0\x9F\x98\xB4 Sounds \xC2\xB2");
  // Before, the emoji was "?" (then dropped) and the superscript two its best fit "2".
  const std::filesystem::path before = root / "Sleep  Sounds 2";
  const std::filesystem::path now = root / "Sleep \xF0\x9F\x98\xB4 Sounds \xC2\xB2";
  EXPECT_EQ(FindAlbumFolder(root, title, "31"), now);  // nothing there yet
  std::filesystem::create_directory(before);
  EXPECT_EQ(FindAlbumFolder(root, title, "31"), before);  // an old folder without an album record
  AlbumIndex index;
  ASSERT_TRUE(index.NameAlbum({"32", title}));
  ASSERT_TRUE(index.Save(before));
  EXPECT_EQ(FindAlbumFolder(root, title, "32"), before);
  EXPECT_EQ(FindAlbumFolder(root, title, "31"), now);  // another album's folder
  std::filesystem::create_directory(now);
  EXPECT_EQ(FindAlbumFolder(root, title, "32"), now);  // once the new one is there, it is the one
  EXPECT_EQ(FindAlbumFolder(root, Gbk("\xE4\xB8\xAD"), "33"), root / "\xE4\xB8\xAD");
}

}  // namespace
}  // namespace orvane
