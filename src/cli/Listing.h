#pragma once
// orvane-dl search and orvane-dl tracks: the pages of a list as they arrive.
#include <stop_token>

#include "cli/ExitStatus.h"
#include "cli/Options.h"
#include "service/ServiceHosts.h"

namespace orvane::cli {

// Each returns the exit status: ok when every page was read, failed when a page failed or the
// output could not be written, usage for an album that cannot be asked for. A stop returns failed;
// the caller turns it into the signal's status.
ExitStatus RunSearch(const SearchOptions& options, const ServiceConfig& service, const std::stop_token& stop);
ExitStatus RunTracks(const TracksOptions& options, const ServiceConfig& service, const std::stop_token& stop);

}  // namespace orvane::cli
