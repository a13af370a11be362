#include "library/AlbumIndex.h"

#include <algorithm>
#include <numeric>
#include <set>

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
  return value.is_string() ? QualityNamed(value.get_ref<const std::string&>()) : std::nullopt;
}

std::size_t HashOf(std::string_view bytes) { return std::hash<std::string_view>{}(bytes); }

// What one entry of the index or the journal says; nullopt when it is not what this program writes.
std::optional<IndexedFile> EntryFrom(const Json& entry) {
  if (!entry.is_object()) return std::nullopt;
  const Json track = entry.value("track", Json());
  const Json size = entry.value("size", Json());
  const std::optional<AudioQuality> quality = QualityFrom(entry.value("quality", Json()));
  if (!track.is_string() || !size.is_number_unsigned() || !quality) return std::nullopt;
  return IndexedFile{codepage::Utf8ToGb18030(track.get<std::string>()), *quality, size.get<std::uintmax_t>()};
}

// The album of an index or a journal line; nullopt when it is not what this program writes.
std::optional<IndexedAlbum> AlbumFrom(const Json& album) {
  if (!album.is_object()) return std::nullopt;
  const Json id = album.value("id", Json());
  const Json title = album.value("title", Json());
  if (!id.is_string() || !title.is_string()) return std::nullopt;
  return IndexedAlbum{id.get<std::string>(), codepage::Utf8ToGb18030(title.get<std::string>())};
}

Json AlbumJson(const IndexedAlbum& album) {
  return {{"id", album.id}, {"title", codepage::Gb18030ToUtf8(album.title)}};
}

Json EntryJson(const IndexedFile& file) {
  return {
      {"track", codepage::Gb18030ToUtf8(file.trackId)}, {"quality", QualityName(file.quality)}, {"size", file.size}};
}

}  // namespace

bool AlbumIndex::IsTrackFileName(std::string_view name) {
  if (name.size() > kMaxNameBytes || name.size() <= 4) return false;
  if (!ExtensionNamed(name.substr(name.size() - 4))) return false;
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '/' || byte < 0x20 || byte == 0x7F) return false;
  }
  return true;
}

// Reads an index text as it is parsed, never holding a document of it: a long album's index would
// take ten times its size as one. It keeps what a document would keep: where a key comes twice,
// the last value counts, a whole "files" member included.
class AlbumIndex::Reader final : public nlohmann::json_sax<Json> {
 public:
  // The index the text holds; nullopt when it is not this program's index of this version.
  std::optional<AlbumIndex> Read(const std::string& text) {
    if (!Json::sax_parse(text, this) || !isObject_ || !formatOk_ || !versionOk_ || !filesOk_) return std::nullopt;
    if (!dropped_.empty()) {
      // A name given a valid entry, then one that is not: it names nothing.
      AlbumIndex kept;
      files_.ForEachFile([&](std::string_view name, const IndexedFile& file) {
        if (!dropped_.contains(name)) kept.Record(std::string(name), file);
      });
      files_ = std::move(kept);
    }
    if (albumIsObject_ && albumId_ && albumTitle_) {
      files_.NameAlbum({std::move(*albumId_), codepage::Utf8ToGb18030(*albumTitle_)});
    }
    return std::move(files_);
  }

