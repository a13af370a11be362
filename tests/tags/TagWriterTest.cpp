/*
 * Tests SniffContainer and WriteTags by writing sample files into a scratch folder, tagging them,
 * and reading the tags back through TagLib. ReadTags opens each file as the container the case
 * expects, not the one its name suggests, so a tag written into the wrong container would fail the
 * read. The TagWriterTest fixture gives each test Write, Read and Names over its own folder.
 * Besides the values read back, the tests check three more things: untaggable or non-audio files
 * keep every byte, the file mode survives tagging, and counting folder entries shows that no
 * scratch copy is left behind.
 */
#include "tags/TagWriter.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <taglib/attachedpictureframe.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4coverart.h>
#include <taglib/mp4file.h>
#include <taglib/mp4tag.h>
#include <taglib/mpegfile.h>
#include <taglib/tpropertymap.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "SampleMedia.h"
#include "SampleService.h"
#include "platform/CodePage.h"
#include "support/ScratchFolder.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;
namespace media = sample::media;

// The explicit length of 11 keeps the embedded zero bytes, which a plain C-string would cut at the
// first one. The 200 filler bytes follow, and the whole string must come back unchanged as a cover
// of type "image/jpeg" or "JPEG".
const std::string kJpeg = std::string("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00", 11) + std::string(200, 'j');

// What a music player reads back, through TagLib opened for the container the test expects.
struct ReadBack {
  bool valid = false;
  std::string title, album, track;  // UTF-8
  std::vector<std::string> covers;
  std::string coverType;  // MIME type or MP4 format name
  int id3Version = 0;
  int sampleRate = 0;
};

std::string Utf8(const TagLib::String& text) { return text.to8Bit(true); }

// For MP3, valid also requires an ID3v2 tag, so a file that gained no ID3v2 tag reads as invalid.
// id3Version is set only on the MP3 path and stays 0 for MP4.
ReadBack ReadTags(const fs::path& file, AudioContainer container) {
  ReadBack read;
  if (container == AudioContainer::Mp4) {
    TagLib::MP4::File mp4(file.c_str());
    read.valid = mp4.isValid();
    if (!read.valid) return read;
    const TagLib::PropertyMap properties = mp4.properties();
    read.title = Utf8(properties["TITLE"].toString());
    read.album = Utf8(properties["ALBUM"].toString());
    read.track = Utf8(properties["TRACKNUMBER"].toString());
    // The "covr" item is read only when present. With no cover, covers stays empty and coverType
    // stays "".
    if (mp4.tag()->contains("covr")) {
      for (const TagLib::MP4::CoverArt& art : mp4.tag()->item("covr").toCoverArtList()) {
        read.covers.emplace_back(art.data().data(), art.data().size());
        // Each cover overwrites coverType, so it holds the format of the last cover; the tests
        // expect exactly one cover.
        read.coverType = art.format() == TagLib::MP4::CoverArt::JPEG  ? "JPEG"
                         : art.format() == TagLib::MP4::CoverArt::PNG ? "PNG"
                                                                      : "other";
      }
    }
    read.sampleRate = mp4.audioProperties() ? mp4.audioProperties()->sampleRate() : 0;
  } else {
    TagLib::MPEG::File mp3(file.c_str());
    read.valid = mp3.isValid() && mp3.hasID3v2Tag();
    if (!read.valid) return read;
    TagLib::ID3v2::Tag* tag = mp3.ID3v2Tag();
    // The tests expect 4 here for every tagged MP3.
    read.id3Version = static_cast<int>(tag->header()->majorVersion());
    read.title = Utf8(tag->title());
    read.album = Utf8(tag->album());
    read.track = Utf8(tag->properties()["TRACKNUMBER"].toString());  // the TRCK frame
    for (TagLib::ID3v2::Frame* frame : tag->frameList("APIC")) {
      auto* picture = dynamic_cast<TagLib::ID3v2::AttachedPictureFrame*>(frame);
      // Only front-cover pictures count. An APIC frame of another picture type neither adds a
      // cover nor sets coverType.
      if (picture == nullptr || picture->type() != TagLib::ID3v2::AttachedPictureFrame::FrontCover) continue;
      read.covers.emplace_back(picture->picture().data(), picture->picture().size());
      read.coverType = Utf8(picture->mimeType());
    }
    read.sampleRate = mp3.audioProperties() ? mp3.audioProperties()->sampleRate() : 0;
    // Checked on every MP3 read: the writer must add neither an ID3v1 nor an APE tag.
    EXPECT_FALSE(mp3.hasID3v1Tag());
    EXPECT_FALSE(mp3.hasAPETag());
  }
  return read;
}

