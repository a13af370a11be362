#pragma once
// How a run through a list of the service's pages (search results, a track list) ended.
#include "http/HttpClient.h"
#include "http/Reason.h"

namespace orvane {

struct PagesEnd {
  enum class Kind {
    Complete,  // the last page said there is no next one
    Capped,    // the page cap was reached while pages still named a next one
    Failed,    // a page could not be loaded; the rows of the pages before it stand
  };
  Kind kind = Kind::Complete;
  long long page = 0;  // the last page asked for
  // Failed: why, with the answer's status (0 when none came); NotAPage when an answer came that was
  // no page of the list.
  http::Reason reason = {};

  // The end at page `page`, whose exchange ended in `failure` with `status`, and whose answer (if any)
  // was no page of the list.
  static PagesEnd FailedAt(long long page, int status, http::Failure failure) {
    const http::Reason reason = failure == http::Failure::None && http::IsSuccessStatus(status)
                                    ? http::Reason{http::Cause::NotAPage, status}
                                    : http::ReasonOf(failure, status);
    return {Kind::Failed, page, reason};
  }
};

}  // namespace orvane