  bool null() override { return Leaf(Json()); }
  bool boolean(bool value) override { return Leaf(Json(value)); }
  bool number_integer(number_integer_t value) override { return Leaf(Json(value)); }
  bool number_unsigned(number_unsigned_t value) override { return Leaf(Json(value)); }
  bool number_float(number_float_t value, const string_t&) override { return Leaf(Json(value)); }
  bool string(string_t& value) override { return Leaf(Json(std::move(value))); }
  bool binary(binary_t&) override { return Leaf(Json()); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

  bool key(string_t& value) override {
    if (depth_ <= 3) keys_[depth_] = std::move(value);
    return true;
  }

  bool start_object(std::size_t) override { return Open(true); }
  bool start_array(std::size_t) override { return Open(false); }
  bool end_object() override { return Close(); }
  bool end_array() override { return Close(); }

 private:
  // A value that is no object or array (a scalar), as one member of the container it is in.
  bool Leaf(const Json& value) {
    if (depth_ == 0) return true;  // a document that is no object: isObject_ stays false
    if (depth_ == 1) {
      Member(value, false);
    } else if (depth_ == 2 && inFiles_) {
      Drop(keys_[2]);  // an entry that is no object
    } else if (depth_ == 2 && inAlbum_) {
      (keys_[2] == "id"      ? albumId_
       : keys_[2] == "title" ? albumTitle_
                             : ignored_) =
          value.is_string() ? std::optional<std::string>(value.get<std::string>()) : std::nullopt;
    } else if (depth_ == 3 && inEntry_) {
      Field(value);
    }
    return true;
  }

  // A member of the document: what it says replaces what the same key said before.
  void Member(const Json& value, bool isObject) {
    const std::string& name = keys_[1];
    if (name == "format") formatOk_ = value == std::string(kFormat);
    if (name == "version") versionOk_ = value == kVersion;
    if (name == "files") {
      filesOk_ = isObject;
      files_ = AlbumIndex();
      dropped_.clear();
    }
    if (name == "album") {
      albumIsObject_ = isObject;
      albumId_.reset();
      albumTitle_.reset();
    }
  }

  void Field(const Json& value) {
    const std::string& name = keys_[3];
    if (name == "track")
      track_ = value.is_string() ? std::optional<std::string>(value.get<std::string>()) : std::nullopt;
    if (name == "size")
      size_ = value.is_number_unsigned() ? std::optional<std::uintmax_t>(value.get<std::uintmax_t>()) : std::nullopt;
    if (name == "quality") quality_ = QualityFrom(value);
  }

  bool Open(bool isObject) {
    if (depth_ == 0) {
      isObject_ = isObject;
    } else if (depth_ == 1) {
      Member(Json(), isObject);
      inFiles_ = isObject && keys_[1] == "files";
      inAlbum_ = isObject && keys_[1] == "album";
    } else if (depth_ == 2 && inFiles_) {
      inEntry_ = isObject;
      track_.reset();
      size_.reset();
      quality_.reset();
      if (!isObject) Drop(keys_[2]);
    } else if (depth_ == 2 && inAlbum_) {
      Leaf(Json());  // an object or array where a text is wanted
    } else if (depth_ == 3 && inEntry_) {
      Field(Json());
    }
    ++depth_;
    return true;
  }

  bool Close() {
    --depth_;
    if (depth_ == 2 && inEntry_) {
      inEntry_ = false;
      if (track_ && size_ && quality_) {
        if (files_.Record(keys_[2], {codepage::Utf8ToGb18030(*track_), *quality_, *size_})) dropped_.erase(keys_[2]);
      } else {
        Drop(keys_[2]);
      }
    } else if (depth_ == 1) {
      inFiles_ = false;
      inAlbum_ = false;
    }
    return true;
  }

  void Drop(const std::string& name) {
    if (files_.Find(name) != nullptr) dropped_.insert(name);
  }

  int depth_ = 0;
  std::string keys_[4];  // the key of the member being read at each depth
  bool isObject_ = false;
  bool formatOk_ = false;
  bool versionOk_ = false;
  bool filesOk_ = true;  // no "files" is an empty index
  bool inFiles_ = false;
  bool inAlbum_ = false;
  bool inEntry_ = false;
  bool albumIsObject_ = false;
  std::optional<std::string> albumId_;
  std::optional<std::string> albumTitle_;
  std::optional<std::string> ignored_;
  std::optional<std::string> track_;
  std::optional<std::uintmax_t> size_;
  std::optional<AudioQuality> quality_;
  AlbumIndex files_;
  std::set<std::string, std::less<>> dropped_;
};

AlbumIndex AlbumIndex::Load(const std::filesystem::path& albumFolder, IndexState* state) {
  IndexState ignored;
  IndexState& read = state != nullptr ? *state : ignored;
  const std::filesystem::path path = albumFolder / kFileName;
  std::error_code error;
  read = std::filesystem::symlink_status(path, error).type() == std::filesystem::file_type::not_found
             ? IndexState::Missing
             : IndexState::Unreadable;
  const std::optional<std::string> text = ReadSmallFile(path, kMaxIndexBytes);
  if (!text) return {};
  std::optional<AlbumIndex> index = Reader().Read(*text);
  if (!index) return {};
  read = IndexState::Read;
  return std::move(*index);
}

bool AlbumIndex::Save(const std::filesystem::path& albumFolder) const {
  // Streamed entry by entry: the whole text of a long album's index would double its memory.
  const auto dump = [](const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); };
  AtomicFileWriter out(albumFolder / kFileName);
  std::string piece = "{\"format\": " + dump(Json(std::string(kFormat))) + ", \"version\": " + std::to_string(kVersion);
  if (album_) piece += ", \"album\": " + dump(AlbumJson(*album_));
  piece += ", \"files\": {";
  out.Write(piece);
  const char* separator = "\n";
  ForEachFile([&](std::string_view name, const IndexedFile& file) {
    piece = separator;
    piece += dump(Json(std::string(name)));
    piece += ": ";
    piece += dump(EntryJson(file));
    out.Write(piece);
    separator = ",\n";
  });
  out.Write("\n}}\n");
  return out.Commit();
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
  if (byTrack_.empty()) return std::nullopt;
  const std::uint32_t head = byTrack_[TrackSlot(trackId)];
  std::optional<std::string_view> first;
  for (std::uint32_t entry = head == 0 ? kNone : head - 1; entry != kNone; entry = At(entry).nextOfTrack) {
    const std::string_view name = NameOf(entry);
    if (name.ends_with(extension) && (!first || name < *first)) first = name;
  }
  return first ? std::optional<std::string>(*first) : std::nullopt;
}