class TagWriterTest : public ::testing::Test {
 protected:
  // The stream is a temporary, closed at the end of the statement, so the bytes are on disk before
  // the path is returned.
  fs::path Write(const std::string& name, const std::string& bytes) const {
    const fs::path path = folder_ / name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  static std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  // Every name in the folder: a scratch copy left behind would show here.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder_)) names.push_back(entry.path().filename().string());
    // Sorted so the listing does not depend on directory order; the tests compare only its size.
    std::sort(names.begin(), names.end());
    return names;
  }

  // scratch_ is declared before folder_ and so is built first; folder_ reads its path during
  // construction, so swapping the two members would read an unbuilt folder.
  orvane::testing::ScratchFolder scratch_{"tags"};
  const fs::path folder_ = scratch_.path();
};

// Every case decides the container from the leading bytes alone; the strings with embedded zeros
// carry explicit lengths.
TEST(SniffContainer, ReadsTheBytesOnly) {
  const struct {
    std::string bytes;
    AudioContainer expected;
  } cases[] = {
      {std::string("\x00\x00\x00\x20"
                   "ftypM4A ",
                   12),
       AudioContainer::Mp4},
      {std::string("\x00\x00\x00\x18"
                   "ftypisom",
                   12),
       AudioContainer::Mp4},
      {"ID3\x04\x00\x00", AudioContainer::Mp3},
      {"\xFF\xFB\x90\x64", AudioContainer::Mp3},    // MPEG-1 Layer III, 128 kbit/s, 44.1 kHz
      {"\xFF\xF3\x18\xC4", AudioContainer::Mp3},    // MPEG-2 Layer III
      {"\xFF\xE3\x18\xC4", AudioContainer::Mp3},    // MPEG-2.5 Layer III
      {"\xFF\xEB\x18\xC4", AudioContainer::Other},  // reserved version
      {"\xFF\xF9\x18\xC4", AudioContainer::Other},  // reserved layer (an ADTS AAC header)
      {"\xFF\xFB\xF0\xC4", AudioContainer::Other},  // bad bit rate
      {"\xFF\xFB\x0C\xC4", AudioContainer::Other},  // reserved sample rate
      {"\xFF\xFB\x90", AudioContainer::Other},      // too short for a header
      {"RIFF\x24\x00\x00\x00WAVE", AudioContainer::Other},
      {"ftypM4A ", AudioContainer::Other},  // "ftyp" belongs at offset 4
      {"<html>ftyp</html>", AudioContainer::Other},
      {"", AudioContainer::Other},
  };
  // PrintToString shows the failing bytes escaped, since many cases are not printable.
  for (const auto& c : cases) EXPECT_EQ(SniffContainer(c.bytes), c.expected) << ::testing::PrintToString(c.bytes);
}

