#pragma once
// orvane-dl download: an album's tracks saved as the details window saves them.
#include <stop_token>

#include "cli/CommandLine.h"
#include "service/ServiceHosts.h"

namespace orvane::cli {

// The exit status: 0 every track asked for saved or there already, 1 some failed (listed on
// standard error) or the track list could not be read, 2 an album, range or folder that cannot be
// used (nothing written), 3 a paid track stopped the run. A stop returns 1; the caller turns it
// into the signal's status.
int RunDownload(const Invocation& invocation, const ServiceConfig& service, const std::stop_token& stop);

}  // namespace orvane::cli
