/*
 * Sends one page request through WebRequest on the caller's session, repeating it while the
 * Retrier built from the policy and stop token agrees, and returns the last attempt's text, status
 * and failure.
 */
#include "web/PageFetch.h"

#include "web/WebRequest.h"

namespace orvane {

PageAnswer FetchPage(http::Session& session, std::string_view url, const http::TimeBounds& bounds,
                     const http::RetryPolicy& retry, std::size_t maxBytes, const std::stop_token& stop) {
  http::Retrier retrier(retry, stop);
  while (true) {
    // Fresh each attempt, so no earlier attempt's failure or text carries over.
    PageAnswer answer;
    std::string headers;
    answer.text = WebRequest(url, {.responseHeaders = &headers,
                                   .bounds = bounds,
                                   .stop = stop,
                                   .session = &session,
                                   .failure = &answer.failure,
                                   .statusCode = &answer.status,
                                   .maxBodyBytes = maxBytes});
    if (stop.stop_requested() || !retrier.WaitBeforeRetry(answer.failure, answer.status, headers)) return answer;
  }
}

}  // namespace orvane