const IndexedFile* AlbumIndex::Find(std::string_view fileName) const {
  if (byName_.empty()) return nullptr;
  const std::uint32_t slot = byName_[NameSlot(fileName)];
  return slot == 0 ? nullptr : &At(slot - 1).file;
}

void AlbumIndex::ForEachFile(const std::function<void(std::string_view name, const IndexedFile& file)>& visit) const {
  std::vector<std::uint32_t> order(count_);
  std::iota(order.begin(), order.end(), 0u);
  std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) { return NameOf(a) < NameOf(b); });
  for (const std::uint32_t entry : order) visit(NameOf(entry), At(entry).file);
}

Holding AlbumIndex::Holds(const std::filesystem::path& albumFolder, std::string_view fileName, std::string_view trackId,
                          AudioQuality quality) const {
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
  const std::uint32_t found = byName_.empty() ? 0 : byName_[NameSlot(fileName)];
  if (found == 0) {
    if (count_ == kNone - 1) return false;  // more than an index file can hold anyway
    const std::uint32_t entry = AddEntry(fileName, std::move(file));
    byName_[NameSlot(fileName)] = entry + 1;
    LinkToTrack(entry);
    return true;
  }
  const std::uint32_t entry = found - 1;
  if (At(entry).file.trackId == file.trackId) {
    At(entry).file = std::move(file);
    return true;
  }
  // The name moves to another track: the old one no longer finds it.
  UnlinkFromTrack(entry);
  At(entry).file = std::move(file);
  LinkToTrack(entry);
  return true;
}

std::string_view AlbumIndex::NameOf(std::uint32_t entry) const {
  const std::uint32_t at = At(entry).name;
  const std::string& chunk = names_[at / kNameChunkBytes];
  const std::size_t offset = at % kNameChunkBytes;
  return std::string_view(chunk).substr(offset + 1, static_cast<unsigned char>(chunk[offset]));
}

