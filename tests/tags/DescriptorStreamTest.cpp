/*
 * Checks DescriptorStream, used as a TagLib IOStream over an open file descriptor, against
 * TagLib's in-memory ByteVectorStream. Each case applies the same operations to both streams and
 * compares failure state, length and bytes. Files go in gtest's temporary folder with the process
 * id in their names, so parallel runs do not share them.
 */
#include "tags/DescriptorStream.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <taglib/tbytevectorstream.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace orvane::tags {
namespace {

// The bytes of a stream from its start; leaves its position at the end.
std::string Content(TagLib::IOStream& stream) {
  stream.seek(0);
  const TagLib::ByteVector bytes = stream.readBlock(static_cast<unsigned long>(stream.length()));
  return {bytes.data(), bytes.size()};
}

// Byte i is (i*131 + seed) mod 251. Since 251 is prime and 131 is not a multiple of it, the values
// repeat only every 251 bytes, so a block moved to the wrong offset shows in the comparison; seed
// 1 starts 1, 132, 12.
TagLib::ByteVector Pattern(std::size_t size, unsigned seed) {
  TagLib::ByteVector bytes(static_cast<unsigned int>(size), '\0');
  for (std::size_t i = 0; i < size; ++i) {
    bytes[static_cast<unsigned int>(i)] = static_cast<char>((i * 131 + seed) % 251);
  }
  return bytes;
}

// Every operation TagLib uses, on a file and on TagLib's in-memory stream as the reference, over
// contents large enough that moving a tail takes several pieces.
TEST(DescriptorStream, EditsAFileAsTagLibsMemoryStreamEditsItsBytes) {
  constexpr std::size_t kSize = 2'500'000;
  using Edit = std::function<void(TagLib::IOStream&)>;
  // Each case carries a name so a failed expectation shows which edit went wrong. The cases cover
  // growing, shrinking, equal size, appending, replacing or removing past the end, writing past
  // the end and truncating.
  const struct {
    const char* name;
    Edit edit;
  } cases[] = {
      {"insert growing near the start", [](auto& s) { s.insert(Pattern(4000, 1), 10, 100); }},
      {"insert growing by more than a piece", [](auto& s) { s.insert(Pattern(1'200'000, 2), 5, 0); }},
      {"insert shrinking", [](auto& s) { s.insert(Pattern(50, 3), 1000, 700'000); }},
      {"insert of the same size", [](auto& s) { s.insert(Pattern(300, 4), 2'000'000, 300); }},
      {"insert at the end", [](auto& s) { s.insert(Pattern(10, 5), kSize, 0); }},
      {"insert replacing past the end", [](auto& s) { s.insert(Pattern(10, 6), kSize - 5, 100); }},
      {"remove in the middle", [](auto& s) { s.removeBlock(100'000, 1'300'000); }},
      {"remove past the end", [](auto& s) { s.removeBlock(kSize - 10, 1000); }},
      {"write over the end",
       [](auto& s) {
         // Writing 20 bytes 4 before the end must grow the stream by 16.
         s.seek(-4, TagLib::IOStream::End);
         s.writeBlock(Pattern(20, 7));
       }},
      {"truncate", [](auto& s) { s.truncate(777); }},
  };
  const std::string path = ::testing::TempDir() + "descriptor_stream_" + std::to_string(::getpid());
  for (const auto& c : cases) {
    // Each case starts from the same bytes and a file emptied by O_TRUNC, so one case cannot
    // affect the next.
    const TagLib::ByteVector initial = Pattern(kSize, 0);
    TagLib::ByteVectorStream reference(initial);
    c.edit(reference);

    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, initial.data(), initial.size()), static_cast<ssize_t>(initial.size()));
    DescriptorStream stream(fd, path);
    c.edit(stream);
    EXPECT_FALSE(stream.failed()) << c.name;
    EXPECT_EQ(stream.length(), reference.length()) << c.name;
    // Compared inside EXPECT_TRUE so a mismatch prints only the case name, not megabytes of bytes.
    EXPECT_TRUE(Content(stream) == Content(reference)) << c.name;
    ::close(fd);
  }
  std::remove(path.c_str());
}

TEST(DescriptorStream, ReadsAndSeeksLikeTagLibsMemoryStream) {
  const TagLib::ByteVector initial = Pattern(1000, 9);
  TagLib::ByteVectorStream reference(initial);
  const std::string path = ::testing::TempDir() + "descriptor_stream_read_" + std::to_string(::getpid());
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, initial.data(), initial.size()), 1000);
  DescriptorStream stream(fd, path);
  for (TagLib::IOStream* s : {static_cast<TagLib::IOStream*>(&reference), static_cast<TagLib::IOStream*>(&stream)}) {
    s->seek(990);
    // Reading 100 bytes at offset 990 of 1000 returns only the last 10 and leaves the position at
    // the end.
    EXPECT_EQ(s->readBlock(100), initial.mid(990)) << "a read past the end is short";
    EXPECT_EQ(s->tell(), 1000);
    s->seek(-10, TagLib::IOStream::Current);
    EXPECT_EQ(s->tell(), 990);
    // A seek 5 past the end is accepted, and a read there returns nothing.
    s->seek(5, TagLib::IOStream::End);
    EXPECT_EQ(s->readBlock(4).size(), 0u);
  }
  EXPECT_FALSE(stream.failed());
  ::close(fd);
  std::remove(path.c_str());
}

TEST(DescriptorStream, RemembersAFailedWrite) {
  const std::string path = ::testing::TempDir() + "descriptor_stream_ro_" + std::to_string(::getpid());
  std::FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  std::fputs("0123456789", file);
  std::fclose(file);
  // The 3-byte insert at offset 2 needs writes that this descriptor refuses, so failed() must
  // still be true once the call returns.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);  // every write fails
  ASSERT_GE(fd, 0);
  DescriptorStream stream(fd, path);
  stream.insert(TagLib::ByteVector("abc"), 2, 0);
  EXPECT_TRUE(stream.failed());
  ::close(fd);
  std::remove(path.c_str());
}

}  // namespace
}  // namespace orvane::tags
