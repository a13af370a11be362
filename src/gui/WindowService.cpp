/*
 * Holds the windows' service in a function-local static, made from DefaultService on first use and
 * replaced by SetWindowService.
 */
#include "gui/WindowService.h"

#include <utility>

namespace orvane {
namespace {

ServiceConfig& Current() {
  static ServiceConfig service = DefaultService();
  return service;
}

}  // namespace

void SetWindowService(ServiceConfig service) { Current() = std::move(service); }

const ServiceConfig& WindowService() { return Current(); }

}  // namespace orvane
