#pragma once
// The service's track records: one JSON object per track on the main host.
#include <string>
#include <string_view>

#include "service/ServiceHosts.h"

namespace orvane {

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
