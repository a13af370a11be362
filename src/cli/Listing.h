#pragma once
// orvane-dl search and orvane-dl tracks: the pages of a list as they arrive.
#include <stop_token>

#include "cli/CommandLine.h"
#include "service/ServiceHosts.h"

namespace orvane::cli {

// Each returns the exit status: 0 when every page was read, 1 when a page failed or the output
// could not be written, 2 for a keyword or album that cannot be asked for. A stop returns 1; the
// caller turns it into the signal's status.
int RunSearch(const Invocation& invocation, const ServiceConfig& service, const std::stop_token& stop);
int RunTracks(const Invocation& invocation, const ServiceConfig& service, const std::stop_token& stop);

}  // namespace orvane::cli
