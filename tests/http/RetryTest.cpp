// Which failures are retried, how long the waits are, and the headers they read.
#include "http/Retry.h"

#include "http/HeaderLines.h"

#include <gtest/gtest.h>

#include <curl/curl.h>

#include <ctime>
#include <thread>

namespace orvane::http {
namespace {

using namespace std::chrono_literals;

// IsTransient judges a failure together with its status. 500, 502, 503 and 429 are retried, and so
// is a Refused answer with 502, but not one with 200 or 416. A bad address, too many redirects, a
// size cap, a write failure or a cancel are not retried.
TEST(RetryTest, TransientFailures) {
  const struct {
    Failure failure;
    int status;
    bool transient;
  } cases[] = {
      {Failure::CannotConnect, 0, true},    {Failure::TimedOut, 0, true},       {Failure::LostInBody, 200, true},
      {Failure::NoCompleteHeader, 0, true}, {Failure::SendFailed, 0, true},     {Failure::None, 500, true},
      {Failure::None, 503, true},           {Failure::Refused, 502, true},      {Failure::None, 429, true},
      {Failure::None, 200, false},          {Failure::None, 404, false},        {Failure::Refused, 200, false},
      {Failure::Refused, 416, false},       {Failure::BadAddress, 0, false},    {Failure::TooManyRedirects, 302, false},
      {Failure::TooLarge, 200, false},      {Failure::WriteFailed, 200, false}, {Failure::Cancelled, 0, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsTransient(c.failure, c.status), c.transient)
        << static_cast<int>(c.failure) << " with status " << c.status;
  }
}

// The header name is matched in any case and blanks around the value are trimmed. The value may be
// whole seconds or an HTTP date; a past date gives zero, while negative or unreadable values give
// nothing.
TEST(RetryTest, RetryAfterInSecondsOrAsADate) {
  EXPECT_EQ(RetryAfter("Retry-After: 7\r\n"), 7s);
  EXPECT_EQ(RetryAfter("Content-Type: text/html\r\nretry-after:  0 \r\n"), 0s);
  // A number too large for the duration still gives a wait longer than an hour, not an overflowed
  // small one.
  EXPECT_GT(RetryAfter("Retry-After: 99999999999999999999\r\n"), std::optional<std::chrono::milliseconds>(1h));
  EXPECT_EQ(RetryAfter("Content-Type: text/html\r\n"), std::nullopt);
  EXPECT_EQ(RetryAfter("Retry-After: soon\r\n"), std::nullopt);
  EXPECT_EQ(RetryAfter("Retry-After: -3\r\n"), std::nullopt);
  EXPECT_EQ(RetryAfter("Retry-After: Wed, 21 Oct 2015 07:28:00 GMT\r\n"), 0ms) << "a date gone by";
  char later[64];
  // A date two minutes ahead must give between 100 and 120 s: the format keeps whole seconds, and
  // the slack covers time passing before RetryAfter reads the clock.
  const std::time_t when = std::time(nullptr) + 120;
  std::strftime(later, sizeof(later), "%a, %d %b %Y %H:%M:%S GMT", std::gmtime(&when));
  const std::optional<std::chrono::milliseconds> wait = RetryAfter(std::string("Retry-After: ") + later + "\r\n");
  ASSERT_TRUE(wait.has_value());
  EXPECT_GT(*wait, 100s);
  EXPECT_LE(*wait, 120s);
}

// The waits a retrier asks for, recorded instead of slept.
struct Recorded {
  RetryPolicy policy;
  std::vector<std::chrono::milliseconds> waits;
  Recorded() {
    policy.wait = [this](std::chrono::milliseconds delay, const std::stop_token&) {
      waits.push_back(delay);
      return true;
    };
  }
};

// Delays double from one second, 1000 << i giving 1000, 2000 and 4000 ms, each within 10% either
// way. The fourth failure gets false with no wait.
TEST(RetryTest, ThreeRetriesAfterOneTwoAndFourSecondsWithJitter) {
  Recorded recorded;
  Retrier retrier(recorded.policy, {});
  EXPECT_TRUE(retrier.WaitBeforeRetry(Failure::CannotConnect, 0, {}));
  EXPECT_TRUE(retrier.WaitBeforeRetry(Failure::None, 500, "Retry-After: 1\r\n"));  // only 429 and 503 are asked so
  EXPECT_TRUE(retrier.WaitBeforeRetry(Failure::LostInBody, 200, {}));
  EXPECT_FALSE(retrier.WaitBeforeRetry(Failure::LostInBody, 200, {}));
  ASSERT_EQ(recorded.waits.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    const auto base = std::chrono::milliseconds(1000 << i);
    EXPECT_GE(recorded.waits[i], base * 9 / 10) << i;
    EXPECT_LE(recorded.waits[i], base * 11 / 10) << i;
  }
}

// Retry-After is used as given up to 30 s, 0 included; a longer request turns the failure into no
// retry at all, without waiting.
TEST(RetryTest, RetryAfterIsHonouredUpToItsBound) {
  const struct {
    const char* name;
    int status;
    std::string headers;
    bool retried;
    std::chrono::milliseconds wait;  // when retried
  } cases[] = {
      {"503 asking for 3 s", 503, "Retry-After: 3\r\n", true, 3s},
      {"429 asking for 30 s", 429, "Retry-After: 30\r\n", true, 30s},
      {"429 asking for nothing", 429, "Retry-After: 0\r\n", true, 0s},
      {"503 asking for 31 s", 503, "Retry-After: 31\r\n", false, 0s},
      {"503 asking for a day", 503, "Retry-After: 86400\r\n", false, 0s},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Recorded recorded;
    Retrier retrier(recorded.policy, {});
    EXPECT_EQ(retrier.WaitBeforeRetry(Failure::None, c.status, c.headers), c.retried);
    if (c.retried) {
      EXPECT_EQ(recorded.waits, std::vector<std::chrono::milliseconds>{c.wait});
    } else {
      EXPECT_TRUE(recorded.waits.empty());
    }
  }
}

// Failures a repeat cannot change, and a stop already requested, give false without calling wait;
// the stopped retrier is asked about a transient failure, so the stop alone refuses it.
TEST(RetryTest, NothingIsRetriedThatCannotChange) {
  Recorded recorded;
  Retrier retrier(recorded.policy, {});
  EXPECT_FALSE(retrier.WaitBeforeRetry(Failure::None, 404, {}));
  EXPECT_FALSE(retrier.WaitBeforeRetry(Failure::BadAddress, 0, {}));
  EXPECT_FALSE(retrier.WaitBeforeRetry(Failure::Cancelled, 0, {}));
  std::stop_source stop;
  stop.request_stop();
  Retrier stopped(recorded.policy, stop.get_token());
  EXPECT_FALSE(stopped.WaitBeforeRetry(Failure::CannotConnect, 0, {}));
  EXPECT_TRUE(recorded.waits.empty());
}

// A stop ends a real wait at once: an hour's wait would outlast the test's time limit.
TEST(RetryTest, AStopEndsAWaitAtOnce) {
  std::stop_source stop;
  std::thread stopper([&] {
    std::this_thread::sleep_for(50ms);
    stop.request_stop();
  });
  // WaitOrStop gives false when a stop ends it and true when the delay runs out, as the 1 ms wait
  // with an empty token shows.
  EXPECT_FALSE(WaitOrStop(1h, stop.get_token()));
  stopper.join();
  // With no wait function set, the retrier really waits, and only the stop can end it early;
  // jitter 0 keeps the delay at exactly one hour.
  RetryPolicy policy{.delays = {1h}, .jitter = 0};
  std::stop_source second;
  std::thread stopper2([&] {
    std::this_thread::sleep_for(50ms);
    second.request_stop();
  });
  EXPECT_FALSE(Retrier(policy, second.get_token()).WaitBeforeRetry(Failure::TimedOut, 0, {}));
  stopper2.join();
  EXPECT_TRUE(WaitOrStop(1ms, {}));
}

// The unit may be in any case, blanks around the value are trimmed, and a total of * means
// unknown. A last before first or at or past the total, a missing bound, another unit or a bad
// number gives nothing.
TEST(HeaderLinesTest, ContentRange) {
  const struct {
    std::string value;
    std::optional<ContentRange> range;
  } cases[] = {
      {"bytes 100-199/200", ContentRange{100, 199, 200}},
      {"bytes 0-0/1", ContentRange{0, 0, 1}},
      {"BYTES 5-9/*", ContentRange{5, 9, std::nullopt}},
      {" bytes 5-9/10 ", ContentRange{5, 9, 10}},
      {"bytes 5-9/9", std::nullopt},  // ends past its total
      {"bytes 9-5/10", std::nullopt},
      {"bytes */10", std::nullopt},
      {"bytes 5-/10", std::nullopt},
      {"bytes -5/10", std::nullopt},
      {"items 0-1/2", std::nullopt},
      {"bytes 0-1/x", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    const std::optional<ContentRange> range = ParseContentRange(c.value);
    ASSERT_EQ(range.has_value(), c.range.has_value());
    if (!range) continue;
    EXPECT_EQ(range->first, c.range->first);
    EXPECT_EQ(range->last, c.range->last);
    EXPECT_EQ(range->total, c.range->total);
  }
}

}  // namespace
}  // namespace orvane::http
