#pragma once
// Albums and tracks for the sample service.
#include <cstddef>
#include <optional>
#include <string>
#include <utility>

#include "SampleService.h"

namespace orvane::testing {

// A track of the service's usual sizes and qualities, or without a quality (a paid track).
inline sample::Track MakeTrack(std::string id, std::string title, std::optional<std::string> albumTitle = {},
                               bool high = true, bool normal = true, std::size_t audioSize = 4096) {
  sample::Track track;
  track.id = std::move(id);
  track.title = std::move(title);
  track.albumTitle = std::move(albumTitle);
  track.hasHighQuality = high;
  track.hasNormalQuality = normal;
  track.audioSize = audioSize;
  return track;
}

// How NumberedAlbum titles and sizes track n: `title` + n, `size` + n bytes of audio.
struct Numbering {
  std::string title = "Track ";
  std::size_t size = 3000;
};

// An album whose tracks are numbered: "Track n", id `id` followed by 100 + n, 3000 + n bytes of
// audio, so every track's name, id and bytes differ.
inline sample::Album NumberedAlbum(const std::string& id, int tracks, const std::string& title,
                                   const Numbering& numbering = {}) {
  sample::Album album;
  album.id = id;
  album.title = title;
  for (int i = 1; i <= tracks; ++i) {
    sample::Track track;
    track.id = id + std::to_string(100 + i);
    track.title = numbering.title + std::to_string(i);
    track.audioSize = numbering.size + static_cast<std::size_t>(i);
    album.tracks.push_back(track);
  }
  return album;
}

}  // namespace orvane::testing
