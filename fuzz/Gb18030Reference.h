#pragma once
// Plain reference versions of the GB18030 text searches: one character at a time, no shortcuts, so a
// fuzz target can hold the fast searches to the same answers.
#include "FuzzSupport.h"

#include <string>
#include <string_view>

namespace orvane::fuzz {

inline char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// `marker` equals the bytes at text[pos], read by the marker's characters: a multi-byte character
// compares exactly, a single-byte one with A-Z folded when ignoreCase.
inline bool MarkerAt(std::string_view text, std::size_t pos, std::string_view marker, bool ignoreCase) {
  if (pos + marker.size() > text.size()) return false;
  for (std::size_t i = 0; i < marker.size();) {
    const std::size_t width = CharacterWidth(marker, i);
    if (width > 1 || !ignoreCase) {
      if (marker.substr(i, width) != text.substr(pos + i, width)) return false;
    } else if (AsciiLower(marker[i]) != AsciiLower(text[pos + i])) {
      return false;
    }
    i += width;
  }
  return true;
}

// The first occurrence of `marker` at a character boundary at or after `from`, counting characters
// from `from`; npos when none. An empty marker is never found.
inline std::size_t ReferenceFind(std::string_view text, std::string_view marker, std::size_t from, bool ignoreCase) {
  if (marker.empty()) return std::string_view::npos;
  for (std::size_t pos = from; pos + marker.size() <= text.size(); pos += CharacterWidth(text, pos)) {
    if (MarkerAt(text, pos, marker, ignoreCase)) return pos;
  }
  return std::string_view::npos;
}

// Every occurrence of `find` replaced, searching by characters, exact letter case.
inline std::string ReferenceReplaceAll(std::string_view text, std::string_view find, std::string_view replace) {
  std::string out;
  std::size_t pos = 0;
  while (true) {
    const std::size_t hit = ReferenceFind(text, find, pos, false);
    if (hit == std::string_view::npos) break;
    out.append(text.substr(pos, hit - pos)).append(replace);
    pos = hit + find.size();
  }
  out.append(text.substr(pos < text.size() ? pos : text.size()));
  return out;
}

}  // namespace orvane::fuzz
