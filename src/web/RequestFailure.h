#pragma once
#include <string_view>

namespace orvane {

// True when WebRequest failed: it wrote one of its numbered messages (700 to 713), or it never
// reached the response headers. An HTTP error status such as "404 Not Found" is an answer, not a failure.
inline bool IsRequestFailure(std::string_view statusText) { return statusText.empty() || statusText.front() == '7'; }

// The status code of the final response from WebRequest's statusText ("404 Not Found" gives 404);
// 0 when the request failed.
inline int ResponseStatus(std::string_view statusText) {
  if (IsRequestFailure(statusText) || statusText.size() < 3) return 0;
  int status = 0;
  for (const char digit : statusText.substr(0, 3)) {
    if (digit < '0' || digit > '9') return 0;
    status = status * 10 + (digit - '0');
  }
  return status;
}

inline bool IsSuccessStatus(int status) { return status >= 200 && status <= 299; }

}  // namespace orvane
