#include "service/TrackRecords.h"

#include "service/ServiceHosts.h"

namespace orvane {

std::string TrackRecordUrl(const std::string& trackId) { return "http://" + MainHost() + "/tracks/" + trackId + ".json"; }

}  // namespace orvane
