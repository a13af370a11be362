#pragma once
// How a run through a list of the service's pages (search results, a track list) ended.
#include "http/HttpClient.h"

namespace orvane {

struct PagesEnd {
  enum class Kind {
    Complete,  // the last page said there is no next one
    Capped,    // the page cap was reached while pages still named a next one
    Failed,    // a page could not be loaded; the rows of the pages before it stand
  };
  Kind kind = Kind::Complete;
  long long page = 0;  // the last page asked for
  // Failed: the answer's status (0 when none came) and what failed in the exchange (None when an
  // answer came but was not a page of the list).
  int status = 0;
  http::Failure failure = http::Failure::None;
};

}  // namespace orvane
