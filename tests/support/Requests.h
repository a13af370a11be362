#pragma once
// What the sample service was asked for: its request log filtered by target.
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "SampleService.h"

namespace orvane::testing {

// The targets (path and query as sent) that start with `prefix`, in the order they came.
inline std::vector<std::string> RequestsTo(const sample::SampleService& service, std::string_view prefix) {
  std::vector<std::string> targets;
  for (std::string& target : service.Requests()) {
    if (target.starts_with(prefix)) targets.push_back(std::move(target));
  }
  return targets;
}

inline std::vector<std::string> AudioRequests(const sample::SampleService& service) {
  return RequestsTo(service, "/audio/");
}

inline std::vector<std::string> TrackRequests(const sample::SampleService& service) {
  return RequestsTo(service, "/tracks/");
}

// For transfers that may end in any order.
inline std::vector<std::string> Sorted(std::vector<std::string> targets) {
  std::sort(targets.begin(), targets.end());
  return targets;
}

}  // namespace orvane::testing
