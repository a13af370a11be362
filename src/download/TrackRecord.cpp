#include "download/TrackRecord.h"

#include "script/JsonDocument.h"
#include "service/TrackRecords.h"
#include "text/TextHelpers.h"
#include "web/WebRequest.h"

namespace orvane {

TrackRecord FetchTrackRecord(http::Session& session, const ServiceConfig& service, const std::string& trackId,
                             AudioQuality quality, const http::RetryPolicy& retry, const std::stop_token& stop) {
  const std::string url = TrackRecordUrl(service, trackId);
  http::Retrier retrier(retry, stop);
  while (true) {
    http::Failure failure = http::Failure::None;
    int status = 0;
    std::string headers;
    const std::string text = WebRequest(url, {.responseHeaders = &headers,
                                              .bounds = service.bounds,
                                              .stop = stop,
                                              .session = &session,
                                              .failure = &failure,
                                              .statusCode = &status,
                                              .maxBodyBytes = kMaxTrackRecordBytes});
    if (stop.stop_requested()) return {};
    if (failure == http::Failure::None && !http::IsTransient(failure, status)) {
      // Only a record that was read and lacks the address is paid content; an unreadable one is a failure.
      JsonDocument document;
      if (!http::IsSuccessStatus(status)) return {.reason = {http::Cause::Status, status}};
      if (!document.Parse(Utf8ToGbk(text))) return {.reason = {http::Cause::NotWanted, status}};
      const auto cut = [](const std::string& field) { return std::string(CutGbk(field, kMaxRecordTextBytes)); };
      return {true, document.GetText(record::AudioField(quality == AudioQuality::High)),
              !document.GetText(record::AudioField(false)).empty(), cut(document.GetText(record::kTitle)),
              cut(document.GetText(record::kAlbumTitle))};
    }
    if (!retrier.WaitBeforeRetry(failure, status, headers)) return {.reason = http::ReasonOf(failure, status)};
  }
}

}  // namespace orvane
