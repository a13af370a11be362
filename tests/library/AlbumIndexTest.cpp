/*
 * Tests AlbumIndex, which maps track file names to a track id, an audio quality and a size, and
 * can also name the album. The fixture gives each test a scratch root with an album folder, and
 * WriteIndex plants raw index text there so that Load can be fed anything. Records are checked
 * through Save and Load, through journal lines replayed by ApplyJournal, and against a plain
 * std::map after thousands of random writes. Load is also compared with ReadAsOneDocument, which
 * parses the whole text with nlohmann::json and rebuilds an index from what it accepts, on both
 * intact and randomly damaged texts.
 */
#include "library/AlbumIndex.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/CodePage.h"
#include "support/Files.h"
#include "support/ScratchFolder.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using orvane::testing::ReadFile;

// The names are sorted, so the comparison does not depend on directory iteration order; tests use
// this to show that only the index file is left behind.
std::vector<std::string> FilesIn(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// An index file whose "files" member holds `files` (JSON text).
std::string IndexText(const std::string& files) {
  return R"({"format": "orvane-album-index", "version": 1, "files": )" + files + "}";
}

class AlbumIndexTest : public ::testing::Test {
 protected:
  // WriteIndex and Save write inside folder_, and std::ofstream does not create missing parents,
  // so the folder is made before each test.
  void SetUp() override { fs::create_directories(folder_); }

  void WriteIndex(const std::string& text) const {
    // Binary mode with truncation writes the bytes exactly as given, including invalid UTF-8 and
    // empty text, over whatever was there.
    std::ofstream(folder_ / AlbumIndex::kFileName, std::ios::binary | std::ios::trunc) << text;
  }

  // Declared first on purpose: members initialize in declaration order, so root_ and folder_ can
  // read scratch_.path() only if scratch_ stays above them.
  orvane::testing::ScratchFolder scratch_{"index"};
  const fs::path root_ = scratch_.path();
  const fs::path folder_ = root_ / "album";
};

TEST_F(AlbumIndexTest, RecordsSurviveASaveAndALoad) {
  AlbumIndex index;
  ASSERT_TRUE(index.Record("X.m4a", {"101", AudioQuality::High, 81920}));
  // Ids and titles are held as Utf8ToGb18030 output in memory, while the file text is UTF-8;
  // ReadAsOneDocument converts a read track id back the same way.
  ASSERT_TRUE(index.Record("第一集 (2).mp3", {codepage::Utf8ToGb18030("编号7"), AudioQuality::Normal, 5}));
  ASSERT_TRUE(index.Save(folder_));
  EXPECT_EQ(FilesIn(folder_), std::vector<std::string>{std::string(AlbumIndex::kFileName)});  // no temporary file left
  EXPECT_NE(ReadFile(folder_ / AlbumIndex::kFileName).find("\"version\": 1"), std::string::npos);

  const AlbumIndex loaded = AlbumIndex::Load(folder_);
  ASSERT_EQ(loaded.Size(), 2u);
  const IndexedFile* second = loaded.Find("第一集 (2).mp3");
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->trackId, codepage::Utf8ToGb18030("编号7"));
  EXPECT_EQ(second->quality, AudioQuality::Normal);
  EXPECT_EQ(second->size, 5u);
  EXPECT_EQ(loaded.Find("X.m4a")->size, 81920u);
  // FileOf looks a file up by track id and extension together, so the same id with ".mp3" finds
  // nothing.
  EXPECT_EQ(loaded.FileOf("101", ".m4a"), "X.m4a");
  EXPECT_EQ(loaded.FileOf("101", ".mp3"), std::nullopt);  // the same track saved as .mp3 is another file
  EXPECT_EQ(loaded.FileOf("102", ".m4a"), std::nullopt);

  // Recording a name again replaces what it held.
  AlbumIndex again = loaded;
  again.Record("X.m4a", {"102", AudioQuality::Normal, 1});
  EXPECT_EQ(again.FileOf("101", ".m4a"), std::nullopt);
  EXPECT_EQ(again.FileOf("102", ".m4a"), "X.m4a");
}

