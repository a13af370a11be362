#pragma once
// Albums for the sample service whose tracks are numbered: "Track n", id `id` followed by 100 + n,
// 3000 + n bytes of audio, so every track's name, id and bytes differ.
#include <string>

#include "SampleService.h"

namespace orvane::testing {

inline sample::Album NumberedAlbum(const std::string& id, int tracks, const std::string& title) {
  sample::Album album;
  album.id = id;
  album.title = title;
  for (int i = 1; i <= tracks; ++i) {
    sample::Track track;
    track.id = id + std::to_string(100 + i);
    track.title = "Track " + std::to_string(i);
    track.audioSize = 3000 + static_cast<std::size_t>(i);
    album.tracks.push_back(track);
  }
  return album;
}

}  // namespace orvane::testing
