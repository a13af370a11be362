#include "service/TrackRecords.h"

#include "service/ServiceHosts.h"

namespace orvane {

std::string TrackRecordUrl(const ServiceConfig& service, const std::string& trackId) {
  return "http://" + service.mainHost + "/tracks/" + trackId + ".json";
}

}  // namespace orvane
