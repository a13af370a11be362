/*
 * Decides whether a failed attempt is sent again and waits before it. Retrier::WaitBeforeRetry
 * rejects stopped, cancelled and non-transient failures, takes the next policy delay with jitter,
 * lets a Retry-After of a 429 or 503 replace it, then waits through the policy's hook or
 * WaitOrStop.
 */
#include "http/Retry.h"

#include <curl/curl.h>

#include <condition_variable>
#include <mutex>
#include <random>
#include <string>

#include "http/HeaderLines.h"

namespace orvane::http {
namespace {

// Scales the delay by a random factor in [1 - jitter, 1 + jitter]: 1000 ms with jitter 0.1 becomes
// 900 to 1100 ms.
std::chrono::milliseconds Jittered(std::chrono::milliseconds delay, double jitter) {
  if (jitter <= 0 || delay.count() <= 0) return delay;
  thread_local std::minstd_rand engine{std::random_device{}()};
  std::uniform_real_distribution<double> factor(1 - jitter, 1 + jitter);
  return std::chrono::milliseconds(static_cast<long long>(static_cast<double>(delay.count()) * factor(engine)));
}

}  // namespace

bool IsTransient(Failure failure, int status) {
  switch (failure) {
    case Failure::CannotConnect:
    case Failure::SendFailed:
    case Failure::NoCompleteHeader:
    case Failure::TimedOut:
    case Failure::TooSlow:
    case Failure::LostInBody: return true;
    case Failure::None:
    // These outcomes depend on the status alone: any 5xx, or 429.
    case Failure::Refused: return (status >= 500 && status <= 599) || status == 429;
    default: return false;
  }
}

std::optional<std::chrono::milliseconds> RetryAfter(std::string_view headers) {
  const std::optional<std::string_view> value = FindHeader(headers, "Retry-After");
  if (!value || value->empty()) return std::nullopt;
  // Only digits: delta seconds; anything else is read as an HTTP date.
  if (value->find_first_not_of("0123456789") == std::string_view::npos) {
    if (value->size() > 9) return std::chrono::hours(24 * 365);  // far beyond any wait worth making
    return std::chrono::seconds(std::stoll(std::string(*value)));
  }
  const time_t when = curl_getdate(std::string(*value).c_str(), nullptr);
  if (when < 0) return std::nullopt;
  const auto left = std::chrono::system_clock::from_time_t(when) - std::chrono::system_clock::now();
  // A date already past gives a wait of zero.
  return std::max(std::chrono::duration_cast<std::chrono::milliseconds>(left), std::chrono::milliseconds(0));
}

bool WaitOrStop(std::chrono::milliseconds delay, const std::stop_token& stop) {
  std::mutex mutex;
  std::condition_variable_any woken;
  std::unique_lock lock(mutex);
  // The predicate is never true, so only the timeout or a stop ends the wait; a spurious wakeup
  // does not.
  woken.wait_for(lock, stop, delay, [] { return false; });
  return !stop.stop_requested();
}

bool Retrier::WaitBeforeRetry(Failure failure, int status, std::string_view headers) {
  if (stop_.stop_requested() || failure == Failure::Cancelled || !IsTransient(failure, status)) return false;
  if (used_ >= policy_.delays.size()) return false;
  std::chrono::milliseconds delay = Jittered(policy_.delays[used_], policy_.jitter);
  // Counted even when Retry-After replaces the delay, so retries never outnumber the policy's
  // delays.
  ++used_;
  if (status == 429 || status == 503) {
    if (const std::optional<std::chrono::milliseconds> asked = RetryAfter(headers)) {
      if (*asked > policy_.maxRetryAfter) return false;
      delay = *asked;
    }
  }
  return policy_.wait ? policy_.wait(delay, stop_) : WaitOrStop(delay, stop_);
}

}  // namespace orvane::http