TEST_F(AlbumIndexTest, TheIndexTextHasOneEntryALineInNameOrder) {
  AlbumIndex named;
  named.NameAlbum({"42", codepage::Utf8ToGb18030("书 \"一\"")});
  named.Record("b.mp3", {"2", AudioQuality::Normal, 5});
  named.Record("a.m4a", {"1", AudioQuality::High, 81920});
  // b.mp3 is recorded twice, and only the second record (track 3, size 6) is expected in the text.
  named.Record("b.mp3", {"3", AudioQuality::Normal, 6});
  const struct {
    const char* name;
    AlbumIndex index;
    std::string text;
  } cases[] = {
      {"empty", AlbumIndex(), "{\"format\": \"orvane-album-index\", \"version\": 1, \"files\": {\n}}\n"},
      {"named", named,
       R"({"format": "orvane-album-index", "version": 1, "album": {"id":"42","title":"书 \"一\""}, "files": {
"a.m4a": {"quality":"high","size":81920,"track":"1"},
"b.mp3": {"quality":"normal","size":6,"track":"3"}
}}
)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case saves over the previous case's file in the same folder, so the second case also
    // shows that Save replaces existing text.
    ASSERT_TRUE(c.index.Save(folder_));
    EXPECT_EQ(ReadFile(folder_ / AlbumIndex::kFileName), c.text);
  }
}

// What the index should say, from a plain map of what was recorded.
std::vector<std::string> Differences(const AlbumIndex& index, const std::map<std::string, IndexedFile>& model,
                                     const std::vector<std::string>& trackIds) {
  // One label is returned per disagreement, so an empty vector means the index matches the model
  // in every respect checked.
  std::vector<std::string> differences;
  const auto describe = [](std::string_view name, const IndexedFile& file) {
    return std::string(name) + " " + file.trackId + (file.quality == AudioQuality::High ? " high " : " normal ") +
           std::to_string(file.size);
  };
  std::vector<std::string> walked;
  index.ForEachFile([&](std::string_view name, const IndexedFile& file) { walked.push_back(describe(name, file)); });
  std::vector<std::string> expected;
  std::map<std::string, std::string> firstOfTrack;  // track id and extension -> the first name in name order
  for (const auto& [name, file] : model) {
    expected.push_back(describe(name, file));
    // substr takes the last four characters, which is the whole extension for every name this test
    // makes. try_emplace keeps the first name met, and std::map walks in sorted order, so for a
    // track holding "T10.m4a" and "T2.m4a", "T10.m4a" is expected because '1' sorts before '2'.
    firstOfTrack.try_emplace(file.trackId + name.substr(name.size() - 4), name);
    const IndexedFile* found = index.Find(name);
    if (found == nullptr || describe(name, *found) != describe(name, file)) differences.push_back("Find " + name);
  }
  // The walk must give the same names in the same sorted order as the map, not only the same set.
  if (walked != expected) differences.push_back("walk");
  if (index.Size() != model.size()) differences.push_back("size " + std::to_string(index.Size()));
  for (const std::string& id : trackIds) {
    for (const std::string extension : {".m4a", ".mp3"}) {
      const auto first = firstOfTrack.find(id + extension);
      const std::optional<std::string> wanted =
          first == firstOfTrack.end() ? std::nullopt : std::optional<std::string>(first->second);
      if (index.FileOf(id, extension) != wanted) differences.push_back("FileOf " + id + extension);
    }
  }
  // The generator makes only names starting "第" or "T", so "never.m4a" is never recorded.
  if (index.Find("never.m4a") != nullptr) differences.push_back("Find never.m4a");
  return differences;
}