// Makes room in both tables first, so that the slots found after it stay valid.
std::uint32_t AlbumIndex::AddEntry(std::string_view name, IndexedFile file) {
  GrowTables();
  if (names_.empty() || names_.back().size() + 1 + name.size() > kNameChunkBytes) names_.emplace_back();
  std::string& chunk = names_.back();
  // Chunks grow as a small album needs them, but never past their bound.
  if (chunk.size() + 1 + name.size() > chunk.capacity()) {
    chunk.reserve(std::min<std::size_t>(kNameChunkBytes, std::max<std::size_t>(2 * chunk.capacity(), 256)));
  }
  const auto at = static_cast<std::uint32_t>((names_.size() - 1) * kNameChunkBytes + chunk.size());
  chunk.push_back(static_cast<char>(name.size()));  // at most 255: a track file name
  chunk.append(name);
  if (entries_.empty() || entries_.back().size() == kEntriesPerChunk) entries_.emplace_back();
  entries_.back().push_back({std::move(file), at, kNone});
  return count_++;
}

std::size_t AlbumIndex::NameSlot(std::string_view name) const {
  const std::size_t mask = byName_.size() - 1;
  std::size_t slot = HashOf(name) & mask;
  while (byName_[slot] != 0 && NameOf(byName_[slot] - 1) != name) slot = (slot + 1) & mask;
  return slot;
}

std::size_t AlbumIndex::TrackSlot(std::string_view trackId) const {
  const std::size_t mask = byTrack_.size() - 1;
  std::size_t slot = HashOf(trackId) & mask;
  while (byTrack_[slot] != 0 && At(byTrack_[slot] - 1).file.trackId != trackId) slot = (slot + 1) & mask;
  return slot;
}

// Both tables are kept at most three quarters full, with room for one more entry and one more track.
void AlbumIndex::GrowTables() {
  const std::size_t wanted = (static_cast<std::size_t>(count_) + 1) * 4 / 3 + 1;
  if (byName_.size() >= wanted) return;
  std::size_t size = std::max<std::size_t>(16, byName_.size());
  while (size < wanted) size *= 2;
  byName_.assign(size, 0);
  for (std::uint32_t entry = 0; entry < count_; ++entry) byName_[NameSlot(NameOf(entry))] = entry + 1;
  const std::vector<std::uint32_t> heads = std::exchange(byTrack_, std::vector<std::uint32_t>(size, 0));
  for (const std::uint32_t head : heads) {
    if (head != 0) byTrack_[TrackSlot(At(head - 1).file.trackId)] = head;
  }
}

void AlbumIndex::LinkToTrack(std::uint32_t entry) {
  std::uint32_t& head = byTrack_[TrackSlot(At(entry).file.trackId)];
  At(entry).nextOfTrack = head == 0 ? kNone : head - 1;
  head = entry + 1;
}

void AlbumIndex::UnlinkFromTrack(std::uint32_t entry) {
  std::size_t hole = TrackSlot(At(entry).file.trackId);
  const std::uint32_t next = At(entry).nextOfTrack;
  if (byTrack_[hole] != entry + 1) {
    std::uint32_t before = byTrack_[hole] - 1;
    while (At(before).nextOfTrack != entry) before = At(before).nextOfTrack;
    At(before).nextOfTrack = next;
    return;
  }
  if (next != kNone) {
    byTrack_[hole] = next + 1;
    return;
  }
  // The track's last entry: its slot is emptied, and the slots after it that probed past it move
  // back, so that no lookup stops short of them.
  const std::size_t mask = byTrack_.size() - 1;
  for (std::size_t slot = (hole + 1) & mask; byTrack_[slot] != 0; slot = (slot + 1) & mask) {
    const std::size_t home = HashOf(At(byTrack_[slot] - 1).file.trackId) & mask;
    if (((slot - home) & mask) >= ((slot - hole) & mask)) {
      byTrack_[hole] = byTrack_[slot];
      hole = slot;
    }
  }
  byTrack_[hole] = 0;
}

}  // namespace orvane
