#pragma once
// Shared by the fuzz targets: one input cut into fields, and checks that end the run with the input
// kept as a crash.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Stops the run when an invariant fails; libFuzzer then writes the input to a crash file.
#define ORVANE_FUZZ_CHECK(condition)                                                         \
  do {                                                                                       \
    if (!(condition)) {                                                                      \
      std::fprintf(stderr, "%s:%d: invariant failed: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                          \
    }                                                                                        \
  } while (false)

namespace orvane::fuzz {

// Fields are separated by this line, so that seeds stay readable text.
inline constexpr std::string_view kFieldSeparator = "\n--\n";

// The input cut at every separator, at most `maximum` fields (the last one keeps the rest).
inline std::vector<std::string_view> Fields(std::string_view input, std::size_t maximum) {
  std::vector<std::string_view> fields;
  while (fields.size() + 1 < maximum) {
    const std::size_t at = input.find(kFieldSeparator);
    if (at == std::string_view::npos) break;
    fields.push_back(input.substr(0, at));
    input.remove_prefix(at + kFieldSeparator.size());
  }
  fields.push_back(input);
  return fields;
}

inline std::string_view AsText(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// The first byte of a field as option bits (0 for an empty field), removed from the field.
inline unsigned TakeFlags(std::string_view& field) {
  if (field.empty()) return 0;
  const auto flags = static_cast<unsigned char>(field.front());
  field.remove_prefix(1);
  return flags;
}

// Width of the character at `pos` under the project's rule: a byte 0x81-0xFE, a digit, a byte
// 0x81-0xFE and a digit are one character; otherwise a byte 0x81-0xFE and the byte after it are (a
// lone lead byte at the end, 0x80 and 0xFF stand alone).
inline std::size_t CharacterWidth(std::string_view text, std::size_t pos) {
  const auto at = [&](std::size_t i) { return i < text.size() ? static_cast<unsigned char>(text[i]) : 0u; };
  const auto lead = [](unsigned c) { return c >= 0x81 && c <= 0xFE; };
  const auto digit = [](unsigned c) { return c >= '0' && c <= '9'; };
  if (lead(at(pos)) && digit(at(pos + 1)) && lead(at(pos + 2)) && digit(at(pos + 3))) return 4;
  return lead(at(pos)) && pos + 1 < text.size() ? 2 : 1;
}

// Character boundaries of a GB18030 text, counted from its start; the end is one.
inline std::vector<bool> Boundaries(std::string_view text) {
  std::vector<bool> boundary(text.size() + 1, false);
  std::size_t pos = 0;
  while (pos < text.size()) {
    boundary[pos] = true;
    pos += CharacterWidth(text, pos);
  }
  boundary[text.size()] = true;
  return boundary;
}

}  // namespace orvane::fuzz