TEST_F(AlbumIndexTest, ManyNamesGivenAgainAndMovedBetweenTracksReadAsAPlainMapDoes) {
  std::vector<std::string> trackIds;
  for (int n = 0; n < 700; ++n)
    trackIds.push_back(n % 5 == 0 ? codepage::Utf8ToGb18030("编号") + std::to_string(n) : std::to_string(n));
  // Ids are drawn by random() % 700, which never reaches this 701st id, so FileOf must give
  // nullopt for it under both extensions.
  trackIds.push_back("nothing holds it");
  // Far more records than names, and several names per track: names are given again, to the same
  // track or to another one, and tracks hold several names of one extension.
  std::mt19937 random(17);
  std::map<std::string, IndexedFile> model;
  AlbumIndex index;
  std::string journal;
  for (int step = 1; step <= 6000; ++step) {
    // 2500 possible names over 6000 steps, so most names are recorded several times. For example,
    // n = 12 gives "第12.mp3" and n = 7 gives "T7.m4a".
    const unsigned n = random() % 2500;
    const std::string name = (n % 4 == 0 ? "第" : "T") + std::to_string(n) + (n % 3 == 0 ? ".mp3" : ".m4a");
    const IndexedFile file{trackIds[random() % 700], random() % 2 == 0 ? AudioQuality::High : AudioQuality::Normal,
                           random() * 4096ull};
    ASSERT_TRUE(index.Record(name, file));
    // The journal gathers each record's line in order, so replaying it must rebuild the same final
    // state.
    journal += AlbumIndex::JournalLine(name, file);
    model[name] = file;
    // Midway checks catch a divergence before later writes can hide it.
    if (step == 300 || step == 3000) {
      EXPECT_EQ(Differences(index, model, trackIds), std::vector<std::string>{}) << step;
    }
  }
  EXPECT_EQ(Differences(index, model, trackIds), std::vector<std::string>{});

  AlbumIndex replayed;
  // ApplyJournal returns the bytes it consumed, so a return equal to the full length means every
  // line was taken.
  EXPECT_EQ(replayed.ApplyJournal(journal), journal.size());
  EXPECT_EQ(Differences(replayed, model, trackIds), std::vector<std::string>{}) << "journal";

  ASSERT_TRUE(index.Save(folder_));
  const std::string text = ReadFile(folder_ / AlbumIndex::kFileName);
  const AlbumIndex loaded = AlbumIndex::Load(folder_);
  EXPECT_EQ(Differences(loaded, model, trackIds), std::vector<std::string>{}) << "loaded";
  ASSERT_TRUE(loaded.Save(folder_));
  // Saving what was loaded must give byte-identical text, so a save and load round trip neither
  // reorders nor changes anything.
  EXPECT_EQ(ReadFile(folder_ / AlbumIndex::kFileName), text);
  EXPECT_EQ(FilesIn(folder_), std::vector<std::string>{std::string(AlbumIndex::kFileName)});
}

// The index a text gives when read whole as one document; "unreadable" when it gives none.
std::string ReadAsOneDocument(const std::string& text) {
  using Json = nlohmann::json;
  // With exceptions off, a parse error gives a discarded value, which is not an object, so the
  // first test below also rejects unparsable text.
  const Json document = Json::parse(text, nullptr, false);
  if (!document.is_object() || document.value("format", Json()) != "orvane-album-index" ||
      document.value("version", Json()) != 1 || !document.value("files", Json::object()).is_object()) {
    return "unreadable";
  }
  AlbumIndex index;
  const Json files = document.value("files", Json::object());
  for (const auto& [name, entry] : files.items()) {
    // An entry that is not an object is skipped, and the other entries are still read.
    if (!entry.is_object()) continue;
    const Json track = entry.value("track", Json());
    const Json size = entry.value("size", Json());
    const Json quality = entry.value("quality", Json());
    // Only a non-negative integer within 64 bits counts as unsigned. -1, 3.0 and
    // 18446744073709551616 are all refused, the last because nlohmann stores it as a floating
    // number.
    if (track.is_string() && size.is_number_unsigned() && (quality == "high" || quality == "normal")) {
      // Record applies its own name rules here too, so a name such as "x.txt" drops out just as it
      // would in Load.
      index.Record(name, {codepage::Utf8ToGb18030(track.get<std::string>()),
                          quality == "high" ? AudioQuality::High : AudioQuality::Normal, size.get<std::uintmax_t>()});
    }
  }
  const Json album = document.value("album", Json());
  if (album.is_object() && album.value("id", Json()).is_string() && album.value("title", Json()).is_string()) {
    index.NameAlbum({album["id"].get<std::string>(), codepage::Utf8ToGb18030(album["title"].get<std::string>())});
  }
  // Lines start with "album" for the album and with the file name for each file, so both readers
  // can be compared as plain strings.
  std::string read = index.Album() ? "album " + index.Album()->id + " " + index.Album()->title + "\n" : "";
  index.ForEachFile([&](std::string_view name, const IndexedFile& file) {
    read += std::string(name) + " " + file.trackId + (file.quality == AudioQuality::High ? " high " : " normal ") +
            std::to_string(file.size) + "\n";
  });
  return read;
}

