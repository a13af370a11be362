/*
 * Takes one track from its claim to a finished result: FetchAudio adopts the claim made ahead when
 * it belongs to this folder, asks the folder what it holds, and returns early when the track is
 * already there. Otherwise FetchToFile drives an AudioTarget, wrapped in a PacedTarget when a
 * bandwidth budget is set. The target writes either into the claim's partial file or into a file
 * of its own, and it records in flags whether it adopted, placed, kept a higher-quality file or
 * failed to tag. After the transfer, FetchAudio reads those flags and the SaveResult to choose the
 * End. A claim's complete file is placed later by PlaceAudio.
 */
#include "download/AudioJob.h"

#include <optional>
#include <system_error>
#include <utility>

#include "http/HttpFetch.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using End = AudioResult::End;

// FetchFailed and Declined both map to Failed; FetchAudio handles a decline caused by adoption
// before it calls this. The return after the switch covers values outside the enum.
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

// A track's file in a save: the claim's partial file, which PlaceAudio puts in place later, or when
// no partial file could be had a temporary file of the job's own, put in place at once.
class AudioTarget final : public SaveTarget {
 public:
  // Every member except own_ is a reference to FetchAudio's locals or result, so the target must
  // not outlive that call. name_ is the result's name, so a new name chosen by Place lands in the
  // result directly.
  AudioTarget(const AudioSettings& settings, AudioTrack& track, TrackClaim& claim, const TrackHolding& holding,
              std::string& name)
      : settings_(settings),
        track_(track),
        claim_(claim),
        holding_(holding),
        name_(name),
        own_(track.library.Folder() / name) {}

  PartialFile* Open() override { return claim_.Mine() ? &claim_.File() : own_.Open(); }

  // Returning false refuses the transfer. Adoption needs an unindexed file of exactly the
  // announced total and a successful Adopt. Only a transfer starting at byte 0 records the claim's
  // origin, so a resumed transfer keeps the one noted earlier.
  bool AcceptHead(const SaveHead& head) override {
    // The same length as the answer: the file is this track's, saved while the index was lost.
    if (holding_.kind == TrackHolding::Kind::Unindexed && head.total && *head.total == holding_.size &&
        track_.library.Adopt(name_, {track_.id, settings_.quality, *head.total})) {
      adopted_ = true;
      return false;
    }
    if (head.from == 0 && claim_.Mine()) claim_.NoteOrigin(head.validator, head.total);
    return true;
  }

  // Tagging runs on both paths, and a tag failure only sets untagged: the save still succeeds and
  // is reported as SavedUntagged.
  bool Complete(PartialFile& file) override {
    if (!claim_.Mine() && !own_.Complete(file)) return false;
    if (track_.tag) untagged_ = track_.tag(file.path) == TagResult::Failed;
    return true;
  }

  bool Place(PartialFile& file) override {
    if (claim_.Mine()) return true;  // PlaceAudio's
    std::error_code error;
    const std::uintmax_t size = fs::file_size(file.path, error);
    // A size that cannot be read is recorded as 0.
    const Placement placement =
        track_.library.Place(file.path, name_, {track_.id, settings_.quality, error ? 0 : size});
    if (!placement.name) return false;
    name_ = *placement.name;
    // When the folder kept a higher-quality file, this file is not counted as placed, so
    // FetchAudio drops the claim.
    keptHigher_ = placement.higherKept;
    placed_ = !keptHigher_;
    return placed_;
  }

  void Discard(PartialFile& file) override {
    if (!claim_.Mine()) own_.Discard(file);  // a partial file stays the claim's
  }

  bool adopted() const { return adopted_; }
  bool placed() const { return placed_; }  // a file of the job's own is in place
  bool keptHigher() const { return keptHigher_; }
  bool untagged() const { return untagged_; }

 private:
  const AudioSettings& settings_;
  AudioTrack& track_;
  TrackClaim& claim_;
  const TrackHolding& holding_;
  std::string& name_;
  ReplaceFileTarget own_;
  bool adopted_ = false;
  bool placed_ = false;
  bool keptHigher_ = false;
  bool untagged_ = false;
};

}  // namespace

AudioResult FetchAudio(const AudioSettings& settings, AudioTrack track, http::Session& session,
                       const std::stop_token& stop,
                       const std::function<void(std::uint64_t, std::optional<std::uint64_t>)>& progress) {
  AlbumLibrary& library = track.library;
  AudioResult result;
  // A claim made ahead in another folder is not used; a fresh one is taken in this folder instead.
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
    // Nothing is fetched, so the claim is dropped at once.
    claim.Drop();
    return result;
  }

  FetchOptions options;
  options.stop = stop;
  options.session = &session;
  // A text page (an error or busy page answered with 200) is no audio file.
  options.acceptType = [](std::string_view contentType) { return !IsTextType(contentType); };
  options.progress = progress;
  options.retry = settings.retry;
  options.bounds = settings.bounds;
  options.reason = &result.reason;
  AudioTarget target(settings, track, claim, holding, result.name);
  std::optional<PacedTarget> paced;
  // FetchToFile sees the paced wrapper, which passes the calls on to the same target.
  if (settings.bandwidth != nullptr) paced.emplace(target, *settings.bandwidth, stop);
  const SaveResult saved =
      FetchToFile(track.address, paced ? static_cast<SaveTarget&>(*paced) : static_cast<SaveTarget&>(target), options);
  // The claim moves into the result, and the tag outcome moves with it, for PlaceAudio to use.
  if (claim.Mine() && saved == SaveResult::Saved) {
    result.end = End::Complete;
    result.claim = std::move(claim);
    result.untagged = target.untagged();
    return result;
  }
  // Checks run in order: a kept higher-quality file, then a decline caused by adoption, then the
  // plain SaveResult mapping.
  if (target.keptHigher()) {
    result.end = End::KeptHigher;
  } else if (saved == SaveResult::Declined && target.adopted()) {
    result.end = End::Present;
  } else {
    result.end = EndOfSave(saved);
    if (result.end == End::Saved && target.untagged()) result.end = End::SavedUntagged;
  }
  // The claim is kept only when the target placed a file of its own.
  if (!target.placed()) claim.Drop();
  return result;
}

void PlaceAudio(AudioResult& result) {
  // Expects a Complete result, whose claim holds the file. An empty name means nothing could be
  // placed, which becomes WriteFailed with its cause.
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
