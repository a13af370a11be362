/*
 * Folds ASCII letters byte by byte, leaving every other byte, multibyte text included, as it is.
 */
#include "http/AsciiCase.h"

#include <algorithm>

namespace orvane::http {

std::string AsciiLowered(std::string_view text) {
  std::string lowered(text);
  for (char& c : lowered) c = AsciiLower(c);
  return lowered;
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return AsciiLower(x) == AsciiLower(y); });
}

bool StartsWithIgnoringCase(std::string_view text, std::string_view prefix) {
  // The size check comes first, so substr always takes the full prefix length, and a shorter text
  // is false.
  return text.size() >= prefix.size() && EqualsIgnoringCase(text.substr(0, prefix.size()), prefix);
}

}  // namespace orvane::http
