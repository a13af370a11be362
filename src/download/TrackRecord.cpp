/*
 * Fetches one track's JSON record over the given session and turns it into a TrackRecord. A record
 * that could not be had (a stop, a transport failure, a bad status or text that will not parse) is
 * kept apart from one that was read, whose empty audio address then marks paid content.
 */
#include "download/TrackRecord.h"

#include "script/JsonDocument.h"
#include "service/TrackRecords.h"
#include "text/TextHelpers.h"
#include "web/PageFetch.h"
#include "platform/CodePage.h"

namespace orvane {

TrackRecord FetchTrackRecord(http::Session& session, const ServiceConfig& service, const std::string& trackId,
                             AudioQuality quality, const http::RetryPolicy& retry, const std::stop_token& stop) {
  const PageAnswer answer =
      FetchPage(session, TrackRecordUrl(service, trackId), service.bounds, retry, kMaxTrackRecordBytes, stop);
  if (stop.stop_requested()) return {};
  // A transient status counts as a failure here even when the fetch itself ended without error.
  if (answer.failure != http::Failure::None || http::IsTransient(answer.failure, answer.status)) {
    return {.reason = http::ReasonOf(answer.failure, answer.status)};
  }
  // Only a record that was read and lacks the address is paid content; an unreadable one is a failure.
  if (!http::IsSuccessStatus(answer.status)) return {.reason = {http::Cause::Status, answer.status}};
  JsonDocument document;
  if (!document.Parse(UpToZero(codepage::Utf8ToGb18030(answer.text)))) return {.reason = {http::Cause::NotWanted, answer.status}};
  const auto cut = [](const std::string& field) { return std::string(CutGb18030(field, kMaxRecordTextBytes)); };
  // Fields in order: read, the address for the quality asked for, whether a normal address exists,
  // then title and album title, each cut to the byte limit.
  return {true, document.GetText(record::AudioField(quality == AudioQuality::High)),
          !document.GetText(record::AudioField(false)).empty(), cut(document.GetText(record::kTitle)),
          cut(document.GetText(record::kAlbumTitle))};
}

}  // namespace orvane
