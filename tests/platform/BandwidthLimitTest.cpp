#include "platform/BandwidthLimit.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

namespace orvane {
namespace {

using namespace std::chrono_literals;
using Clock = BandwidthLimit::Clock;

TEST(BandwidthLimit, EachCallerWaitsUntilTheBytesOfTheRunSoFarArePaidFor) {
  const Clock::time_point t0 = Clock::now();
  struct Step {
    Clock::duration at;  // when the bytes are taken, from t0
    std::uint64_t bytes;
    Clock::duration until;  // when the caller may go on, from t0
  };
  // 1000 bytes a second with a burst of 100 ms.
  const std::vector<Step> steps = {
      {0ms, 50, -50ms},      // within the burst: at once
      {0ms, 1000, 950ms},    // the run is now 1050 bytes in
      {500ms, 500, 1450ms},  // taken early, still waits its turn
      {1550ms, 0, 1450ms},   // nothing taken, nothing owed
      {10s, 100, 10s},       // after a pause the budget starts from now: 10 s unused are not saved
      {10s, 2000, 12s},
  };
  BandwidthLimit limit(1000, 100ms);
  for (const Step& step : steps) {
    EXPECT_EQ(limit.Reserve(step.bytes, t0 + step.at) - t0, step.until) << step.bytes << " bytes";
  }
}

TEST(BandwidthLimit, OneBudgetForEveryThread) {
  const Clock::time_point t0 = Clock::now();
  BandwidthLimit limit(4096, 0ms);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int piece = 0; piece < 256; ++piece) limit.Reserve(16, t0);
    });
  }
  for (std::thread& thread : threads) thread.join();
  // 4 × 256 × 16 bytes = 16 KiB at 4 KiB a second, however the threads took their turns.
  EXPECT_EQ(limit.Reserve(0, t0) - t0, 4s);
}

TEST(BandwidthLimit, TakeWaitsForItsTurnAndAStopEndsTheWait) {
  BandwidthLimit limit(100 * 1024, 0ms);
  const Clock::time_point start = Clock::now();
  EXPECT_TRUE(limit.Take(20 * 1024, {}));
  EXPECT_GE(Clock::now() - start, 190ms);  // 20 KiB at 100 KiB a second; only a lower bound

  std::stop_source stop;
  bool taken = true;
  std::thread waiter([&] { taken = limit.Take(100 * 1024 * 3600, stop.get_token()); });  // an hour's worth
  std::this_thread::sleep_for(50ms);
  stop.request_stop();
  waiter.join();
  EXPECT_FALSE(taken);
}

}  // namespace
}  // namespace orvane
