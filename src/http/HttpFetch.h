#pragma once
// The simple HTTP fetch: a GET of an address, answered with its body bytes or nothing, or saved
// into a file.
#include "http/HttpClient.h"
#include "http/Reason.h"
#include "http/Retry.h"
#include "platform/BandwidthLimit.h"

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

// A file a save writes into that the caller keeps (FetchToFile's options.partial): open for reading
// and writing, its first `size` bytes the start of the answer whose validator (ETag or
// Last-Modified) and announced length are given.
struct PartialFile {
  int fd = -1;
  std::filesystem::path path;
  std::uint64_t size = 0;
  std::string validator;  // empty: the bytes are not continued but dropped
  std::optional<std::uint64_t> total;
};

struct FetchOptions {
  std::stop_token stop = {};
  std::size_t maxBytes = 0;  // 0: no cap
  std::chrono::milliseconds idleTimeout{30000};     // no data for this long ends the fetch
  std::chrono::milliseconds connectTimeout{30000};
  http::TimeBounds bounds = {};  // each attempt's low-speed bound and deadline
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
  // FetchToFile only: called once with the temporary file, closed and holding the whole answer,
  // just before it is renamed over the target (tags go in here, so the target appears with them).
  // Never called for a fetch that failed or was stopped. It may rewrite the file in place.
  std::function<void(const std::filesystem::path& temporary)> beforeRename = {};
  // FetchToFile only: the body is taken no faster than this budget allows, which other fetches may
  // share (the server then waits on the connection). nullptr: as fast as it comes.
  BandwidthLimit* bandwidth = nullptr;
  // FetchToFile only: the file to write in place of a new temporary one. Its bytes are continued
  // with "Range" and "If-Range" when it has a validator, else dropped. The caller closes it, and
  // removes it when the save did not end in its rename.
  PartialFile* partial = nullptr;
  // FetchToFile only: called when an answer starts the file from its first byte, with that answer's
  // validator ("" when none) and announced length.
  std::function<void(std::string_view validator, std::optional<std::uint64_t> total)> started = {};
  // FetchToFile only: called with the whole length the answer announces before any of its body is
  // written; false ends the save at once with SaveResult::Declined.
  std::function<bool(std::optional<std::uint64_t> total)> beforeBody = {};
  // FetchToFile only: puts the complete temporary file in place of the rename over the target;
  // false when it could not.
  std::function<bool(const std::filesystem::path& temporary)> place = {};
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
  Declined,  // beforeBody said no
};

// Streams the body into a new temporary file in target's folder (exclusive create) and renames it
// over `target` only after the fetch succeeded and every write and the close succeeded. An
// existing target is never replaced by an empty, partial, refused or error-page file (nothing is
// written for a refused answer); no temporary file is left behind on any path.
// A retry goes on from the bytes already in the temporary file ("Range: bytes=N-", with If-Range
// when the first answer named an ETag or a date) when the server answers 206 with a Content-Range
// that starts there and ends at the size known so far; any other answer to it (200, 416, another
// range) starts the file again from zero. The file saved is the one a single fetch would give.
SaveResult FetchToFile(std::string_view url, const std::filesystem::path& target, const FetchOptions& options = {});

}  // namespace orvane
