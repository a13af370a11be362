// File and folder names made from texts the network sent: every name is one path component, never
// empty, "." or "..", at most 255 bytes of valid UTF-8 without control characters; track names keep
// their extension and never repeat within one download.
//
// Input: an options byte (bit 0: ".mp3" instead of ".m4a"), then album title, and pairs of track
// title and track id, fields apart.
#include "FuzzSupport.h"
#include "library/FileNames.h"

#include <set>

using namespace orvane;
using namespace orvane::fuzz;

namespace {

const char* const kForbidden = "\\/:*?|<>\"";

bool ValidUtf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = 0;
    char32_t c = 0;
    if (lead < 0x80) {
      length = 1;
      c = lead;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
      c = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      c = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      c = lead & 0x07;
    } else {
      return false;
    }
    if (i + length > text.size()) return false;
    for (std::size_t k = 1; k < length; ++k) {
      const auto byte = static_cast<unsigned char>(text[i + k]);
      if ((byte & 0xC0) != 0x80) return false;
      c = (c << 6) | (byte & 0x3F);
    }
    const bool overlong = (length == 3 && c < 0x800) || (length == 4 && c < 0x10000);
    if (overlong || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) return false;
    i += length;
  }
  return true;
}

void CheckComponent(const std::filesystem::path& path, const std::filesystem::path& root) {
  ORVANE_FUZZ_CHECK(path.parent_path() == root);
  const std::string name = path.filename().string();
  ORVANE_FUZZ_CHECK(root / name == path);
  ORVANE_FUZZ_CHECK(!name.empty() && name != "." && name != "..");
  ORVANE_FUZZ_CHECK(name.size() <= 255);
  ORVANE_FUZZ_CHECK(ValidUtf8(name));
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    ORVANE_FUZZ_CHECK(c != '/' && byte >= 0x20 && byte != 0x7F);
  }
}

// The text without the forbidden single-byte characters, read by GB18030 characters.
std::string ReferenceClean(std::string_view text) {
  std::string out;
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t width = CharacterWidth(text, pos);
    if (width > 1 || std::string_view(kForbidden).find(text[pos]) == std::string_view::npos) {
      out.append(text.substr(pos, width));
    }
    pos += width;
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string_view> fields = Fields(AsText(data, size), 17);
  const unsigned flags = TakeFlags(fields[0]);
  const std::filesystem::path root = "/srv/music";

  for (const std::string_view field : fields) {
    std::string text(field);
    std::string& cleaned = CleanFileName(text);
    ORVANE_FUZZ_CHECK(&cleaned == &text);
    ORVANE_FUZZ_CHECK(cleaned == ReferenceClean(field));
  }

  const std::filesystem::path folder = AlbumFolder(root, std::string(fields[0]));
  CheckComponent(folder, root);
  const std::string folderName = folder.filename().string();
  ORVANE_FUZZ_CHECK(folderName.find_first_not_of(". ") != std::string::npos);

  const std::string extension = (flags & 1) != 0 ? ".mp3" : ".m4a";
  TrackFileNamer namer;
  std::set<std::string> given;
  // Each track twice, as an album that lists a title twice.
  for (int round = 0; round < 2; ++round) {
    for (std::size_t i = 1; i < fields.size(); i += 2) {
      const std::string trackId = i + 1 < fields.size() ? std::string(fields[i + 1]) : std::string();
      const std::filesystem::path name = namer.Name(std::string(fields[i]), trackId, extension);
      ORVANE_FUZZ_CHECK(!name.has_parent_path());
      CheckComponent(root / name, root);
      ORVANE_FUZZ_CHECK(name.string().ends_with(extension) && name.string().size() > extension.size());
      ORVANE_FUZZ_CHECK(given.insert(name.string()).second);
    }
  }
  return 0;
}