class AlbumIndexReadTest : public AlbumIndexTest {
 protected:
  // What Load makes of `text`, said as ReadAsOneDocument says it.
  std::string Loaded(const std::string& text) const {
    WriteIndex(text);
    // Load sets state, and only Read counts as readable. A readable index with no files gives an
    // empty string, which is not "unreadable".
    IndexState state = IndexState::Missing;
    const AlbumIndex index = AlbumIndex::Load(folder_, &state);
    if (state != IndexState::Read) return "unreadable";
    std::string read = index.Album() ? "album " + index.Album()->id + " " + index.Album()->title + "\n" : "";
    index.ForEachFile([&](std::string_view name, const IndexedFile& file) {
      read += std::string(name) + " " + file.trackId + (file.quality == AudioQuality::High ? " high " : " normal ") +
              std::to_string(file.size) + "\n";
    });
    return read;
  }
};

// The index is read as it is parsed, never as one document; it must say what the document says,
// repeated keys included (the last one counts).
TEST_F(AlbumIndexReadTest, TheIndexReadsAsTheWholeDocumentDoes) {
  const std::string head = R"({"format": "orvane-album-index", "version": 1, )";
  const std::string a = R"("a.m4a": {"track": "1", "quality": "high", "size": 3})";
  const std::string b = R"("b.mp3": {"track": "第2", "quality": "normal", "size": 0})";
  // The rows cover repeated keys at every level, entries and members of the wrong type, version
  // given as 1.0, true or "1", a missing files member, a top-level value that is not an object,
  // and text after the document.
  const std::vector<std::string> texts = {
      head + R"("album": {"id": "7", "title": "书"}, "files": {)" + a + ", " + b + "}}",
      head + R"("files": {)" + a + R"(, "a.m4a": 3})" + "}",
      head + R"("files": {)" + a +
          R"(, "a.m4a": {"track": "1"}, "a.m4a": {"track": "9", "quality": "normal", "size": 4}})" + "}",
      head + R"("files": {"a.m4a": [1], )" + a + ", " + b + R"(, "b.mp3": {"size": 5}})" + "}",
      head + R"("files": {)" + a + R"(}, "files": {)" + b + "}}",
      head + R"("files": {)" + a + R"(}, "files": [])" + "}",
      head + R"("files": {)" + a + R"(}, "format": "other"})",
      R"({"format": "orvane-album-index", "version": 1.0, "files": {)" + a + "}}",
      R"({"format": "orvane-album-index", "version": true, "files": {)" + a + "}}",
      R"({"format": "orvane-album-index", "version": "1", "files": {)" + a + "}}",
      R"({"version": 1, "format": "orvane-album-index"})",
      head + R"("files": {"a.m4a": {"track": "1", "track": 2, "quality": "high", "size": 3}, )" + b + "}}",
      head + R"("files": {"a.m4a": {"track": "1", "quality": "high", "size": 3, "size": {"n": 3}}, )" + b + "}}",
      head + R"("files": {"a.m4a": {"track": "1", "quality": "high", "size": 3, "track": ["2"]}, )" + b + "}}",
      head +
          R"("files": {"a.m4a": {"x": [{"track": "2"}], "track": "1", "quality": "high", "size": 3, "y": {"z": {}}}}})",
      head +
          R"("files": {"a.m4a": {"track": "1", "quality": "high", "size": 3.0}, "c.m4a": {"track": "1", "quality": "high", "size": -1}})",
      head +
          R"("files": {"a.m4a": {"track": "1", "quality": "high", "size": 18446744073709551615}, "c.m4a": {"track": "1", "quality": "high", "size": 18446744073709551616}})",
      head +
          R"("files": {"第.m4a": {"track": "编", "quality": "high", "size": 1}, "x.txt": {"track": "1", "quality": "high", "size": 3}}})",
      head + R"("album": {"id": ["7"], "title": "t"}, "files": {}})",
      head + R"("album": {"id": "7", "title": "t", "title": ["u"]}, "files": {}})",
      head + R"("album": {"id": "7", "title": "t", "id": "8"}, "album": {"id": "9", "title": {}}})",
      head + R"("album": {"id": "9", "title": "t"}, "files": {}, "album": {"id": "x9", "title": "t"}})",
      head + R"("files": {}, "album": [{"id": "9", "title": "t"}]})",
      head + R"("album": {"id": "9", "title": "t"}})",
      R"([{"format": "orvane-album-index", "version": 1}])",
      R"("orvane-album-index")",
      head + R"("files": {)" + a + "}} {}",
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    EXPECT_EQ(Loaded(text), ReadAsOneDocument(text));
  }
}

