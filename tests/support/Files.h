#pragma once
// Reading back what a test made on disk.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace orvane::testing {

// The whole file's bytes; empty when it cannot be read.
inline std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

}  // namespace orvane::testing
