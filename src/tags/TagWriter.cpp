/*
 * Tags an MP4 or MP3 file by copying it into a scratch file in the same folder, editing the copy
 * through a DescriptorStream, and renaming it over the original only when the save and every
 * stream operation succeeded. The container is chosen from the first eight bytes. Text tags go
 * through TagLib's property map, converted from GB18030 to UTF-8. A JPEG or PNG cover replaces the
 * MP4 cover item or the ID3v2 front-cover pictures. A process-wide mutex lets only one tagging run
 * at a time.
 */
#include "tags/TagWriter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <taglib/attachedpictureframe.h>
#include <taglib/id3v2framefactory.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4coverart.h>
#include <taglib/mp4file.h>
#include <taglib/mp4tag.h>
#include <taglib/mpegfile.h>
#include <taglib/tpropertymap.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <exception>
#include <mutex>
#include <vector>

#include "platform/AtomicFile.h"
#include "platform/CodePage.h"
#include "platform/UniqueFd.h"
#include "tags/DescriptorStream.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kCopyChunk = 1 << 20;

// A copy of the file being tagged, removed again unless it was renamed into place.
class Scratch {
 public:
  // Runs on every early return of WriteTags, so a copy left by a failed step is removed. path_ is
  // cleared only after a successful rename.
  ~Scratch() {
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  // A new file in `folder`, created exclusively with `mode`. False when the folder takes none.
  bool Create(const fs::path& folder, mode_t mode) {
    const int fd = CreateTemporaryFile(folder, path_, O_RDWR);
    if (fd < 0) return false;
    fd_.Reset(fd);
    // The final file keeps the mode the original had.
    return ::fchmod(fd, mode) == 0;
  }
  int fd() const { return fd_.get(); }
  const fs::path& path() const { return path_; }
  // Closes the copy and renames it over `target`; false (the copy removed) when either fails.
  bool ReplaceTarget(const fs::path& target) {
    // On failure path_ stays set, so the destructor removes the copy. Closing first makes a failed
    // close count as a failed tagging.
    if (!fd_.Close() || ::rename(path_.c_str(), target.c_str()) != 0) return false;
    path_.clear();
    return true;
  }

 private:
  fs::path path_;
  UniqueFd fd_;
};

bool WriteAll(int fd, const char* data, std::size_t n, off_t offset) {
  while (n > 0) {
    const ssize_t written = ::pwrite(fd, data, n, offset);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    data += written;
    n -= static_cast<std::size_t>(written);
    offset += written;
  }
  return true;
}

// Copies every byte of `from` into the empty file `to`: in the kernel where it can, else through a buffer.
bool CopyContent(int from, int to) {
  loff_t in = 0, out = 0;
  for (;;) {
    const ssize_t copied = ::copy_file_range(from, &in, to, &out, kCopyChunk, 0);
    if (copied > 0) continue;
    if (copied == 0) return true;
    if (errno == EINTR) continue;
    // These errors mean the kernel copy is unavailable for this pair of files, so the buffered
    // copy takes over. Any other error fails the copy. Because copy_file_range has advanced in and
    // out, the buffered loop resumes where the kernel copy stopped.
    if (errno != EXDEV && errno != ENOSYS && errno != EOPNOTSUPP && errno != EINVAL) return false;
    break;
  }
  std::vector<char> buffer(kCopyChunk);
  for (;;) {
    const ssize_t got = ::pread(from, buffer.data(), buffer.size(), in);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) return true;
    if (!WriteAll(to, buffer.data(), static_cast<std::size_t>(got), out)) return false;
    in += got;
    out += got;
  }
}

TagLib::String ToTagString(const std::string& gbk) {
  return TagLib::String(codepage::Gb18030ToUtf8(gbk), TagLib::String::UTF8);
}

enum class CoverKind { None, Jpeg, Png };

CoverKind SniffCover(std::string_view bytes) {
  if (bytes.starts_with("\xFF\xD8\xFF")) return CoverKind::Jpeg;
  if (bytes.starts_with(std::string_view("\x89PNG\r\n\x1A\n", 8))) return CoverKind::Png;
  return CoverKind::None;
}

TagLib::ByteVector ToByteVector(const std::string& bytes) {
  return TagLib::ByteVector(bytes.data(), static_cast<unsigned int>(bytes.size()));
}

void SetText(TagLib::File& file, const TrackTags& tags) {
  TagLib::PropertyMap properties = file.properties();
  // Empty texts leave the file's existing title and album. Other properties read from the file are
  // written back unchanged.
  if (!tags.title.empty()) properties.replace("TITLE", TagLib::StringList(ToTagString(tags.title)));
  if (!tags.albumTitle.empty()) properties.replace("ALBUM", TagLib::StringList(ToTagString(tags.albumTitle)));
  if (tags.trackNumber > 0) {
    std::string number = std::to_string(tags.trackNumber);
    // Example: track 3 of 12 is stored as "3/12"; with no count, it is stored as "3".
    if (tags.trackCount > 0) number += "/" + std::to_string(tags.trackCount);
    properties.replace("TRACKNUMBER", TagLib::StringList(TagLib::String(number)));
  }
  file.setProperties(properties);
}

