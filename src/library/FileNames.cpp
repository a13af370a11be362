#include "library/FileNames.h"

#include "library/AlbumIndex.h"
#include "platform/CodePage.h"
#include "text/TextHelpers.h"

namespace orvane {
namespace {

// Linux allows 255 bytes per name; names are stored as UTF-8.
constexpr std::size_t kMaxNameBytes = 255;

// One path component in UTF-8 on one line: no separator and no control character can come through,
// whatever the text held (0x80 and 0xFF are single-byte characters, so cleaning the program's text
// alone is not enough); a tab or a line break becomes a blank.
std::string SafeComponent(const std::string& gbk) {
  std::string out;
  for (const char c : codepage::Gb18030ToUtf8(gbk)) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\t' || c == '\n' || c == '\r') {
      out.push_back(' ');
    } else if (c != '/' && byte >= 0x20 && byte != 0x7F) {
      out.push_back(c);
    }
  }
  return out;
}

// The longest prefix of a UTF-8 text that fits in `bytes` without cutting a character.
std::string FitUtf8(const std::string& utf8, std::size_t bytes) {
  if (utf8.size() <= bytes) return utf8;
  std::size_t end = bytes;
  while (end > 0 && (static_cast<unsigned char>(utf8[end]) & 0xC0) == 0x80) --end;
  return utf8.substr(0, end);
}

// Without leading dots and blanks and trailing blanks: a name that is never hidden, "." or "..".
std::string Tidy(const std::string& name) {
  const std::size_t first = name.find_first_not_of(". ");
  if (first == std::string::npos) return {};
  return name.substr(first, name.find_last_not_of(' ') + 1 - first);
}

}  // namespace

std::string& CleanFileName(std::string& text) {
  text = ReplaceMany(text, {.matchCase = true}, {"\\", ""}, {"/", ""}, {":", ""}, {"*", ""}, {"?", ""});
  text = ReplaceMany(text, {.matchCase = true}, {"|", ""}, {"<", ""}, {">", ""}, {"\"", ""}, {"", ""});
  return text;
}

std::filesystem::path AlbumFolder(const std::filesystem::path& root, std::string albumTitle, std::string albumId) {
  std::string name = Tidy(FitUtf8(SafeComponent(CleanFileName(albumTitle)), kMaxNameBytes));
  if (name.empty()) {
    const std::string id = Tidy(SafeComponent(CleanFileName(albumId)));
    name = FitUtf8(id.empty() ? "未命名专辑" : "未命名专辑 " + id, kMaxNameBytes);
  }
  return root / name;
}

std::filesystem::path FindAlbumFolder(const std::filesystem::path& root, const std::string& albumTitle,
                                      const std::string& albumId) {
  const std::filesystem::path folder = AlbumFolder(root, albumTitle, albumId);
  const std::filesystem::path before = AlbumFolder(root, codepage::CodePage936Text(albumTitle), albumId);
  std::error_code error;
  if (before == folder || std::filesystem::exists(std::filesystem::symlink_status(folder, error)) ||
      !std::filesystem::is_directory(std::filesystem::symlink_status(before, error))) {
    return folder;
  }
  const AlbumIndex index = AlbumIndex::Load(before);
  return !index.Album() || index.Album()->id == albumId ? before : folder;
}

std::filesystem::path TrackFileNamer::Name(std::string title, const std::string& trackId, const std::string& extension,
                                           const NameTaken& taken) {
  std::string base = Tidy(SafeComponent(CleanFileName(title)));
  if (base.empty()) {
    std::string id = trackId;
    base = Tidy(SafeComponent(CleanFileName(id)));
  }
  if (base.empty()) base = "未命名";
  for (int copy = 1;; ++copy) {
    const std::string suffix = copy == 1 ? extension : " (" + std::to_string(copy) + ")" + extension;
    std::string name = FitUtf8(base, kMaxNameBytes - suffix.size()) + suffix;
    if (given_.count(name) == 0 && !(taken && taken(name))) {
      given_.insert(name);
      return name;
    }
  }
}

}  // namespace orvane
