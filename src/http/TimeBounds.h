#pragma once
// How long a request may take, besides its idle timeout: a trickle of bytes that keeps resetting the
// idle clock still ends.
#include <chrono>
#include <cstdint>

namespace orvane::http {

struct TimeBounds {
  // Fewer than lowSpeedBytes a second over lowSpeedTime ends a request as too slow; a lowSpeedTime
  // of 0: no such bound.
  std::uint64_t lowSpeedBytes = 1024;
  std::chrono::milliseconds lowSpeedTime{30000};
  // The whole request, redirects included, ends by then as timed out; 0: no deadline.
  std::chrono::milliseconds deadline{0};
};

}  // namespace orvane::http
