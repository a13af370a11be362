#pragma once
// ASCII letter case for the protocol's own words (schemes, hosts, header names, media types): only
// A-Z and a-z fold, every other byte stays as it is.
#include <string>
#include <string_view>

namespace orvane::http {

constexpr char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string AsciiLowered(std::string_view text);

bool EqualsIgnoringCase(std::string_view a, std::string_view b);

bool StartsWithIgnoringCase(std::string_view text, std::string_view prefix);

}  // namespace orvane::http
