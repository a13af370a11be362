#pragma once
// When a failed request is worth sending again, and how long to wait before it.
#include "http/HttpClient.h"

#include <chrono>
#include <functional>
#include <optional>
#include <stop_token>
#include <string_view>
#include <vector>

namespace orvane::http {

struct RetryPolicy {
  // The wait before each retry, in order; their number is the number of retries.
  std::vector<std::chrono::milliseconds> delays = {std::chrono::seconds(1), std::chrono::seconds(2),
                                                   std::chrono::seconds(4)};
  // Each wait is stretched or shrunk by up to this share, so that many clients do not come back at once.
  double jitter = 0.1;
  // A 429 or 503 answer's Retry-After is waited out instead, up to this long; one asking for longer
  // ends the retries.
  std::chrono::milliseconds maxRetryAfter = std::chrono::seconds(30);
  // Waits `delay` or until `stop`; false when stopped. Unset: a real wait. Tests record the waits here.
  // Requests on several threads under one policy call it from each of them.
  std::function<bool(std::chrono::milliseconds delay, const std::stop_token& stop)> wait = {};
};

// One attempt's failure that another attempt may not meet: no connection, a time-out, an answer too
// slow, a connection lost before or inside the answer, or an answer with status 5xx or 429. A
// certificate refused is no such failure.
bool IsTransient(Failure failure, int status);

// The Retry-After of a header block, as delta seconds or an HTTP date (from now); nullopt without one
// or when it cannot be read.
std::optional<std::chrono::milliseconds> RetryAfter(std::string_view headers);

// Waits `delay` or until `stop`; false when stopped.
bool WaitOrStop(std::chrono::milliseconds delay, const std::stop_token& stop);

// The retries of one request.
class Retrier {
 public:
  Retrier(const RetryPolicy& policy, std::stop_token stop) : policy_(policy), stop_(std::move(stop)) {}

  // After a failed attempt (`status` and `headers` of its answer, if any): waits before the next one
  // and returns true, or returns false at once when the failure is not transient, the retries are
  // used up or Retry-After asks for too long, and after the wait when stopped.
  bool WaitBeforeRetry(Failure failure, int status, std::string_view headers);

 private:
  const RetryPolicy& policy_;
  std::stop_token stop_;
  std::size_t used_ = 0;
};

}  // namespace orvane::http
