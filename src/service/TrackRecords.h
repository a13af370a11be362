#pragma once
// The service's track records: one JSON object per track on the main host.
#include <cstddef>
#include <string>
#include <string_view>

#include "service/ServiceHosts.h"

namespace orvane {

// A record holds a few hundred bytes; a larger answer is refused as too large.
inline constexpr std::size_t kMaxTrackRecordBytes = std::size_t{1} << 20;
// Texts taken from a record are cut to this many bytes: longer than any file name can hold, and
// short enough that an album of long titles stays small.
inline constexpr std::size_t kMaxRecordTextBytes = 1024;

std::string TrackRecordUrl(const ServiceConfig& service, const std::string& trackId);

// Members of a track record, all read as text.
namespace record {
inline constexpr std::string_view kHighQualityAudio = "play_path_64";  // empty or missing: paid content
inline constexpr std::string_view kNormalQualityAudio = "play_path_32";
inline constexpr std::string_view kTitle = "title";
inline constexpr std::string_view kAlbumTitle = "album_title";

constexpr std::string_view AudioField(bool highQuality) { return highQuality ? kHighQualityAudio : kNormalQualityAudio; }
}  // namespace record

}  // namespace orvane