// Texts cut, doubled and spliced at random from a valid one.
TEST_F(AlbumIndexReadTest, DamagedTextsReadAsTheWholeDocumentDoes) {
  const std::string valid =
      R"({"format": "orvane-album-index", "version": 1, "album": {"id": "7", "title": "书"}, "files": {)"
      R"("a.m4a": {"track": "1", "quality": "high", "size": 3}, "b.mp3": {"track": "2", "quality": "normal", "size": 0}, )"
      R"("c.m4a": {"track": "1", "quality": "normal", "size": 12, "x": [1, {"y": null}]}}})";
  const std::vector<std::string> pieces = {
      "{",  "}",    "[",  "]",        ",",         ":",         "\"",        " ",         "1",           "1.0",
      "-1", "null", "{}", "\"high\"", "\"track\"", "\"files\"", "\"album\"", "\"a.m4a\"", "\"size\": 4,"};
  std::mt19937 random(5);
  int readable = 0;
  // 1500 texts, each given one to three edits: a cut, a copy of a span from elsewhere in the text,
  // or an inserted JSON token.
  for (int n = 0; n < 1500; ++n) {
    std::string text = valid;
    for (int edit = 0, edits = 1 + static_cast<int>(random() % 3); edit < edits; ++edit) {
      const std::size_t at = random() % text.size();
      // The length is capped at what remains after at, so erase never runs past the end.
      const std::size_t length = std::min<std::size_t>(1 + random() % 24, text.size() - at);
      switch (random() % 3) {
        case 0: text.erase(at, length); break;
        case 1: text.insert(at, text.substr(random() % text.size(), length)); break;
        default: text.insert(at, pieces[random() % pieces.size()]); break;
      }
      // An emptied text is reset to "{", so the next random() % text.size() never divides by zero.
      if (text.empty()) text = "{";
    }
    const std::string expected = ReadAsOneDocument(text);
    readable += expected != "unreadable" ? 1 : 0;
    // ASSERT stops at the first mismatch and prints the damaged text so it can be replayed.
    ASSERT_EQ(Loaded(text), expected) << text;
  }
  EXPECT_GT(readable, 100);  // enough of them still read, so that what they say is compared
}

TEST_F(AlbumIndexTest, AMissingUnreadableOrForeignIndexReadsAsEmptyAndIsWrittenAnew) {
  const std::string entry = R"({"X.m4a": {"track": "1", "quality": "high", "size": 3}})";
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"empty", ""},
      {"not JSON", "X.m4a=1"},
      {"cut short", IndexText(entry).substr(0, 40)},
      {"an array", "[" + entry + "]"},
      {"another program's", R"({"format": "other", "version": 1, "files": )" + entry + "}"},
      {"no version", R"({"format": "orvane-album-index", "files": )" + entry + "}"},
      {"a later version", R"({"format": "orvane-album-index", "version": 2, "files": )" + entry + "}"},
      {"files not an object", IndexText("[1]")},
      {"invalid UTF-8", IndexText("{\"\xFF.m4a\": {\"track\": \"1\", \"quality\": \"high\", \"size\": 3}}")},
  };
  EXPECT_EQ(AlbumIndex::Load(folder_).Size(), 0u) << "missing";
  for (const auto& [name, text] : cases) {
    SCOPED_TRACE(name);
    WriteIndex(text);
    AlbumIndex index = AlbumIndex::Load(folder_);
    EXPECT_EQ(index.Size(), 0u);
    // After each bad load, Save must overwrite the planted text, so the next Load reads the new
    // record.
    index.Record("Y.m4a", {"2", AudioQuality::High, 4});
    ASSERT_TRUE(index.Save(folder_));
    EXPECT_EQ(AlbumIndex::Load(folder_).FileOf("2", ".m4a"), "Y.m4a");
  }
}

