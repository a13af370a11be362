/*
 * Keeps one album folder's index in memory and moves it to and from JSON: Load reads the index
 * file, checked by format and version, ApplyJournal replays newline-ended journal lines, and Save
 * streams every entry in name order through an atomic writer. Entries are numbered in the order
 * they arrive and stored in chunks, with names packed as a length byte followed by the bytes. Two
 * linear-probing tables hold entry number plus one, with 0 meaning empty: byName_ finds an entry
 * by file name, and byTrack_ finds the newest entry of a track, whose nextOfTrack links lead to
 * the rest. Track ids and album titles are GBK in memory and UTF-8 in JSON. GrowTables must run
 * before any slot is taken for a new entry.
 */
#include "download/AlbumIndex.h"

#include <algorithm>
#include <numeric>

#include <nlohmann/json.hpp>

#include "platform/AtomicFile.h"
#include "platform/CodePage.h"

namespace orvane {
namespace {

using Json = nlohmann::json;

// Load refuses any document whose "format" member is not exactly this text.
constexpr std::string_view kFormat = "orvane-album-index";
constexpr std::size_t kMaxNameBytes = 255;
// Far more than the tracks of any album need; a larger file is not this program's.
constexpr std::uintmax_t kMaxIndexBytes = 8 << 20;

// Only the two strings written by QualityName are accepted; anything else, including a non-string,
// yields nullopt, and the entry is skipped.
std::optional<AudioQuality> QualityFrom(const Json& value) {
  if (value == "high") return AudioQuality::High;
  if (value == "normal") return AudioQuality::Normal;
  return std::nullopt;
}

const char* QualityName(AudioQuality quality) { return quality == AudioQuality::High ? "high" : "normal"; }

// Both tables hash with this and mask the result to their power-of-two size.
std::size_t HashOf(std::string_view bytes) { return std::hash<std::string_view>{}(bytes); }

// What one entry of the index or the journal says; nullopt when it is not what this program writes.
std::optional<IndexedFile> EntryFrom(const Json& entry) {
  if (!entry.is_object()) return std::nullopt;
  const Json track = entry.value("track", Json());
  const Json size = entry.value("size", Json());
  const std::optional<AudioQuality> quality = QualityFrom(entry.value("quality", Json()));
  // An unsigned number is required, so a negative or fractional size rejects the entry rather than
  // being converted.
  if (!track.is_string() || !size.is_number_unsigned() || !quality) return std::nullopt;
  return IndexedFile{codepage::Utf8ToGbk(track.get<std::string>()), *quality, size.get<std::uintmax_t>()};
}

// The album of an index or a journal line; nullopt when it is not what this program writes.
std::optional<IndexedAlbum> AlbumFrom(const Json& album) {
  if (!album.is_object()) return std::nullopt;
  const Json id = album.value("id", Json());
  const Json title = album.value("title", Json());
  // The id is only checked for being a string here; NameAlbum applies the digit rule afterwards.
  if (!id.is_string() || !title.is_string()) return std::nullopt;
  return IndexedAlbum{id.get<std::string>(), codepage::Utf8ToGbk(title.get<std::string>())};
}

Json AlbumJson(const IndexedAlbum& album) { return {{"id", album.id}, {"title", codepage::GbkToUtf8(album.title)}}; }

Json EntryJson(const IndexedFile& file) {
  return {{"track", codepage::GbkToUtf8(file.trackId)}, {"quality", QualityName(file.quality)}, {"size", file.size}};
}

}  // namespace

// The length test rejects ".m4a" alone (exactly 4 bytes) and any name of 256 bytes or more; the
// byte test also catches the zero byte, since it is below 0x20.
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
  // symlink_status does not follow links, so only a truly absent path reads as Missing, while a
  // link or any other existing path starts as Unreadable. State becomes Read only once parsing
  // succeeds.
  read = std::filesystem::symlink_status(path, error).type() == std::filesystem::file_type::not_found
             ? IndexState::Missing
             : IndexState::Unreadable;
  const std::optional<std::string> text = ReadSmallFile(path, kMaxIndexBytes);
  if (!text) return index;
  // With exceptions off, malformed text parses to a discarded value, which is not an object and so
  // falls into the early return.
  const Json document = Json::parse(*text, nullptr, false);
  if (!document.is_object() || document.value("format", Json()) != std::string(kFormat) ||
      document.value("version", Json()) != kVersion) {
    return index;
  }
  // A document without "files" gives an empty object: the index loads with no entries and still
  // counts as Read.
  const Json files = document.value("files", Json::object());
  if (!files.is_object()) return index;
  for (const auto& [name, entry] : files.items()) {
    // Bad entries are skipped one by one, and Record also drops names that fail IsTrackFileName,
    // so one bad entry does not reject the whole index.
    if (std::optional<IndexedFile> file = EntryFrom(entry)) index.Record(name, std::move(*file));
  }
  // A missing album, or one whose id fails NameAlbum's digit rule, leaves the index unnamed.
  if (std::optional<IndexedAlbum> album = AlbumFrom(document.value("album", Json()))) index.NameAlbum(std::move(*album));
  read = IndexState::Read;
  return index;
}

