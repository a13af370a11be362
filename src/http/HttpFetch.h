#pragma once
// The simple HTTP fetch: a GET of an address, answered with its body bytes or nothing, or saved
// into a file.
#include "http/HttpClient.h"
#include "http/Reason.h"
#include "http/Retry.h"
#include "http/SaveTarget.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

namespace orvane {

struct FetchOptions {
  std::stop_token stop = {};
  std::size_t maxBytes = 0;                      // 0: no cap
  std::chrono::milliseconds idleTimeout{30000};  // no data for this long ends the fetch
  std::chrono::milliseconds connectTimeout{30000};
  http::TimeBounds bounds = {};      // each attempt's low-speed bound and deadline
  http::Session* session = nullptr;  // keeps connections from fetch to fetch; nullptr: the fetch's own
  // A further judgement of a 2xx answer by its Content-Type ("" when it has none), before any of
  // its body is taken; false makes the fetch fail. Unset: every 2xx answer is taken.
  std::function<bool(std::string_view contentType)> acceptType = {};
  // Out: why the fetch failed (the last attempt's reason); untouched when it did not.
  http::Reason* reason = nullptr;
  // Bytes so far and the announced total when known, after each piece of the body. Saving into a
  // file: the bytes in the file and the file's whole size, a resumed attempt counting on from the
  // bytes kept, one started again from zero starting again from zero.
  std::function<void(std::uint64_t received, std::optional<std::uint64_t> total)> progress = {};
  // Transient failures (see http::IsTransient) are retried as this says; nullptr: one attempt only.
  const http::RetryPolicy* retry = nullptr;
  // A file of certificates trusted in place of the system's; empty: the system's.
  std::string trustedCertificates = {};
};

// True when a Content-Type names text, HTML, JSON or XML: an error or login page, never the media
// a fetch asked for.
bool IsTextType(std::string_view contentType);

// GET of a GB18030 address (prepared as WebRequest prepares it); http/https only; redirects followed
// (never https to http, at most 10); bounded by the idle timeout and `bounds`. A status other than
// 2xx, an answer acceptType refuses, an answer with a Content-Encoding (none is asked for: its
// bytes are not the file's), a broken transfer, a body shorter than its Content-Length, more than
// maxBytes, or a stop: nullopt.
std::optional<std::string> FetchBytes(std::string_view url, const FetchOptions& options = {});

enum class SaveResult {
  Saved,
  FetchFailed,
  WriteFailed,
  NoSpace,  // a write found no room: the disk or quota is full, or the file size limit reached
  Cancelled,
  Declined,  // the target declined an answer by its head
};

// Streams the body into `target`'s file, which is completed and placed only after the fetch
// succeeded and every write succeeded. A file is never placed empty, partial, refused or from an error
// page (nothing is written for a refused answer), and the target discards it on every other path.
// A retry goes on from the bytes already in the file ("Range: bytes=N-", with If-Range when the
// first answer named an ETag or a date) when the server answers 206 with a Content-Range that starts
// there and ends at the size known so far; any other answer to it (200, 416, another range) starts
// the file again from zero. The file saved is the one a single fetch would give.
SaveResult FetchToFile(std::string_view url, SaveTarget& target, const FetchOptions& options = {});

// The same into a new temporary file in `target`'s folder renamed over `target` (ReplaceFileTarget):
// an existing target is never replaced by anything but a complete answer, and no temporary file is
// left behind on any path.
SaveResult FetchToFile(std::string_view url, const std::filesystem::path& target, const FetchOptions& options = {});

}  // namespace orvane
