#pragma once
// orvane-dl update: brings the album folders of a download folder up to date with the service.
#include <stop_token>

#include "cli/ExitStatus.h"
#include "cli/Options.h"
#include "service/ServiceHosts.h"

namespace orvane::cli {

// For each album folder directly under each folder given (the download folder when none), whose
// index names its album: the tracks the folder lacks are saved. One line per album on standard
// output, and a total. The exit status: ok every album up to date, failed some album or track
// failed (a damaged index, a track list that could not be read, an album gone), usage a folder that
// cannot be read (nothing done), paid content stopped an album and nothing failed. A stop returns
// failed; the caller turns it into the signal's status.
ExitStatus RunUpdate(const UpdateOptions& options, const ServiceConfig& service, const std::stop_token& stop);

}  // namespace orvane::cli
