/*
 * Builds a track record's address on the main host and fetches it with the service's bounds and a
 * record size limit. It then reads the JSON for the audio address of the chosen quality, whether a
 * normal-quality address exists, and both titles.
 */
#include "service/TrackRecords.h"

#include "platform/CodePage.h"
#include "script/JsonDocument.h"
#include "service/ServiceHosts.h"
#include "text/TextHelpers.h"
#include "web/PageFetch.h"

namespace orvane {

std::string TrackRecordUrl(const ServiceConfig& service, const std::string& trackId) {
  return "http://" + service.mainHost + "/tracks/" + trackId + ".json";
}

TrackRecord ReadTrackRecord(int status, std::string_view text, AudioQuality quality) {
  if (!http::IsSuccessStatus(status)) return {.reason = {http::Cause::Status, status}};
  JsonDocument document;
  if (!document.Parse(UpToZero(codepage::Utf8ToGb18030(text)))) return {.reason = {http::Cause::NotWanted, status}};
  const auto cut = [](const std::string& field) { return std::string(CutGb18030(field, kMaxRecordTextBytes)); };
  // The positional fields follow TrackRecord's order: read, the chosen quality's address, whether
  // a normal-quality address exists, then both titles cut to kMaxRecordTextBytes.
  return {true, document.GetText(record::AudioField(quality == AudioQuality::High)),
          !document.GetText(record::AudioField(false)).empty(), cut(document.GetText(record::kTitle)),
          cut(document.GetText(record::kAlbumTitle))};
}

TrackRecord FetchTrackRecord(http::Session& session, const ServiceConfig& service, const std::string& trackId,
                             AudioQuality quality, const http::RetryPolicy& retry, const std::stop_token& stop) {
  const PageAnswer answer =
      FetchPage(session, TrackRecordUrl(service, trackId), service.bounds, retry, kMaxTrackRecordBytes, stop);
  if (stop.stop_requested()) return {};
  // A transport failure, or a status still transient after the retries, ends here. Any other
  // status reaches ReadTrackRecord, which reports a non-2xx one as Cause::Status.
  if (answer.failure != http::Failure::None || http::IsTransient(answer.failure, answer.status)) {
    return {.reason = http::ReasonOf(answer.failure, answer.status)};
  }
  return ReadTrackRecord(answer.status, answer.text, quality);
}

}  // namespace orvane