TEST_F(AlbumIndexTest, NeverReadThroughALinkNorWrittenOutsideTheFolder) {
  const fs::path outside = root_ / "elsewhere.json";
  const std::string planted = IndexText(R"({"X.m4a": {"track": "1", "quality": "high", "size": 3}})");
  std::ofstream(outside) << planted;
  // The link points at a valid index outside the folder, so the empty result shows that Load did
  // not follow it.
  fs::create_symlink(outside, folder_ / AlbumIndex::kFileName);
  AlbumIndex index = AlbumIndex::Load(folder_);
  EXPECT_EQ(index.Size(), 0u);
  index.Record("Y.m4a", {"2", AudioQuality::High, 4});
  ASSERT_TRUE(index.Save(folder_));
  EXPECT_EQ(ReadFile(outside), planted);  // the link itself was replaced
  EXPECT_FALSE(fs::is_symlink(folder_ / AlbumIndex::kFileName));

  // A folder in the index's place: nothing to read, nothing written, and no temporary file left.
  fs::remove(folder_ / AlbumIndex::kFileName);
  // A directory in the index's place gives Load nothing to read and makes Save return false.
  fs::create_directory(folder_ / AlbumIndex::kFileName);
  EXPECT_EQ(AlbumIndex::Load(folder_).Size(), 0u);
  EXPECT_FALSE(index.Save(folder_));
  EXPECT_EQ(FilesIn(folder_), std::vector<std::string>{std::string(AlbumIndex::kFileName)});
}

TEST_F(AlbumIndexTest, TheAlbumIsNamedInTheIndexAndTheJournalAndOldIndexesStayReadable) {
  const IndexedAlbum album{"200002", codepage::Utf8ToGb18030("三国演义 第二部")};
  AlbumIndex index;
  ASSERT_TRUE(index.NameAlbum(album));
  index.Record("X.m4a", {"101", AudioQuality::High, 3});
  ASSERT_TRUE(index.Save(folder_));
  IndexState state = IndexState::Missing;
  AlbumIndex loaded = AlbumIndex::Load(folder_, &state);
  EXPECT_EQ(state, IndexState::Read);
  EXPECT_EQ(loaded.Album(), album);
  EXPECT_EQ(loaded.FileOf("101", ".m4a"), "X.m4a");
  EXPECT_NE(ReadFile(folder_ / AlbumIndex::kFileName).find("三国演义 第二部"), std::string::npos);  // UTF-8 on disk

  // A journal line names it too; an id that is not digits names nothing.
  AlbumIndex journalled;
  // The return equals the length of both lines added together, so the album line and the record
  // line were both consumed.
  EXPECT_EQ(
      journalled.ApplyJournal(AlbumIndex::JournalLine(album) +
                              AlbumIndex::JournalLine("Y.m4a", {"7", AudioQuality::Normal, 1})),
      AlbumIndex::JournalLine(album).size() + AlbumIndex::JournalLine("Y.m4a", {"7", AudioQuality::Normal, 1}).size());
  EXPECT_EQ(journalled.Album(), album);
  EXPECT_EQ(journalled.Size(), 1u);
  // Refused ids are empty, hold a letter, a path, a sign or a space. After each refusal the album
  // named earlier stays.
  for (const char* id : {"", "12a", "../1", "-3", "1 2"}) {
    SCOPED_TRACE(id);
    EXPECT_FALSE(journalled.NameAlbum({id, "t"}));
    EXPECT_EQ(journalled.Album(), album);
  }

  // Written before albums were named, or with an album that is not this program's: the files stand.
  const std::string entry = R"({"X.m4a": {"track": "1", "quality": "high", "size": 3}})";
  // An index with no album, one whose id is a number, and one whose id is not digits all load as
  // Read with no album and keep their files.
  for (const std::string& text :
       {IndexText(entry),
        R"({"format": "orvane-album-index", "version": 1, "album": {"id": 5}, "files": )" + entry + "}",
        R"({"format": "orvane-album-index", "version": 1, "album": {"id": "x5", "title": ""}, "files": )" + entry +
            "}"}) {
    SCOPED_TRACE(text);
    WriteIndex(text);
    loaded = AlbumIndex::Load(folder_, &state);
    EXPECT_EQ(state, IndexState::Read);
    EXPECT_EQ(loaded.Album(), std::nullopt);
    EXPECT_EQ(loaded.FileOf("1", ".m4a"), "X.m4a");
  }
}

TEST_F(AlbumIndexTest, TheLoadTellsAMissingIndexFromOneThatCannotBeRead) {
  // Starting from Read shows that Load itself writes Missing when no index exists.
  IndexState state = IndexState::Read;
  AlbumIndex::Load(folder_, &state);
  EXPECT_EQ(state, IndexState::Missing);
  for (const std::string& text : {std::string("{\"format\": \"orvane-album-index\", \"ver"), std::string("[]"),
                                  std::string(R"({"format": "orvane-album-index", "version": 2, "files": {}})")}) {
    SCOPED_TRACE(text);
    WriteIndex(text);
    AlbumIndex::Load(folder_, &state);
    EXPECT_EQ(state, IndexState::Unreadable);
  }
  fs::remove(folder_ / AlbumIndex::kFileName);
  // A dangling link is Unreadable, not Missing, unlike an index path that holds nothing at all.
  fs::create_symlink(root_ / "elsewhere.json", folder_ / AlbumIndex::kFileName);  // a dangling link
  AlbumIndex::Load(folder_, &state);
  EXPECT_EQ(state, IndexState::Unreadable);
}