bool AlbumIndex::Save(const std::filesystem::path& albumFolder) const {
  // Streamed entry by entry: the whole text of a long album's index would double its memory.
  const auto dump = [](const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); };
  AtomicFileWriter out(albumFolder / kFileName);
  std::string piece = "{\"format\": " + dump(Json(std::string(kFormat))) + ", \"version\": " + std::to_string(kVersion);
  if (album_) piece += ", \"album\": " + dump(AlbumJson(*album_));
  piece += ", \"files\": {";
  out.Write(piece);
  // The first entry is preceded by a bare newline and each later one by ",\n". An empty index
  // therefore ends as {"files": {\n}}, which is still valid JSON.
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
  // The writes above report nothing, so only Commit's result decides what Save returns.
  return out.Commit();
}

std::string AlbumIndex::JournalLine(const std::string& fileName, const IndexedFile& file) {
  Json line = EntryJson(file);
  // The file name goes in as given, with no code page conversion. The trailing newline lets
  // ApplyJournal treat the line as whole.
  line["file"] = fileName;
  return line.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
}

std::string AlbumIndex::JournalLine(const IndexedAlbum& album) {
  const Json line = {{"album", AlbumJson(album)}};
  return line.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
}

// Bytes after the last newline are left unused; for example "L1\nL2" applies L1 and returns 3, so
// the caller can keep "L2" until its newline arrives.
std::size_t AlbumIndex::ApplyJournal(std::string_view text) {
  std::size_t used = 0;
  while (true) {
    const std::size_t end = text.find('\n', used);
    if (end == std::string_view::npos) return used;
    const Json line = Json::parse(text.substr(used, end - used), nullptr, false);
    used = end + 1;
    if (!line.is_object()) continue;
    // The album is tested first, so a line carrying a valid "album" is taken only as an album
    // line, even if it also has "file".
    if (std::optional<IndexedAlbum> album = AlbumFrom(line.value("album", Json()))) {
      NameAlbum(std::move(*album));
      continue;
    }
    const Json name = line.value("file", Json());
    if (!name.is_string()) continue;
    if (std::optional<IndexedFile> file = EntryFrom(line)) Record(name.get<std::string>(), std::move(*file));
  }
}

// Walks the track's list from its head and keeps the smallest matching name in byte order, so list
// order does not matter: with "b.m4a" and "a.m4a" recorded it returns "a.m4a".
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
  // NameSlot returns either the slot holding this name or the first empty slot on its probe path;
  // an empty slot reads 0, so the result is nullptr.
  const std::uint32_t slot = byName_[NameSlot(fileName)];
  return slot == 0 ? nullptr : &At(slot - 1).file;
}

void AlbumIndex::ForEachFile(const std::function<void(std::string_view name, const IndexedFile& file)>& visit) const {
  std::vector<std::uint32_t> order(count_);
  std::iota(order.begin(), order.end(), 0u);
  // Entries are numbered by arrival, so they are sorted by name to make the output independent of
  // insertion order; this costs one vector of count_ numbers.
  std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) { return NameOf(a) < NameOf(b); });
  for (const std::uint32_t entry : order) visit(NameOf(entry), At(entry).file);
}

Holding AlbumIndex::Holds(const std::filesystem::path& albumFolder, std::string_view fileName,
                          std::string_view trackId, AudioQuality quality) const {
  const IndexedFile* entry = Find(fileName);
  if (entry == nullptr || entry->trackId != trackId) return Holding::None;
  // Higher applies only when High is recorded and Normal is wanted; a Normal file where High is
  // wanted falls to None on the next line.
  const bool higher = entry->quality == AudioQuality::High && quality == AudioQuality::Normal;
  if (entry->quality != quality && !higher) return Holding::None;
  const std::filesystem::path file = albumFolder / std::string(fileName);
  std::error_code error;
  // The link-free check comes first, so the file_size that follows never measures a link's target.
  if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(file, error))) return Holding::None;
  const std::uintmax_t size = std::filesystem::file_size(file, error);
  if (error || size != entry->size) return Holding::None;
  return higher ? Holding::Higher : Holding::Same;
}

