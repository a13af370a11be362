#pragma once
// The service's track records: one JSON object per track on the main host.
#include <cstddef>
#include <stop_token>
#include <string>
#include <string_view>

#include "http/HttpClient.h"
#include "http/Reason.h"
#include "http/Retry.h"
#include "service/AudioFormat.h"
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

constexpr std::string_view AudioField(bool highQuality) {
  return highQuality ? kHighQualityAudio : kNormalQualityAudio;
}
}  // namespace record

// What a run needs of a track's record: its audio address, title and album title.
struct TrackRecord {
  bool read = false;            // the record came and was read; false: it could not be had
  std::string audio = {};       // the address of the quality asked for; empty: paid content
  bool normalAudio = false;     // the record has a normal-quality address (what a paid track may still offer)
  std::string title = {};       // GB18030
  std::string albumTitle = {};  // GB18030
  http::Reason reason = {};     // not read: why
};

// The record in an answer with `status` and UTF-8 `text`: only a record that was read and lacks the
// address is paid content; an answer that is no record is a failure.
TrackRecord ReadTrackRecord(int status, std::string_view text, AudioQuality quality);

// Asks for the record, again after a transient failure as `retry` says. A stop gives a record not read.
TrackRecord FetchTrackRecord(http::Session& session, const ServiceConfig& service, const std::string& trackId,
                             AudioQuality quality, const http::RetryPolicy& retry, const std::stop_token& stop);

}  // namespace orvane
