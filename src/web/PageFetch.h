#pragma once
// One page of the service, asked for again after a transient failure as a retry policy says.
#include <functional>
#include <stop_token>
#include <string>
#include <string_view>

#include "http/HttpClient.h"
#include "http/Retry.h"
#include "http/TimeBounds.h"

namespace orvane {

struct PageAnswer {
  std::string text;  // the response text (see WebRequest); empty when the last attempt failed
  int status = 0;    // the last answer's status; 0 when the exchange failed
  http::Failure failure = http::Failure::None;  // what failed in the last exchange
};

// Each attempt bounded by `bounds`, its body by maxBytes; a stop ends the waits and the attempt at once.
PageAnswer FetchPage(http::Session& session, std::string_view url, const http::TimeBounds& bounds,
                     const http::RetryPolicy& retry, std::size_t maxBytes, const std::stop_token& stop);

}  // namespace orvane
