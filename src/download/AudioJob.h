#pragma once
// One track's audio, from its partial file's claim to its file in place: the audio job claims the
// track's partial file (or takes the one claimed ahead), asks the album folder once more what it
// holds (another run may have saved the track meanwhile, or the index may have lost a file of the
// track's name), fetches the rest of the audio into the file, tags it when asked, and ends with one
// result. A complete partial file is put in place by PlaceAudio, which the run calls when it suits it
// (while its next request waits on the network).
#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>

#include "http/HttpClient.h"
#include "http/Reason.h"
#include "http/Retry.h"
#include "http/TimeBounds.h"
#include "library/AlbumLibrary.h"
#include "platform/BandwidthLimit.h"
#include "service/AudioFormat.h"
#include "tags/TagWriter.h"

namespace orvane {

// How every track of a run is fetched.
struct AudioSettings {
  AudioQuality quality = AudioQuality::High;
  FileExtension extension = FileExtension::M4a;
  const http::RetryPolicy* retry = nullptr;
  http::TimeBounds bounds = {};         // a track takes as long as it takes, only not at a trickle
  BandwidthLimit* bandwidth = nullptr;  // one budget for every transfer of the run; nullptr: none
};

struct AudioTrack {
  AlbumLibrary& library;  // its album folder
  const std::string& id;
  const std::string& address;  // of its audio in the quality asked for
  std::string name;            // the file name it was given
  TrackClaim claimedAhead;     // its partial file, when claimed while its record was awaited
  // Writes the tags into the complete file; unset: the file keeps the service's bytes exactly.
  std::function<TagResult(const std::filesystem::path& file)> tag;
};

struct AudioResult {
  enum class End {
    Complete,       // the whole audio is in `claim`'s file, which waits for PlaceAudio
    Saved,          // the file is in place (tagged when asked, or it is no MP4 or MP3)
    SavedUntagged,  // the file is in place, but the tags asked for could not be written
    Present,        // the folder holds the track already, or took its file of the audio's length
    KeptHigher,     // the folder holds it in high quality where normal was asked for
    Busy,           // another run is fetching it
    Failed,         // its audio could not be had
    WriteFailed,    // its file could not be written or put in place
    NoSpace,        // a write found no room
    Cancelled,      // a stop aborted it
  };
  End end = End::Failed;
  std::string name;       // the file's name in the folder (the folder may have given it another)
  http::Reason reason;    // Failed, WriteFailed: why
  TrackClaim claim;       // Complete: the file to put in place
  bool untagged = false;  // Complete: the tags asked for could not be written
};

// `progress` gets the bytes in the file and its whole size when known, after each piece.
AudioResult FetchAudio(const AudioSettings& settings, AudioTrack track, http::Session& session,
                       const std::stop_token& stop,
                       const std::function<void(std::uint64_t received, std::optional<std::uint64_t> total)>& progress);

// Puts a Complete result's file in place under its name and ends its claim: Saved (or
// SavedUntagged), KeptHigher, or WriteFailed.
void PlaceAudio(AudioResult& result);

}  // namespace orvane
