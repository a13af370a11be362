#pragma once
// Text for a terminal's columns: widths of UTF-8 text, and sizes, speeds and times in few characters.
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace orvane::cli {

// Columns the UTF-8 text takes: East Asian wide and full-width characters two, others one.
std::size_t DisplayWidth(std::string_view utf8);

// The text cut (at a character boundary) to at most `columns` columns.
std::string FitToWidth(std::string_view utf8, std::size_t columns);

// "812 B", "4.00 KB", "12.5 MB", "340 MB" (powers of 1024).
std::string FormatBytes(std::uint64_t bytes);

// "0:42", "12:05", "1:02:03".
std::string FormatDuration(std::chrono::seconds duration);

}  // namespace orvane::cli
