#pragma once
// The program's HTTP request function over the client (http/HttpClient.h): one complete exchange per
// call, failures reported as numbered messages (700 to 713, GB18030) in statusText and an empty result.
#include <cstddef>
#include <functional>
#include <stop_token>

#include <string>
#include <string_view>
#include "http/TimeBounds.h"

namespace orvane::http {
class Session;
enum class Failure;
}  // namespace orvane::http

namespace orvane {

// The whole body is held in memory: a bound keeps a runaway answer from taking it all. Callers that
// know what they ask for set a bound fitted to it.
inline constexpr std::size_t kMaxWebRequestBodyBytes = std::size_t{256} << 20;

struct WebRequestOptions {         // every field optional
  int method = 0;                  // 0 GET, 1 POST, 2 HEAD, 3 PUT, 4 OPTIONS, 5 DELETE, 6 TRACE, 7 CONNECT; else GET
  std::string_view postData = {};  // body bytes, sent with any method; empty sends none
  std::string* sendCookies = nullptr;      // nullptr means "omitted"; in/out
  std::string* receivedCookies = nullptr;  // out (appended to)
  std::string_view extraHeaders = {};      // lines separated by "\r\n", no trailing line break
  std::string* responseHeaders = nullptr;  // out
  bool noRedirect = false;
  std::string_view userName = {};
  std::string_view password = {};
  std::string_view proxyAddress = {};  // host:port; empty means no proxy
  std::string_view proxyUserName = {};
  std::string_view proxyPassword = {};
  int timeoutSeconds = 0;                   // 30 when 0 or less
  http::TimeBounds bounds = {};             // the low-speed bound and the deadline
  std::string* redirectLocation = nullptr;  // out
  std::string* statusText = nullptr;        // out
  std::string* responseBytes = nullptr;     // out: the body bytes
  bool mergeCookies = true;
  std::stop_token stop = {};                           // a worker's stop: aborts the transfer within ~100 ms
  http::Session* session = nullptr;                    // keeps connections from call to call; nullptr: the call's own
  http::Failure* failure = nullptr;                    // out: what failed (None for an answer, whatever its status)
  int* statusCode = nullptr;                           // out: the final answer's status code, 0 when the call failed
  std::size_t maxBodyBytes = kMaxWebRequestBodyBytes;  // a longer body is not held: the call fails with 713
};

// Returns the response text (GB18030), empty on failure. Outputs are written only when their step is
// reached and never cleared first. A cancelled call returns an empty text and writes no message.
// A body longer than options.maxBodyBytes is not held: the call fails with 713 (Failure::TooLarge).
// Any number of threads may call it at once, each with its own session.
std::string WebRequest(std::string_view url, const WebRequestOptions& options = {});

}  // namespace orvane
