#pragma once
#include <string>

namespace orvane {

// The service a face talks to: "host" or "host:port" of its main and mobile web hosts. Each face
// makes one when it starts and hands it on; nothing below reads the environment.
struct ServiceConfig {
  std::string mainHost;
  std::string mobileHost;
};

// The hosts compiled in.
ServiceConfig DefaultService();

// `base` with ORVANE_MAIN_HOST / ORVANE_MOBILE_HOST in place of its hosts where they are set and not
// empty.
ServiceConfig ServiceFromEnvironment(ServiceConfig base = DefaultService());

}  // namespace orvane
