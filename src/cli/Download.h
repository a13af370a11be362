#pragma once
// orvane-dl download: an album's tracks saved as the details window saves them.
#include <stop_token>

#include "cli/ExitStatus.h"
#include "cli/Options.h"
#include "service/ServiceHosts.h"

namespace orvane::cli {

// The exit status: ok every track asked for saved or there already, failed some failed (listed on
// standard error) or the track list could not be read, usage an album, range or folder that cannot
// be used (nothing written), paid a paid track stopped the run. A stop returns failed; the caller
// turns it into the signal's status.
ExitStatus RunDownload(const DownloadOptions& options, const ServiceConfig& service, const std::stop_token& stop);

}  // namespace orvane::cli
