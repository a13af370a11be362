#pragma once
// Conversions at the edges of the program. The program's own text is
// GB18030 (ICU's "gb18030"), which writes every Unicode character and keeps the bytes of every
// character code page 936 writes; as in code page 936, 0x80 alone is the euro sign and 0xFF alone
// U+F8F5. "?" stands only for what is no character at all (an unpaired surrogate, invalid UTF-8).
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace orvane::codepage {

std::u16string Gb18030ToUtf16(std::string_view gbk);
std::string Utf16ToGb18030(std::u16string_view utf16);
// Invalid UTF-8 becomes U+FFFD.
std::u16string Utf8ToUtf16(std::string_view utf8);
std::string Utf16ToUtf8(std::u16string_view utf16);
std::string Gb18030ToUtf8(std::string_view gbk);
// Invalid UTF-8 becomes "?".
std::string Utf8ToGb18030(std::string_view utf8);

// The first offset at or after `from` holding a byte above 0x7F, or text.size().
std::size_t AsciiEnd(std::string_view text, std::size_t from);

// The text as code page 936 alone wrote it (best-fit mappings, "?" for what it lacks): how the
// program held text before it wrote every character, for finding what it named then.
std::string CodePage936Text(std::string_view gbk);

// Bytes of the character that starts at `pos` (pos < text.size()): four for a four-byte sequence
// (a byte 0x81-0xFE, a digit, a byte 0x81-0xFE, a digit), two for any other byte 0x81-0xFE with a
// byte after it, else one (0x80 and 0xFF stand alone, as code page 936 reads them).
inline std::size_t CharacterLength(std::string_view text, std::size_t pos) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const auto lead = [](unsigned char c) { return c >= 0x81 && c <= 0xFE; };
  const auto digit = [](unsigned char c) { return c >= '0' && c <= '9'; };
  if (!lead(byte(pos)) || pos + 1 >= text.size()) return 1;
  if (pos + 3 < text.size() && lead(byte(pos)) && digit(byte(pos + 1)) && lead(byte(pos + 2)) && digit(byte(pos + 3))) {
    return 4;
  }
  return 2;
}

// Writes the code point as UTF-8 at `out` (room for four bytes) and returns the end, with no check:
// a surrogate gets the three bytes its bits make and a value past U+10FFFF four (neither is valid
// UTF-8), so callers pass Unicode scalar values.
inline char* WriteUtf8(char* out, char32_t c) {
  if (c < 0x80) {
    *out++ = static_cast<char>(c);
  } else if (c < 0x800) {
    *out++ = static_cast<char>(0xC0 | (c >> 6));
    *out++ = static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    *out++ = static_cast<char>(0xE0 | (c >> 12));
    *out++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    *out++ = static_cast<char>(0x80 | (c & 0x3F));
  } else {
    *out++ = static_cast<char>(0xF0 | (c >> 18));
    *out++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    *out++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    *out++ = static_cast<char>(0x80 | (c & 0x3F));
  }
  return out;
}

inline void AppendUtf8(std::string& out, char32_t c) {
  char bytes[4];
  out.append(bytes, static_cast<std::size_t>(WriteUtf8(bytes, c) - bytes));
}

// The UTF-16 unit that four hex digits at `at` write, as in a JSON "\uXXXX" escape; -1 when
// there are not four.
inline long ReadHexUnit(std::string_view text, std::size_t at) {
  if (at + 4 > text.size()) return -1;
  long value = 0;
  for (std::size_t i = at; i < at + 4; ++i) {
    const char c = text[i];
    const int digit = c >= '0' && c <= '9'   ? c - '0'
                      : c >= 'a' && c <= 'f' ? c - 'a' + 10
                      : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                             : -1;
    if (digit < 0) return -1;
    value = value * 16 + digit;
  }
  return value;
}

// Bytes in the named charset (as a page declares it) converted to the program's text. "gbk",
// "gb2312", "cp936" and "x-gbk" in any letter case read as code page 936; "iso-8859-1", "latin1", "us-ascii" and the
// other labels browsers take for windows-1252 read as windows-1252. nullopt when ICU does not know
// the name or the conversion fails.
std::optional<std::string> CharsetToGb18030(std::string_view bytes, std::string_view charset);

}  // namespace orvane::codepage
