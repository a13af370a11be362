// An album folder's index file and its journal as a damaged disk or another program may leave them:
// reading never throws; the index read says what the text says when parsed whole as one document
// (the last of repeated keys counts); a journal adds what its whole lines say, up to its last line
// end; every name read is a track file name, every album id digits; the same bytes read twice give
// the same index; an index written reads back equal, writes the same bytes again, and its journal
// lines replayed give it again.
//
// Input fields: the index file's text, the journal's text, then a generated journal: a byte that
// gives the number of lines and a line in which every "#" becomes the line's number, so that a short
// input makes a long album (entries and names past their first chunk, tables grown). Bytes below
// 240 give up to 59 lines, the rest 80 to 1200: mutations mostly stay quick to run.
#include "FuzzSupport.h"
#include "library/AlbumIndex.h"
#include "platform/CodePage.h"

#include <unistd.h>

#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include <nlohmann/json.hpp>

using namespace orvane;
using namespace orvane::fuzz;

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

constexpr std::size_t kMaxGeneratedLines = 1200;
// Enough for names past their first chunk; more only slows the run.
constexpr std::size_t kMaxGeneratedBytes = 600 << 10;

// A scratch album folder for one input, removed with it: libFuzzer may end without exit handlers. In
// memory where there is a tmpfs: a rename over a file on disk may wait for its blocks to be written.
class ScratchFolder {
 public:
  ScratchFolder() {
    std::error_code error;
    const fs::path base = ::access("/dev/shm", W_OK) == 0 ? fs::path("/dev/shm") : fs::temp_directory_path(error);
    std::string pattern = (base / "orvane-album-index-fuzz-XXXXXX").string();
    ORVANE_FUZZ_CHECK(::mkdtemp(pattern.data()) != nullptr);
    path_ = pattern;
  }
  ~ScratchFolder() {
    std::error_code error;
    fs::remove_all(path_, error);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

std::string ReadWhole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteWhole(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  ORVANE_FUZZ_CHECK(out.good());
}

// What an index holds, kept the plain way.
struct Model {
  std::optional<IndexedAlbum> album;
  std::map<std::string, IndexedFile> files;

  void Name(const Json& named) {
    if (!named.is_object() || !named.value("id", Json()).is_string() || !named.value("title", Json()).is_string()) {
      return;
    }
    const std::string id = named["id"].get<std::string>();
    if (id.empty() || id.size() > 32 || id.find_first_not_of("0123456789") != std::string::npos) return;
    album = IndexedAlbum{id, codepage::Utf8ToGb18030(named["title"].get<std::string>())};
  }

  void Record(const std::string& name, const Json& entry) {
    if (!entry.is_object() || !AlbumIndex::IsTrackFileName(name)) return;
    const Json track = entry.value("track", Json());
    const Json size = entry.value("size", Json());
    const Json quality = entry.value("quality", Json());
    if (!track.is_string() || !size.is_number_unsigned() || (quality != "high" && quality != "normal")) return;
    files[name] = {codepage::Utf8ToGb18030(track.get<std::string>()),
                   quality == "high" ? AudioQuality::High : AudioQuality::Normal, size.get<std::uintmax_t>()};
  }

  // The index text parsed whole; false when it is not this program's index.
  bool ReadIndex(std::string_view text) {
    const Json document = Json::parse(text, nullptr, false);
    if (!document.is_object() || document.value("format", Json()) != "orvane-album-index" ||
        document.value("version", Json()) != 1 || !document.value("files", Json::object()).is_object()) {
      return false;
    }
    const Json entries = document.value("files", Json::object());
    for (const auto& [name, entry] : entries.items()) Record(name, entry);
    Name(document.value("album", Json()));
    return true;
  }

  // Each whole line of a journal parsed on its own.
  void ApplyJournal(std::string_view text) {
    for (std::size_t end; (end = text.find('\n')) != std::string_view::npos; text.remove_prefix(end + 1)) {
      const Json line = Json::parse(text.substr(0, end), nullptr, false);
      if (!line.is_object()) continue;
      const Json named = line.value("album", Json());
      if (named.is_object() && named.value("id", Json()).is_string() && named.value("title", Json()).is_string()) {
        Name(named);
        continue;
      }
      if (line.value("file", Json()).is_string()) Record(line["file"].get<std::string>(), line);
    }
  }
};

std::string Describe(const IndexedFile& file) {
  return file.trackId + (file.quality == AudioQuality::High ? " high " : " normal ") + std::to_string(file.size);
}

std::string Describe(const std::optional<IndexedAlbum>& album) {
  return album ? "album " + album->id + " " + album->title + "\n" : "";
}

std::string Describe(const Model& model) {
  std::string text = Describe(model.album);
  for (const auto& [name, file] : model.files) text += name + " " + Describe(file) + "\n";
  return text;
}

// What the index holds, after checking that its lookups agree with its walk.
std::string Describe(const AlbumIndex& index) {
  std::string text = Describe(index.Album());
  if (index.Album()) {
    const std::string& id = index.Album()->id;
    ORVANE_FUZZ_CHECK(!id.empty() && id.size() <= 32 && id.find_first_not_of("0123456789") == std::string::npos);
  }
  std::map<std::string, std::string> firstOfTrack;  // track id and extension -> first name in name order
  std::string previous;
  std::size_t count = 0;
  index.ForEachFile([&](std::string_view name, const IndexedFile& file) {
    ORVANE_FUZZ_CHECK(AlbumIndex::IsTrackFileName(name));
    ORVANE_FUZZ_CHECK(count == 0 || previous < name);
    previous = name;
    ++count;
    const IndexedFile* found = index.Find(name);
    ORVANE_FUZZ_CHECK(found != nullptr && Describe(*found) == Describe(file));
    firstOfTrack.try_emplace(file.trackId + std::string(name.substr(name.size() - 4)), name);
    text += std::string(name) + " " + Describe(file) + "\n";
  });
  ORVANE_FUZZ_CHECK(count == index.Size());
  for (const auto& [key, name] : firstOfTrack) {
    ORVANE_FUZZ_CHECK(index.FileOf(key.substr(0, key.size() - 4), key.substr(key.size() - 4)) == name);
  }
  ORVANE_FUZZ_CHECK(index.Find("\x01never.m4a") == nullptr);
  ORVANE_FUZZ_CHECK(index.FileOf("\x01never", ".m4a") == std::nullopt);
  return text;
}

// The journal's bytes used: up to the end of its last whole line.
void CheckUsed(std::string_view journal, std::size_t used) {
  ORVANE_FUZZ_CHECK(used <= journal.size());
  ORVANE_FUZZ_CHECK(used == 0 || journal[used - 1] == '\n');
  ORVANE_FUZZ_CHECK(journal.find('\n', used) == std::string_view::npos);
}

std::string Generated(std::string_view field) {
  if (field.empty()) return {};
  const auto count = static_cast<unsigned char>(field[0]);
  const std::size_t lines = std::min<std::size_t>(count < 240 ? count / 4 : (count - 239) * 80, kMaxGeneratedLines);
  field.remove_prefix(1);
  std::string journal;
  for (std::size_t n = 0; n < lines && journal.size() < kMaxGeneratedBytes; ++n) {
    for (const char c : field) {
      if (c == '#') {
        journal += std::to_string(n);
      } else {
        journal += c;
      }
    }
    journal += '\n';
  }
  return journal;
}

void Run(std::string_view input) {
  const std::vector<std::string_view> fields = Fields(input, 3);
  const std::string_view indexText = fields[0];
  const std::string_view journal = fields.size() > 1 ? fields[1] : std::string_view();
  const std::string generated = Generated(fields.size() > 2 ? fields[2] : std::string_view());
  const ScratchFolder scratch;
  const fs::path& folder = scratch.path();
  const fs::path indexPath = folder / AlbumIndex::kFileName;

  WriteWhole(indexPath, indexText);
  Model model;
  const bool readable = model.ReadIndex(indexText);
  IndexState state = IndexState::Missing;
  AlbumIndex index = AlbumIndex::Load(folder, &state);
  ORVANE_FUZZ_CHECK(state == (readable ? IndexState::Read : IndexState::Unreadable));
  const std::string loaded = Describe(index);
  ORVANE_FUZZ_CHECK(loaded == Describe(model));

  // The same bytes again, and the same journal on them, read the same.
  AlbumIndex again = AlbumIndex::Load(folder);
  ORVANE_FUZZ_CHECK(Describe(again) == loaded);
  const std::size_t used = index.ApplyJournal(journal);
  CheckUsed(journal, used);
  ORVANE_FUZZ_CHECK(again.ApplyJournal(journal) == used);
  const std::size_t generatedUsed = index.ApplyJournal(generated);
  ORVANE_FUZZ_CHECK(generatedUsed == generated.size());
  model.ApplyJournal(journal);
  model.ApplyJournal(generated);
  const std::string journalled = Describe(index);
  ORVANE_FUZZ_CHECK(journalled == Describe(model));
  again.ApplyJournal(generated);
  ORVANE_FUZZ_CHECK(Describe(again) == journalled);

  // Written, it reads back equal and writes the same bytes again.
  ORVANE_FUZZ_CHECK(index.Save(folder));
  const std::string written = ReadWhole(indexPath);
  state = IndexState::Missing;
  const AlbumIndex reread = AlbumIndex::Load(folder, &state);
  ORVANE_FUZZ_CHECK(state == IndexState::Read);
  ORVANE_FUZZ_CHECK(Describe(reread) == journalled);
  ORVANE_FUZZ_CHECK(reread.Save(folder));
  ORVANE_FUZZ_CHECK(ReadWhole(indexPath) == written);

  // Its journal lines, replayed on an empty index, give it again.
  std::string lines = index.Album() ? AlbumIndex::JournalLine(*index.Album()) : "";
  index.ForEachFile([&](std::string_view name, const IndexedFile& file) {
    lines += AlbumIndex::JournalLine(std::string(name), file);
  });
  AlbumIndex replayed;
  ORVANE_FUZZ_CHECK(replayed.ApplyJournal(lines) == lines.size());
  ORVANE_FUZZ_CHECK(Describe(replayed) == journalled);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    Run(AsText(data, size));
  } catch (const std::exception& error) {
    std::fprintf(stderr, "exception: %s\n", error.what());
    std::abort();
  }
  return 0;
}
