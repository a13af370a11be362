/*
 * Builds service hosts from the compiled-in defaults, with a non-empty environment variable
 * replacing either host.
 */
#include "service/ServiceHosts.h"

#include <cstdlib>

namespace orvane {
namespace {

void TakeVariable(const char* variable, std::string& host) {
  const char* value = std::getenv(variable);
  if (value != nullptr && *value != '\0') host = value;
}

}  // namespace

// Only the two hosts are given here; bounds, retry and the track-list limits keep their default
// member values.
ServiceConfig DefaultService() { return {ORVANE_DEFAULT_MAIN_HOST, ORVANE_DEFAULT_MOBILE_HOST}; }

ServiceConfig ServiceFromEnvironment(ServiceConfig base) {
  TakeVariable("ORVANE_MAIN_HOST", base.mainHost);
  TakeVariable("ORVANE_MOBILE_HOST", base.mobileHost);
  return base;
}

}  // namespace orvane
