#include "download/AudioJob.h"

#include <system_error>
#include <utility>

#include "http/HttpFetch.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using End = AudioResult::End;

End EndOfSave(SaveResult saved) {
  switch (saved) {
    case SaveResult::Saved: return End::Saved;
    case SaveResult::WriteFailed: return End::WriteFailed;
    case SaveResult::NoSpace: return End::NoSpace;
    case SaveResult::Cancelled: return End::Cancelled;
    case SaveResult::FetchFailed:
    case SaveResult::Declined: return End::Failed;
  }
  return End::Failed;
}

}  // namespace

AudioResult FetchAudio(const AudioSettings& settings, AudioTrack track, http::Session& session,
                       const std::stop_token& stop,
                       const std::function<void(std::uint64_t, std::optional<std::uint64_t>)>& progress) {
  AlbumLibrary& library = track.library;
  AudioResult result;
  TrackClaim claim = track.claimedAhead.Library() == &library ? std::move(track.claimedAhead)
                                                              : library.Claim(track.id, settings.quality);
  if (claim.state() == TrackClaim::State::Busy) {
    result.end = End::Busy;
    return result;
  }
  const TrackHolding holding =
      library.Look(track.id, settings.quality, settings.extension, std::move(track.name), {}, true);
  result.name = holding.name;
  if (holding.kind == TrackHolding::Kind::Present || holding.kind == TrackHolding::Kind::Higher) {
    result.end = holding.kind == TrackHolding::Kind::Present ? End::Present : End::KeptHigher;
    claim.Drop();
    return result;
  }

  bool adopted = false;
  bool placed = false;  // a file of the fetch's own was put in place
  bool untagged = false;
  FetchOptions options;
  options.stop = stop;
  options.session = &session;
  // A text page (an error or busy page answered with 200) is no audio file.
  options.acceptType = [](std::string_view contentType) { return !IsTextType(contentType); };
  options.progress = progress;
  options.retry = settings.retry;
  options.bounds = settings.bounds;
  options.reason = &result.reason;
  options.bandwidth = settings.bandwidth;
  if (track.tag) {
    options.beforeRename = [&](const fs::path& temporary) { untagged = track.tag(temporary) == TagResult::Failed; };
  }
  if (claim.Mine()) {
    options.partial = &claim.File();
    options.started = [&](std::string_view validator, std::optional<std::uint64_t> total) {
      claim.NoteOrigin(validator, total);
    };
  }
  if (holding.kind == TrackHolding::Kind::Unindexed) {
    // The same length as the answer: the file is this track's, saved while the index was lost.
    options.beforeBody = [&](std::optional<std::uint64_t> total) {
      adopted = total && *total == holding.size && library.Adopt(result.name, {track.id, settings.quality, *total});
      return !adopted;
    };
  }
  // The claimed partial file is put in place by PlaceAudio; a file of the fetch's own (no partial
  // file could be had) at once.
  const bool mine = claim.Mine();
  bool keptHigher = false;
  options.place = [&](const fs::path& temporary) {
    if (mine) return true;
    std::error_code error;
    const std::uintmax_t size = fs::file_size(temporary, error);
    const Placement placement = library.Place(temporary, result.name, {track.id, settings.quality, error ? 0 : size});
    if (!placement.name) return false;
    result.name = *placement.name;
    keptHigher = placement.higherKept;
    placed = !keptHigher;
    return placed;
  };
  const SaveResult saved = FetchToFile(track.address, track.library.Folder() / result.name, options);
  if (mine && saved == SaveResult::Saved) {
    result.end = End::Complete;
    result.claim = std::move(claim);
    result.untagged = untagged;
    return result;
  }
  if (keptHigher) {
    result.end = End::KeptHigher;
  } else if (saved == SaveResult::Declined && adopted) {
    result.end = End::Present;
  } else {
    result.end = EndOfSave(saved);
    if (result.end == End::Saved && untagged) result.end = End::SavedUntagged;
  }
  if (!placed) claim.Drop();
  return result;
}

void PlaceAudio(AudioResult& result) {
  const Placement placement = result.claim.Place(result.name);
  if (placement.name) result.name = *placement.name;
  if (placement.higherKept) {
    result.end = End::KeptHigher;
  } else if (placement.name) {
    result.end = result.untagged ? End::SavedUntagged : End::Saved;
  } else {
    result.end = End::WriteFailed;
    result.reason = {http::Cause::WriteFailed};
  }
}

}  // namespace orvane
