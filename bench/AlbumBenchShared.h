#pragma once
// What album_bench and album_bench_client agree on.
#include <string>

namespace bench {

inline constexpr const char* kAlbumId = "9";
inline constexpr const char* kKeyword = "bench";

inline std::string TrackId(int n) { return std::string(kAlbumId) + std::to_string(100000 + n); }

}  // namespace bench
