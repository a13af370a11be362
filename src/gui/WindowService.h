#pragma once
// The service the windows talk to: set once at start-up (orvane-album takes it from the environment),
// read on the GUI thread; each worker gets its own copy when it starts.
#include "service/ServiceHosts.h"

namespace orvane {

void SetWindowService(ServiceConfig service);
const ServiceConfig& WindowService();  // the hosts compiled in until set

}  // namespace orvane