bool AlbumIndex::NameAlbum(IndexedAlbum album) {
  // The id must be 1 to 32 ASCII digits; on failure the album already named is kept.
  if (album.id.empty() || album.id.size() > 32 ||
      !std::all_of(album.id.begin(), album.id.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return false;
  }
  album_ = std::move(album);
  return true;
}

bool AlbumIndex::Record(const std::string& fileName, IndexedFile file) {
  if (!IsTrackFileName(fileName)) return false;
  // Three cases follow: a new name, the same name for the same track, or the same name moving to
  // another track.
  const std::uint32_t found = byName_.empty() ? 0 : byName_[NameSlot(fileName)];
  if (found == 0) {
    // Growth stops one short, so no entry number ever equals kNone, the marker that ends a track's
    // list.
    if (count_ == kNone - 1) return false;  // more than an index file can hold anyway
    const std::uint32_t entry = AddEntry(fileName, std::move(file));
    byName_[NameSlot(fileName)] = entry + 1;
    LinkToTrack(entry);
    return true;
  }
  const std::uint32_t entry = found - 1;
  // The same track keeps its place in the track list, so only the file data changes.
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
  // The position encodes chunk and offset: for at = 2 * kNameChunkBytes + 10, the length byte is
  // byte 10 of chunk 2 and the name starts at byte 11.
  const std::uint32_t at = At(entry).name;
  const std::string& chunk = names_[at / kNameChunkBytes];
  const std::size_t offset = at % kNameChunkBytes;
  return std::string_view(chunk).substr(offset + 1, static_cast<unsigned char>(chunk[offset]));
}

// Makes room in both tables first, so that the slots found after it stay valid.
std::uint32_t AlbumIndex::AddEntry(std::string_view name, IndexedFile file) {
  GrowTables();
  // A name never straddles two chunks: a new chunk is started when the length byte and the name
  // would not fit in the current one.
  if (names_.empty() || names_.back().size() + 1 + name.size() > kNameChunkBytes) names_.emplace_back();
  std::string& chunk = names_.back();
  const auto at = static_cast<std::uint32_t>((names_.size() - 1) * kNameChunkBytes + chunk.size());
  chunk.push_back(static_cast<char>(name.size()));  // at most 255: a track file name
  chunk.append(name);
  if (entries_.empty() || entries_.back().size() == kEntriesPerChunk) entries_.emplace_back().reserve(kEntriesPerChunk);
  // The entry starts linked to nothing; LinkToTrack sets its nextOfTrack.
  entries_.back().push_back({std::move(file), at, kNone});
  return count_++;
}

std::size_t AlbumIndex::NameSlot(std::string_view name) const {
  const std::size_t mask = byName_.size() - 1;
  // Probing needs a power-of-two table size, which GrowTables keeps (16, then doubled). The table
  // is never full, so the loop stops at the name or at an empty slot.
  std::size_t slot = HashOf(name) & mask;
  while (byName_[slot] != 0 && NameOf(byName_[slot] - 1) != name) slot = (slot + 1) & mask;
  return slot;
}

std::size_t AlbumIndex::TrackSlot(std::string_view trackId) const {
  const std::size_t mask = byTrack_.size() - 1;
  // A byTrack_ slot belongs to one track id, read from the entry at the head of its list.
  std::size_t slot = HashOf(trackId) & mask;
  while (byTrack_[slot] != 0 && At(byTrack_[slot] - 1).file.trackId != trackId) slot = (slot + 1) & mask;
  return slot;
}

// Both tables are kept at most three quarters full, with room for one more entry and one more track.
void AlbumIndex::GrowTables() {
  // For count_ = 11, wanted is 12 * 4 / 3 + 1 = 17, so 16 slots are too few and the tables become
  // 32. For count_ = 0, wanted is 2 and 16 slots stay.
  const std::size_t wanted = (static_cast<std::size_t>(count_) + 1) * 4 / 3 + 1;
  if (byName_.size() >= wanted) return;
  std::size_t size = std::max<std::size_t>(16, byName_.size());
  while (size < wanted) size *= 2;
  byName_.assign(size, 0);
  // The name table is rebuilt from the entry numbers; names themselves never move.
  for (std::uint32_t entry = 0; entry < count_; ++entry) byName_[NameSlot(NameOf(entry))] = entry + 1;
  // Only the heads are rehashed: nextOfTrack links hold entry numbers, which stay valid in the new
  // table.
  const std::vector<std::uint32_t> heads = std::exchange(byTrack_, std::vector<std::uint32_t>(size, 0));
  for (const std::uint32_t head : heads) {
    if (head != 0) byTrack_[TrackSlot(At(head - 1).file.trackId)] = head;
  }
}

void AlbumIndex::LinkToTrack(std::uint32_t entry) {
  std::uint32_t& head = byTrack_[TrackSlot(At(entry).file.trackId)];
  // The entry becomes the new head, so a list runs from newest to oldest entry.
  At(entry).nextOfTrack = head == 0 ? kNone : head - 1;
  head = entry + 1;
}

void AlbumIndex::UnlinkFromTrack(std::uint32_t entry) {
  std::size_t hole = TrackSlot(At(entry).file.trackId);
  const std::uint32_t next = At(entry).nextOfTrack;
  // The entry must be in its track's list; the walk below relies on finding it.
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
    // The occupant of slot may fill the hole only if its home lies at or before the hole on its
    // probe path. With mask 15, hole 3 and slot 5: home 2 gives 3 ≥ 2, so it moves; home 4 gives 1
    // ≥ 2 false, so it stays.
    if (((slot - home) & mask) >= ((slot - hole) & mask)) {
      byTrack_[hole] = byTrack_[slot];
      hole = slot;
    }
  }
  // Whichever slot ends up as the hole after the shifts is emptied.
  byTrack_[hole] = 0;
}

}  // namespace orvane
