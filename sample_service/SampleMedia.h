#pragma once
// Cover images and audio bytes made on request, so that no test holds large copies.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace orvane::sample::media {

// A 140 x 140 RGB PNG whose colours follow the seed text.
std::string CoverPng(std::string_view seed);

// A black RGB PNG of any size, a few bytes per thousand pixels: rows of zeros compress to almost
// nothing, however large the picture they decode to.
std::string BlackPng(std::uint32_t width, std::uint32_t height);

// The same as a run-length coded 8-bit BMP: a format that cannot be decoded to a smaller size.
std::string BlackBmp(std::uint32_t width, std::uint32_t height);

// An 8-bit mono 8 kHz WAV of `size` bytes (the header cut short when size < 44), seeded by `seed`.
void FillWav(std::string_view seed, std::size_t size, std::size_t offset, char* out, std::size_t n);

// An MP4 (M4A) file of about 700 bytes: one mono 44.1 kHz AAC-LC track of 16 silent frames, no tags;
// the seed sets its creation time, so that two seeds give two files.
std::string Mp4Sample(std::string_view seed);

// An MP3 file of 8 silent MPEG-1 Layer III frames (32 kbit/s, 32 kHz, mono; 1152 bytes), no tags;
// the seed fills the frames' ancillary bytes.
std::string Mp3Sample(std::string_view seed);

std::uint64_t Fnv1a(std::string_view text);

}  // namespace orvane::sample::media
