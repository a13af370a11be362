// DecodeResponseText against a plain scan for the charset a page declares: the same charset is
// found in the first 1024 bytes, pages in GB18030 stay as they are, others are converted, and the text
// never holds a zero byte.
//
// Input: the body bytes of a response.
#include "FuzzSupport.h"
#include "platform/CodePage.h"
#include "web/ResponseDecoding.h"

using namespace orvane;
using namespace orvane::fuzz;

namespace {

char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// `word` (ASCII, lower case) at a character boundary `pos`, any letter case.
bool WordAt(std::string_view text, std::size_t pos, std::string_view word) {
  if (pos + word.size() > text.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i) {
    if (AsciiLower(text[pos + i]) != word[i]) return false;
  }
  return true;
}

bool IsWordCharacter(std::string_view text, std::size_t pos) {
  const char c = text[pos];
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

std::string NameAt(std::string_view text, std::size_t pos) {
  std::size_t end = pos;
  while (end < text.size() && (IsWordCharacter(text, end) || text[end] == '-')) ++end;
  return std::string(text.substr(pos, end - pos));
}

// The charset of the first "<meta" tag that names one on its line: "<meta", at least one
// character, "charset=", at most one character that is no letter, digit or "_", then the name.
std::optional<std::string> DeclaredCharset(std::string_view text) {
  for (std::size_t tag = 0; tag < text.size(); tag += CharacterWidth(text, tag)) {
    if (!WordAt(text, tag, "<meta")) continue;
    std::size_t pos = tag + 5;
    while (pos < text.size() && !(text[pos] == '\r' || text[pos] == '\n')) {
      pos += CharacterWidth(text, pos);
      if (!WordAt(text, pos, "charset=")) continue;
      const std::size_t value = pos + 8;
      if (value < text.size() && !IsWordCharacter(text, value)) {
        std::string name = NameAt(text, value + CharacterWidth(text, value));
        if (!name.empty()) return name;
      }
      std::string name = NameAt(text, value);
      if (!name.empty()) return name;
    }
  }
  return std::nullopt;
}

std::string UpToZero(std::string_view text) { return std::string(text.substr(0, text.find('\0'))); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes = AsText(data, size);
  const std::string bodyText = UpToZero(bytes);
  const std::string text = DecodeResponseText(bodyText, bytes);
  ORVANE_FUZZ_CHECK(text.find('\0') == std::string::npos);

  std::string expected = bodyText;
  const std::optional<std::string> charset = DeclaredCharset(std::string_view(bodyText).substr(0, 1024));
  if (charset && *charset != "gbk" && *charset != "gb2312") {
    if (const std::optional<std::string> converted = codepage::CharsetToGb18030(bytes, *charset)) {
      expected = UpToZero(*converted);
    }
  }
  ORVANE_FUZZ_CHECK(text == expected);
  ORVANE_FUZZ_CHECK(DecodeResponseText(std::string(bytes)) == text);
  return 0;
}