TEST_F(AlbumIndexTest, AFileHoldsATrackInTheQualityWantedOrAHigherOneAtItsRecordedSize) {
  AlbumIndex index;
  index.Record("H.m4a", {"1", AudioQuality::High, 3});
  index.Record("N.m4a", {"2", AudioQuality::Normal, 3});
  index.Record("Gone.m4a", {"3", AudioQuality::High, 3});
  index.Record("Grown.m4a", {"4", AudioQuality::High, 3});
  // "abc" is 3 bytes, matching the recorded size. Grown.m4a gets 4 bytes, and Gone.m4a is never
  // written.
  for (const char* name : {"H.m4a", "N.m4a"}) std::ofstream(folder_ / name) << "abc";
  std::ofstream(folder_ / "Grown.m4a") << "abcd";
  const struct {
    const char* name;
    const char* track;
    AudioQuality wanted;
    Holding holding;
  } cases[] = {
      {"H.m4a", "1", AudioQuality::High, Holding::Same},       {"H.m4a", "1", AudioQuality::Normal, Holding::Higher},
      {"N.m4a", "2", AudioQuality::Normal, Holding::Same},     {"N.m4a", "2", AudioQuality::High, Holding::None},
      {"H.m4a", "2", AudioQuality::High, Holding::None},  // another track's file
      {"Gone.m4a", "3", AudioQuality::High, Holding::None},    {"Grown.m4a", "4", AudioQuality::High, Holding::None},
      {"Unknown.m4a", "5", AudioQuality::High, Holding::None},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + c.track);
    EXPECT_EQ(index.Holds(folder_, c.name, c.track, c.wanted), c.holding);
  }
}

TEST_F(AlbumIndexTest, OnlyTrackFileNamesAreReadOrRecorded) {
  const std::string entry = R"({"track": "1", "quality": "high", "size": 3})";
  const std::vector<std::string> refused = {
      "../x.m4a",
      "a/b.m4a",
      "/tmp/x.mp3",
      "..",
      ".",
      "",
      ".m4a",
      "x.txt",
      "x.m4a.part",
      std::string(AlbumIndex::kFileName),
      "a\tb.m4a",
      "a\x7F.mp3",
      std::string(252, 'x') + ".m4a",
  };
  std::string files = "{\"ok.m4a\": " + entry + ", \"" + std::string(251, 'y') + ".mp3\": " + entry;
  for (const std::string& name : refused) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(AlbumIndex::IsTrackFileName(name));
    AlbumIndex index;
    EXPECT_FALSE(index.Record(name, {"1", AudioQuality::High, 3}));
    EXPECT_EQ(index.Size(), 0u);
    // A raw tab inside a JSON string makes the whole document unreadable, so names holding a tab
    // or DEL are not put into the text; escaped tab and NUL forms are added instead just after.
    if (name.find_first_of("\t\x7F") == std::string::npos) files += ", \"" + name + "\": " + entry;
  }
  files += ", \"zero\\u0000.m4a\": " + entry + ", \"tab\\t.m4a\": " + entry;
  // Entries that are not what the program writes are left out as well.
  files += R"(, "number id.m4a": {"track": 1, "quality": "high", "size": 3})";
  files += R"(, "best.m4a": {"track": "1", "quality": "best", "size": 3})";
  files += R"(, "negative.m4a": {"track": "1", "quality": "high", "size": -3})";
  files += R"(, "entry.m4a": "1"})";
  WriteIndex(IndexText(files));
  const AlbumIndex index = AlbumIndex::Load(folder_);
  std::vector<std::string> loaded;
  index.ForEachFile([&](std::string_view name, const IndexedFile&) { loaded.emplace_back(name); });
  // Only these two names survive; every refused name and every malformed entry is left out.
  EXPECT_EQ(loaded, (std::vector<std::string>{"ok.m4a", std::string(251, 'y') + ".mp3"}));
}

}  // namespace
}  // namespace orvane
