#include "platform/BandwidthLimit.h"

#include <algorithm>

namespace orvane {
namespace {

// Far above any link; keeps the nanosecond arithmetic below within 64 bits.
constexpr std::uint64_t kMaxRate = 10'000'000'000;

}  // namespace

BandwidthLimit::BandwidthLimit(std::uint64_t bytesPerSecond, std::chrono::milliseconds burst)
    : rate_(std::clamp<std::uint64_t>(bytesPerSecond, 1, kMaxRate)), burst_(burst) {}

BandwidthLimit::Clock::time_point BandwidthLimit::Reserve(std::uint64_t bytes, Clock::time_point now) {
  const std::chrono::nanoseconds cost =
      std::chrono::seconds(bytes / rate_) + std::chrono::nanoseconds((bytes % rate_) * 1'000'000'000 / rate_);
  std::lock_guard lock(mutex_);
  // Time left unused is not saved up: after a pause the budget starts again from now, less the burst.
  due_ = std::max(due_, now) + cost;
  return due_ - burst_;
}

bool BandwidthLimit::Take(std::uint64_t bytes, const std::stop_token& stop) {
  const Clock::time_point until = Reserve(bytes, Clock::now());
  if (until <= Clock::now()) return !stop.stop_requested();
  std::unique_lock lock(mutex_);
  wake_.wait_until(lock, stop, until, [] { return false; });
  return !stop.stop_requested();
}

}  // namespace orvane
