#include "download/AlbumIndex.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "platform/AtomicFile.h"
#include "platform/CodePage.h"

namespace orvane {
namespace {

using Json = nlohmann::json;

constexpr std::string_view kFormat = "orvane-album-index";
constexpr std::size_t kMaxNameBytes = 255;
// Far more than the tracks of any album need; a larger file is not this program's.
constexpr std::uintmax_t kMaxIndexBytes = 8 << 20;

std::optional<AudioQuality> QualityFrom(const Json& value) {
  if (value == "high") return AudioQuality::High;
  if (value == "normal") return AudioQuality::Normal;
  return std::nullopt;
}

const char* QualityName(AudioQuality quality) { return quality == AudioQuality::High ? "high" : "normal"; }

std::string TrackKey(std::string_view trackId, std::string_view extension) {
  std::string key(trackId);
  key.push_back('\0');
  key.append(extension);
  return key;
}

std::string_view ExtensionOf(std::string_view name) { return name.substr(name.size() - 4); }

// What one entry of the index or the journal says; nullopt when it is not what this program writes.
std::optional<IndexedFile> EntryFrom(const Json& entry) {
  if (!entry.is_object()) return std::nullopt;
  const Json track = entry.value("track", Json());
  const Json size = entry.value("size", Json());
  const std::optional<AudioQuality> quality = QualityFrom(entry.value("quality", Json()));
  if (!track.is_string() || !size.is_number_unsigned() || !quality) return std::nullopt;
  return IndexedFile{codepage::Utf8ToGbk(track.get<std::string>()), *quality, size.get<std::uintmax_t>()};
}

// The album of an index or a journal line; nullopt when it is not what this program writes.
std::optional<IndexedAlbum> AlbumFrom(const Json& album) {
  if (!album.is_object()) return std::nullopt;
  const Json id = album.value("id", Json());
  const Json title = album.value("title", Json());
  if (!id.is_string() || !title.is_string()) return std::nullopt;
  return IndexedAlbum{id.get<std::string>(), codepage::Utf8ToGbk(title.get<std::string>())};
}

Json AlbumJson(const IndexedAlbum& album) { return {{"id", album.id}, {"title", codepage::GbkToUtf8(album.title)}}; }

Json EntryJson(const IndexedFile& file) {
  return {{"track", codepage::GbkToUtf8(file.trackId)}, {"quality", QualityName(file.quality)}, {"size", file.size}};
}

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

AlbumIndex AlbumIndex::Load(const std::filesystem::path& albumFolder, IndexState* state) {
  AlbumIndex index;
  IndexState ignored;
  IndexState& read = state != nullptr ? *state : ignored;
  const std::filesystem::path path = albumFolder / kFileName;
  std::error_code error;
  read = std::filesystem::symlink_status(path, error).type() == std::filesystem::file_type::not_found
             ? IndexState::Missing
             : IndexState::Unreadable;
  const std::optional<std::string> text = ReadSmallFile(path, kMaxIndexBytes);
  if (!text) return index;
  const Json document = Json::parse(*text, nullptr, false);
  if (!document.is_object() || document.value("format", Json()) != std::string(kFormat) ||
      document.value("version", Json()) != kVersion) {
    return index;
  }
  const Json files = document.value("files", Json::object());
  if (!files.is_object()) return index;
  for (const auto& [name, entry] : files.items()) {
    if (std::optional<IndexedFile> file = EntryFrom(entry)) index.Record(name, std::move(*file));
  }
  if (std::optional<IndexedAlbum> album = AlbumFrom(document.value("album", Json()))) index.NameAlbum(std::move(*album));
  read = IndexState::Read;
  return index;
}

bool AlbumIndex::Save(const std::filesystem::path& albumFolder) const {
  // Written entry by entry: a document of the whole index would double a long album's memory.
  const auto dump = [](const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); };
  std::string text = "{\"format\": " + dump(Json(std::string(kFormat))) + ", \"version\": " + std::to_string(kVersion);
  if (album_) text += ", \"album\": " + dump(AlbumJson(*album_));
  text += ", \"files\": {";
  text.reserve(text.size() + files_.size() * 100);  // about an entry's length: no copy as it grows
  const char* separator = "\n";
  for (const auto& [name, file] : files_) {
    text += separator;
    text += dump(Json(name));
    text += ": ";
    text += dump(EntryJson(file));
    separator = ",\n";
  }
  text += "\n}}\n";
  return WriteFileAtomically(albumFolder / kFileName, text);
}

std::string AlbumIndex::JournalLine(const std::string& fileName, const IndexedFile& file) {
  Json line = EntryJson(file);
  line["file"] = fileName;
  return line.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
}

std::string AlbumIndex::JournalLine(const IndexedAlbum& album) {
  const Json line = {{"album", AlbumJson(album)}};
  return line.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
}

std::size_t AlbumIndex::ApplyJournal(std::string_view text) {
  std::size_t used = 0;
  while (true) {
    const std::size_t end = text.find('\n', used);
    if (end == std::string_view::npos) return used;
    const Json line = Json::parse(text.substr(used, end - used), nullptr, false);
    used = end + 1;
    if (!line.is_object()) continue;
    if (std::optional<IndexedAlbum> album = AlbumFrom(line.value("album", Json()))) {
      NameAlbum(std::move(*album));
      continue;
    }
    const Json name = line.value("file", Json());
    if (!name.is_string()) continue;
    if (std::optional<IndexedFile> file = EntryFrom(line)) Record(name.get<std::string>(), std::move(*file));
  }
}

std::optional<std::string> AlbumIndex::FileOf(std::string_view trackId, std::string_view extension) const {
  const auto it = byTrack_.find(TrackKey(trackId, extension));
  if (it == byTrack_.end() || it->second.empty()) return std::nullopt;
  return *it->second.begin();
}

const IndexedFile* AlbumIndex::Find(std::string_view fileName) const {
  const auto it = files_.find(fileName);
  return it == files_.end() ? nullptr : &it->second;
}

Holding AlbumIndex::Holds(const std::filesystem::path& albumFolder, std::string_view fileName,
                          std::string_view trackId, AudioQuality quality) const {
  const IndexedFile* entry = Find(fileName);
  if (entry == nullptr || entry->trackId != trackId) return Holding::None;
  const bool higher = entry->quality == AudioQuality::High && quality == AudioQuality::Normal;
  if (entry->quality != quality && !higher) return Holding::None;
  const std::filesystem::path file = albumFolder / std::string(fileName);
  std::error_code error;
  if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(file, error))) return Holding::None;
  const std::uintmax_t size = std::filesystem::file_size(file, error);
  if (error || size != entry->size) return Holding::None;
  return higher ? Holding::Higher : Holding::Same;
}

bool AlbumIndex::NameAlbum(IndexedAlbum album) {
  if (album.id.empty() || album.id.size() > 32 ||
      !std::all_of(album.id.begin(), album.id.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return false;
  }
  album_ = std::move(album);
  return true;
}

bool AlbumIndex::Record(const std::string& fileName, IndexedFile file) {
  if (!IsTrackFileName(fileName)) return false;
  const std::string_view extension = ExtensionOf(fileName);
  const auto [it, added] = files_.try_emplace(fileName);
  if (!added) {
    const auto old = byTrack_.find(TrackKey(it->second.trackId, extension));
    if (old != byTrack_.end()) {
      old->second.erase(fileName);
      if (old->second.empty()) byTrack_.erase(old);
    }
  }
  byTrack_[TrackKey(file.trackId, extension)].insert(fileName);
  it->second = std::move(file);
  return true;
}

}  // namespace orvane