TEST_F(TagWriterTest, TagsAreReadBackWhateverTheFileIsNamed) {
  const struct {
    const char* name;
    std::string bytes;
    AudioContainer container;
    std::string cover;
    const char* coverType;
  } cases[] = {
      {"track.m4a", media::Mp4Sample("a"), AudioContainer::Mp4, media::CoverPng("1"), "PNG"},
      {"track.mp3", media::Mp3Sample("b"), AudioContainer::Mp3, kJpeg, "image/jpeg"},
      {"mp3 named.m4a", media::Mp3Sample("c"), AudioContainer::Mp3, media::CoverPng("2"), "image/png"},
      {"mp4 named.mp3", media::Mp4Sample("d"), AudioContainer::Mp4, kJpeg, "JPEG"},
  };
  // An uncommon mode makes the check at the end of the loop meaningful: the tagged file must keep
  // exactly these bits.
  const fs::perms mode = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read;
  for (const auto& c : cases) {
    const fs::path file = Write(c.name, c.bytes);
    fs::permissions(file, mode);
    // Title and album are given in GB18030 and must read back as the UTF-8 strings below. Track 3
    // of 16 is expected as "3/16".
    const TrackTags tags{codepage::Utf8ToGb18030("第3集 宋词里的四季"), codepage::Utf8ToGb18030("宋词里的四季"), 3, 16,
                         c.cover};
    ASSERT_EQ(WriteTags(file, tags), TagResult::Tagged) << c.name;

    const ReadBack read = ReadTags(file, c.container);
    ASSERT_TRUE(read.valid) << c.name;
    EXPECT_EQ(read.title, "第3集 宋词里的四季") << c.name;
    EXPECT_EQ(read.album, "宋词里的四季") << c.name;
    EXPECT_EQ(read.track, "3/16") << c.name;
    EXPECT_EQ(read.covers, std::vector<std::string>{c.cover}) << c.name;
    EXPECT_EQ(read.coverType, c.coverType) << c.name;
    EXPECT_EQ(read.id3Version, c.container == AudioContainer::Mp3 ? 4 : 0) << c.name;
    EXPECT_EQ(read.sampleRate, c.container == AudioContainer::Mp3 ? 32000 : 44100) << c.name;
    const std::string tagged = Read(file);
    if (c.container == AudioContainer::Mp3) {
      // The tag goes in front; the frames stay as they were.
      EXPECT_TRUE(tagged.starts_with("ID3")) << c.name;
      // The ID3 tag goes in front of the untouched original bytes, so the file must still end with
      // them.
      EXPECT_TRUE(tagged.ends_with(c.bytes)) << c.name;
    } else {
      // The chunk offset still points at the audio frames, which the tag pushed further back.
      const std::size_t stco = tagged.find("stco");
      ASSERT_NE(stco, std::string::npos) << c.name;
      std::uint32_t offset = 0;
      // Big-endian assembly: bytes 00 00 01 2C give 300.
      for (std::size_t i = 0; i < 4; ++i) offset = offset << 8 | static_cast<unsigned char>(tagged[stco + 12 + i]);
      // The last 64 bytes of the sample stand for the audio frames. After tagging they must sit
      // where the offset points, and since the tag adds bytes in front of them, that offset must
      // exceed their old place.
      const std::string frames = c.bytes.substr(c.bytes.size() - 64);
      EXPECT_GT(offset, c.bytes.size() - 64) << c.name;
      EXPECT_EQ(tagged.substr(offset, 64), frames) << c.name;
    }
    EXPECT_EQ(fs::status(file).permissions(), mode) << c.name << ": the tagged copy keeps the file's mode";
  }
  // One entry per case means no scratch copy was left in the folder.
  EXPECT_EQ(Names().size(), std::size(cases));
}

TEST_F(TagWriterTest, TaggingAgainReplacesTheValuesAndTheCover) {
  for (const auto& [name, bytes, container] : {std::tuple{"again.m4a", media::Mp4Sample("e"), AudioContainer::Mp4},
                                               std::tuple{"again.mp3", media::Mp3Sample("f"), AudioContainer::Mp3}}) {
    const fs::path file = Write(name, bytes);
    // Tagging twice checks that the second write replaces the title, album, track and cover, and
    // adds no second cover.
    ASSERT_EQ(WriteTags(file, {"first", "album one", 1, 2, kJpeg}), TagResult::Tagged) << name;
    ASSERT_EQ(WriteTags(file, {"second", "album two", 2, 2, media::CoverPng("x")}), TagResult::Tagged) << name;
    const ReadBack read = ReadTags(file, container);
    EXPECT_EQ(read.title, "second") << name;
    EXPECT_EQ(read.album, "album two") << name;
    EXPECT_EQ(read.track, "2/2") << name;
    EXPECT_EQ(read.covers, std::vector<std::string>{media::CoverPng("x")}) << name;

    // Bytes that are no image never become a cover; the texts are still written.
    ASSERT_EQ(WriteTags(file, {"third", "", 7, 0, "<html>404</html>"}), TagResult::Tagged) << name;
    const ReadBack again = ReadTags(file, container);
    EXPECT_EQ(again.title, "third") << name;
    EXPECT_EQ(again.album, "album two") << name << ": an empty text leaves the value";
    EXPECT_EQ(again.track, "7") << name;
    EXPECT_EQ(again.covers, std::vector<std::string>{media::CoverPng("x")}) << name;
  }
}

