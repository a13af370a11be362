#pragma once
#include <chrono>
#include <cstddef>
#include <string>

#include "http/Retry.h"
#include "http/TimeBounds.h"

namespace orvane {

// The service a face talks to: "host" or "host:port" of its main and mobile web hosts. Each face
// makes one when it starts and hands it on; nothing below reads the environment.
struct ServiceConfig {
  std::string mainHost;
  std::string mobileHost;
  // Every request's low-speed bound; the deadline holds for each attempt at a page or a record
  // (audio has none: a long track takes long).
  http::TimeBounds bounds = {.deadline = std::chrono::seconds(30)};
  // Search and track-list pages; a download has its own (DownloadRequest::retry), which orvane-dl
  // sets to this one.
  http::RetryPolicy retry = {};
  // A track list ends, capped, once it holds this many rows or this many bytes of titles and ids,
  // whatever its pages still name: each page is bounded, and so is the whole list. Far above the
  // longest albums (tens of thousands of short titles).
  std::size_t maxTrackRows = 100000;
  std::size_t maxTrackListBytes = std::size_t{16} << 20;
};

// The hosts compiled in.
ServiceConfig DefaultService();

// `base` with ORVANE_MAIN_HOST / ORVANE_MOBILE_HOST in place of its hosts where they are set and not
// empty.
ServiceConfig ServiceFromEnvironment(ServiceConfig base = DefaultService());

}  // namespace orvane