bool TagMp4(TagLib::IOStream& stream, const TrackTags& tags) {
  // The false keeps TagLib from reading audio properties, which tagging does not need.
  TagLib::MP4::File file(&stream, false);
  if (!file.isValid() || file.tag() == nullptr) return false;
  SetText(file, tags);
  if (const CoverKind kind = SniffCover(tags.cover); kind != CoverKind::None) {
    const auto format = kind == CoverKind::Jpeg ? TagLib::MP4::CoverArt::JPEG : TagLib::MP4::CoverArt::PNG;
    TagLib::MP4::CoverArtList covers;
    covers.append(TagLib::MP4::CoverArt(format, ToByteVector(tags.cover)));
    // Setting "covr" replaces every existing MP4 cover with this one.
    file.tag()->setItem("covr", covers);
  }
  return file.save();
}

bool TagMp3(TagLib::IOStream& stream, const TrackTags& tags) {
  TagLib::MPEG::File file(&stream, TagLib::ID3v2::FrameFactory::instance(), false);
  if (!file.isValid()) return false;
  TagLib::ID3v2::Tag* id3 = file.ID3v2Tag(true);
  if (id3 == nullptr) return false;
  SetText(file, tags);
  if (const CoverKind kind = SniffCover(tags.cover); kind != CoverKind::None) {
    // The list is copied: removeFrame changes the tag's own.
    const TagLib::ID3v2::FrameList pictures = id3->frameList("APIC");
    // Only front-cover pictures are removed; pictures of other types stay.
    for (TagLib::ID3v2::Frame* frame : pictures) {
      const auto* picture = dynamic_cast<TagLib::ID3v2::AttachedPictureFrame*>(frame);
      if (picture != nullptr && picture->type() == TagLib::ID3v2::AttachedPictureFrame::FrontCover) {
        id3->removeFrame(frame);
      }
    }
    // The tag owns the frames added to it.
    auto* cover = new TagLib::ID3v2::AttachedPictureFrame;
    cover->setType(TagLib::ID3v2::AttachedPictureFrame::FrontCover);
    cover->setMimeType(kind == CoverKind::Jpeg ? "image/jpeg" : "image/png");
    cover->setPicture(ToByteVector(tags.cover));
    id3->addFrame(cover);
  }
  // Saves only the ID3v2 tag, as version 2.4, and strips the file's other tag kinds.
  return file.save(TagLib::MPEG::File::ID3v2, TagLib::File::StripOthers, TagLib::ID3v2::v4);
}

bool IsMpegFrameHeader(std::string_view b) {
  if (b.size() < 4) return false;
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(b[i]); };
  // The four-byte header is split into fields: version and layer from byte 1, bitrate and
  // sample-rate indexes from byte 2, and emphasis from byte 3. Any reserved or invalid value
  // rejects the bytes.
  const unsigned version = (byte(1) >> 3) & 3, layer = (byte(1) >> 1) & 3;
  const unsigned bitrate = byte(2) >> 4, rate = (byte(2) >> 2) & 3, emphasis = byte(3) & 3;
  return byte(0) == 0xFF && (byte(1) & 0xE0) == 0xE0 && version != 1 && layer != 0 && bitrate != 0 && bitrate != 15 &&
         rate != 3 && emphasis != 2;
}

}  // namespace

AudioContainer SniffContainer(std::string_view firstBytes) {
  // The box type sits at offset 4, after the four-byte box size, so fewer than eight bytes are
  // never taken as MP4.
  if (firstBytes.size() >= 8 && firstBytes.substr(4, 4) == "ftyp") return AudioContainer::Mp4;
  if (firstBytes.starts_with("ID3") || IsMpegFrameHeader(firstBytes)) return AudioContainer::Mp3;
  return AudioContainer::Other;
}

TagResult WriteTags(const fs::path& file, const TrackTags& tags) {
  // TagLib builds shared tables lazily without locks: parallel transfers tag one file at a time.
  static std::mutex tagLib;
  const std::lock_guard lock(tagLib);
  UniqueFd original(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat info {};
  if (original.get() < 0 || ::fstat(original.get(), &info) != 0) return TagResult::Failed;
  std::array<char, 8> head{};
  const ssize_t got = ::pread(original.get(), head.data(), head.size(), 0);
  // A failed or empty read gives no bytes, which sniffs as Other.
  const AudioContainer container =
      SniffContainer(std::string_view(head.data(), got > 0 ? static_cast<std::size_t>(got) : 0));
  if (container == AudioContainer::Other) return TagResult::NotAudio;

  // The copy is made in the target's own folder, or "." for a bare name, so the final rename stays
  // within one file system.
  const fs::path folder = file.has_parent_path() ? file.parent_path() : fs::path(".");
  Scratch copy;
  // Only the permission bits of the original's mode are passed on, set-id and sticky bits
  // included.
  if (!copy.Create(folder, info.st_mode & 07777) || !CopyContent(original.get(), copy.fd())) {
    return TagResult::Failed;
  }
  try {
    tags::DescriptorStream stream(copy.fd(), copy.path().string());
    const bool saved = container == AudioContainer::Mp4 ? TagMp4(stream, tags) : TagMp3(stream, tags);
    // Both must hold: a write failure recorded by the stream fails the tagging even when save
    // returned true.
    if (!saved || stream.failed()) return TagResult::Failed;
  } catch (const std::exception&) {
    // An exception leaves the original untouched, and Scratch's destructor removes the copy.
    return TagResult::Failed;
  }
  return copy.ReplaceTarget(file) ? TagResult::Tagged : TagResult::Failed;
}

}  // namespace orvane
