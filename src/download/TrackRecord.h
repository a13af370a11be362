#pragma once
// A track's JSON record on the service's main web host: its audio address, title and album title.
#include <functional>
#include <stop_token>
#include <string>

#include "library/AlbumIndex.h"
#include "http/HttpClient.h"
#include "http/Reason.h"
#include "http/Retry.h"
#include "service/ServiceHosts.h"

namespace orvane {

struct TrackRecord {
  bool read = false;       // the record came and was read; false: it could not be had
  std::string audio = {};       // the address of the quality asked for; empty: paid content
  bool normalAudio = false;     // the record has a normal-quality address (what a paid track may still offer)
  std::string title = {};       // GB18030
  std::string albumTitle = {};  // GB18030
  http::Reason reason = {};     // not read: why
};

// Asks for the record, again after a transient failure as `retry` says. A stop gives a record not read.
TrackRecord FetchTrackRecord(http::Session& session, const ServiceConfig& service, const std::string& trackId,
                             AudioQuality quality, const http::RetryPolicy& retry, const std::stop_token& stop);

}  // namespace orvane