TEST_F(TagWriterTest, WhatIsNeitherMp4NorMp3StaysByteForByte) {
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"wav.m4a", sample::SampleService::AudioBytes("1", sample::Quality::High, 3000)},
      {"garbage.mp3", std::string("\x00\x01\x02garbage\xFF\xFE", 12) + std::string(500, 'g')},
      {"page.m4a", "<html><body>ftyp ID3</body></html>"},
      {"empty.mp3", ""},
  };
  for (const auto& c : cases) {
    const fs::path file = Write(c.name, c.bytes);
    // NotAudio is the result when the bytes sniff as neither container, whatever the extension,
    // even for an empty file.
    EXPECT_EQ(WriteTags(file, {"title", "album", 1, 1, kJpeg}), TagResult::NotAudio) << c.name;
    EXPECT_EQ(Read(file), c.bytes) << c.name;
  }
  EXPECT_EQ(Names().size(), std::size(cases));
}

TEST_F(TagWriterTest, AFileTagLibCannotTagIsLeftAsItWas) {
  const std::string mp4 = media::Mp4Sample("g");
  // find returns the offset of the "moov" type field; the 4 bytes before it are the box size, so
  // ftyp is everything before the moov box.
  const std::string ftyp = mp4.substr(0, mp4.find("moov") - 4);
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"no moov.m4a", ftyp + std::string("\x00\x00\x00\x10mdat\x01\x40\x20\x07\x01\x40\x20\x07", 16)},
      {"moov cut short.m4a", mp4.substr(0, ftyp.size() + 200)},
      {"atom size too small.m4a", ftyp + std::string("\x00\x00\x00\x04moov", 8) + std::string(100, '\0')},
      {"ftyp only.m4a", ftyp},
  };
  for (const auto& c : cases) {
    const fs::path file = Write(c.name, c.bytes);
    // Failed, not NotAudio: these files sniff as MP4, but TagLib cannot tag them, and the original
    // bytes must remain.
    EXPECT_EQ(WriteTags(file, {"title", "album", 1, 1, kJpeg}), TagResult::Failed) << c.name;
    EXPECT_EQ(Read(file), c.bytes) << c.name;
  }
  EXPECT_EQ(Names().size(), std::size(cases)) << "no scratch copy is left behind";
}

// A write that fails halfway through TagLib's save: the file size limit lets the copy be made
// and stops the tag from growing it.
TEST_F(TagWriterTest, AWriteThatFailsDuringTheSaveLeavesTheFileAsItWas) {
  for (const auto& [name, bytes] :
       {std::pair{"full.m4a", media::Mp4Sample("h")}, std::pair{"full.mp3", media::Mp3Sample("i")}}) {
    const fs::path file = Write(name, bytes);
    rlimit saved{};
    // The current limit is saved so it can be put back right after the write.
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // While SIGXFSZ is ignored, a write past the size limit fails with an error instead of ending
    // the test process.
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = saved;
    // Sixteen bytes of headroom let a copy of the file be made, but the tag with its cover cannot
    // fit.
    limited.rlim_cur = bytes.size() + 16;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    const TagResult result = WriteTags(file, {"title", "album", 1, 1, media::CoverPng("big")});
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);
    EXPECT_EQ(result, TagResult::Failed) << name;
    EXPECT_EQ(Read(file), bytes) << name;
  }
  // Exactly the two sample files remain.
  EXPECT_EQ(Names().size(), 2u) << "no scratch copy is left behind";
}

}  // namespace
}  // namespace orvane
