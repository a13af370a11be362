#pragma once
// A budget of bytes per second shared by every transfer of a run: each thread counts the bytes it
// has taken and waits while the run as a whole is ahead of the rate.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <stop_token>

namespace orvane {

class BandwidthLimit {
 public:
  using Clock = std::chrono::steady_clock;

  // bytesPerSecond > 0. After a quiet spell up to `burst` worth of the rate passes at once.
  explicit BandwidthLimit(std::uint64_t bytesPerSecond,
                          std::chrono::milliseconds burst = std::chrono::milliseconds(100));

  std::uint64_t BytesPerSecond() const { return rate_; }

  // Counts `bytes` as taken at `now` and returns the time from which the caller may go on: `now` or
  // earlier while the run keeps within the rate. Thread-safe; callers are served in the order they
  // came, each paying for its own bytes.
  Clock::time_point Reserve(std::uint64_t bytes, Clock::time_point now);

  // Reserve, then waits until that time. False when `stop` came first.
  bool Take(std::uint64_t bytes, const std::stop_token& stop);

 private:
  const std::uint64_t rate_;
  const Clock::duration burst_;
  std::mutex mutex_;
  std::condition_variable_any wake_;  // only a stop wakes it early
  Clock::time_point due_{};           // when every byte counted so far is paid for
};

}  // namespace orvane
