#include "download/AlbumIndex.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "platform/AtomicFile.h"
#include "platform/CodePage.h"

namespace orvane {
namespace {

using Json = nlohmann::json;

constexpr std::string_view kFormat = "orvane-album-index";
constexpr std::size_t kMaxNameBytes = 255;
// Far more than the tracks of any album need; a larger file is not this program's.
constexpr off_t kMaxIndexBytes = 8 << 20;

// The whole file, read without following a symbolic link; nullopt when it is not a small regular file.
std::optional<std::string> ReadIndexFile(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  std::optional<std::string> bytes;
  struct stat info {};
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size <= kMaxIndexBytes) {
    std::string read(static_cast<std::size_t>(info.st_size), '\0');
    std::size_t done = 0;
    while (done < read.size()) {
      const ssize_t n = ::read(fd, read.data() + done, read.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    if (done == read.size()) bytes = std::move(read);
  }
  ::close(fd);
  return bytes;
}

std::optional<AudioQuality> QualityFrom(const Json& value) {
  if (value == "high") return AudioQuality::High;
  if (value == "normal") return AudioQuality::Normal;
  return std::nullopt;
}

const char* QualityName(AudioQuality quality) { return quality == AudioQuality::High ? "high" : "normal"; }

}  // namespace

bool AlbumIndex::IsTrackFileName(std::string_view name) {
  if (name.size() > kMaxNameBytes || name.size() <= 4) return false;
  if (!name.ends_with(".m4a") && !name.ends_with(".mp3")) return false;
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '/' || byte < 0x20 || byte == 0x7F) return false;
  }
  return true;
}

AlbumIndex AlbumIndex::Load(const std::filesystem::path& albumFolder) {
  AlbumIndex index;
  const std::optional<std::string> text = ReadIndexFile(albumFolder / kFileName);
  if (!text) return index;
  const Json document = Json::parse(*text, nullptr, false);
  if (!document.is_object() || document.value("format", Json()) != std::string(kFormat) ||
      document.value("version", Json()) != kVersion) {
    return index;
  }
  const Json files = document.value("files", Json::object());
  if (!files.is_object()) return index;
  for (const auto& [name, entry] : files.items()) {
    if (!IsTrackFileName(name) || !entry.is_object()) continue;
    const Json track = entry.value("track", Json());
    const Json size = entry.value("size", Json());
    const std::optional<AudioQuality> quality = QualityFrom(entry.value("quality", Json()));
    if (!track.is_string() || !size.is_number_unsigned() || !quality) continue;
    index.files_[name] = {codepage::Utf8ToGbk(track.get<std::string>()), *quality, size.get<std::uintmax_t>()};
  }
  return index;
}

bool AlbumIndex::Save(const std::filesystem::path& albumFolder) const {
  Json files = Json::object();
  for (const auto& [name, file] : files_) {
    files[name] = {{"track", codepage::GbkToUtf8(file.trackId)}, {"quality", QualityName(file.quality)},
                   {"size", file.size}};
  }
  const Json document = {{"format", kFormat}, {"version", kVersion}, {"files", std::move(files)}};
  const std::string text = document.dump(1, ' ', false, Json::error_handler_t::replace) + "\n";
  return WriteFileAtomically(albumFolder / kFileName, text);
}

std::optional<std::string> AlbumIndex::FileOf(std::string_view trackId, std::string_view extension) const {
  for (const auto& [name, file] : files_) {
    if (file.trackId == trackId && name.ends_with(extension)) return name;
  }
  return std::nullopt;
}

const IndexedFile* AlbumIndex::Find(std::string_view fileName) const {
  const auto it = files_.find(fileName);
  return it == files_.end() ? nullptr : &it->second;
}

bool AlbumIndex::Record(const std::string& fileName, IndexedFile file) {
  if (!IsTrackFileName(fileName)) return false;
  files_[fileName] = std::move(file);
  return true;
}

}  // namespace orvane
