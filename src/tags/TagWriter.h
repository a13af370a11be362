#pragma once
// Title, album, track number and cover written into a saved audio file, for music players.
#include <filesystem>
#include <string>
#include <string_view>

namespace orvane {

struct TrackTags {
  std::string title;       // GB18030
  std::string albumTitle;  // GB18030
  int trackNumber = 0;     // from 1; 0 leaves the track number as it is
  int trackCount = 0;      // 0: the number alone
  std::string cover;       // image bytes; only JPEG and PNG are written, anything else is left out
};

enum class AudioContainer { Mp4, Mp3, Other };

// The container that the first bytes of a file show: "ftyp" at offset 4 for MP4, "ID3" or an MPEG
// audio frame header for MP3. The name of the file never counts.
AudioContainer SniffContainer(std::string_view firstBytes);

enum class TagResult {
  Tagged,    // the tags are in the file
  NotAudio,  // neither MP4 nor MP3 (WAV, unknown bytes): left as it was, which is no failure
  Failed,    // TagLib could not tag it, or a write failed: left as it was
};

// Tags `file` in place: MP4 atoms, or ID3v2.4 for MP3 (other tag kinds removed). The tagged file is
// built in a copy beside it and renamed over it only once complete, so `file` is never left half
// written. Meant for a download's temporary file before it is published.
TagResult WriteTags(const std::filesystem::path& file, const TrackTags& tags);

}  // namespace orvane
