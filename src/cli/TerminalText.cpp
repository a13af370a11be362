/*
 * Measures and trims UTF-8 text by terminal columns, and formats byte counts and durations in a
 * few characters. Text is decoded one code point at a time; code points in a fixed set of ranges
 * count two columns, all others one. A malformed byte advances one byte and counts one column, so
 * measuring always reaches the end.
 */
#include "cli/TerminalText.h"

#include <cstdio>

namespace orvane::cli {
namespace {

// The code point that starts at text[i], and its length in bytes; a broken sequence counts as one
// byte of one column.
char32_t NextCodePoint(std::string_view text, std::size_t i, std::size_t& length) {
  const auto byte = static_cast<unsigned char>(text[i]);
  // The lead byte's high bits give the length: 0xE4 has 1110 on top, so 3. A stray continuation
  // byte or an invalid lead gives 1.
  length = byte < 0x80 ? 1 : byte >> 5 == 0x6 ? 2 : byte >> 4 == 0xE ? 3 : byte >> 3 == 0x1E ? 4 : 1;
  // A sequence cut off by the end of the text counts as its lead byte alone.
  if (i + length > text.size()) length = 1;
  if (length == 1) return byte;
  // The mask keeps the lead byte's payload bits: 0x1F for two bytes, 0x0F for three, 0x07 for
  // four.
  char32_t code = byte & (0x7F >> length);
  for (std::size_t k = 1; k < length; ++k) code = (code << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
  return code;
}

bool IsWide(char32_t c) {
  return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0x303E) || (c >= 0x3041 && c <= 0x33FF) ||
         (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xA000 && c <= 0xA4CF) ||
         (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) ||
         (c >= 0xFF00 && c <= 0xFF60) || (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x1F300 && c <= 0x1F64F) ||
         (c >= 0x1F900 && c <= 0x1F9FF) || (c >= 0x20000 && c <= 0x3FFFD);
}

}  // namespace

std::size_t DisplayWidth(std::string_view utf8) {
  std::size_t width = 0;
  for (std::size_t i = 0, length = 0; i < utf8.size(); i += length)
    width += IsWide(NextCodePoint(utf8, i, length)) ? 2 : 1;
  return width;
}

std::string FitToWidth(std::string_view utf8, std::size_t columns) {
  std::size_t width = 0;
  std::size_t i = 0;
  for (std::size_t length = 0; i < utf8.size(); i += length) {
    const std::size_t next = IsWide(NextCodePoint(utf8, i, length)) ? 2 : 1;
    // A two-column character with one column left is dropped whole. With 5 columns, "ab" followed
    // by two wide characters stops at width 4.
    if (width + next > columns) break;
    width += next;
  }
  // The cut falls at the start of a code point, so no partial sequence is returned.
  return std::string(utf8.substr(0, i));
}

std::string FormatBytes(std::uint64_t bytes) {
  if (bytes < 1024) return std::to_string(bytes) + " B";
  const char* units[] = {"KB", "MB", "GB", "TB"};
  double value = static_cast<double>(bytes) / 1024;
  std::size_t unit = 0;
  // TB is the last unit; larger values stay in TB.
  while (value >= 1024 && unit + 1 < std::size(units)) {
    value /= 1024;
    ++unit;
  }
  char text[32];
  // Precision drops as the value grows, keeping about three digits: 1536 bytes is 1.5 KB, shown
  // "1.50 KB".
  std::snprintf(text, sizeof text, value < 10 ? "%.2f %s" : value < 100 ? "%.1f %s" : "%.0f %s", value, units[unit]);
  return text;
}

std::string FormatDuration(std::chrono::seconds duration) {
  // Negative durations show as "0:00".
  const long long total = duration.count() < 0 ? 0 : duration.count();
  char text[32];
  if (total >= 3600) {
    // 3723 seconds is 1 hour, 2 minutes and 3 seconds: "1:02:03".
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", total / 3600, total / 60 % 60, total % 60);
  } else {
    std::snprintf(text, sizeof text, "%lld:%02lld", total / 60, total % 60);
  }
  return text;
}

}  // namespace orvane::cli
