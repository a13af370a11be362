#include "http/HttpFetch.h"

#include "http/AsciiCase.h"
#include "http/HeaderLines.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace orvane {
namespace {

enum class FetchEnd { Done, Failed, WriteFailed, Cancelled, Declined };

bool AcceptsType(const FetchOptions& options, const http::ResponseHead& head) {
  return !options.acceptType || options.acceptType(http::FindHeader(head.headers, "Content-Type").value_or(""));
}

// A fetch asks for no encoding: an encoded body is not the bytes of the file.
bool Encoded(const http::ResponseHead& head) {
  const std::optional<std::string_view> encoding = http::FindHeader(head.headers, "Content-Encoding");
  return encoding && !encoding->empty() && !http::EqualsIgnoringCase(*encoding, "identity");
}

// Why an answer the sink refused by its head was not taken: its status, its encoding or its kind.
http::Reason Judged(const FetchOptions& options, const http::ResponseHead& head) {
  if (!http::IsSuccessStatus(head.status)) return {http::Cause::Status, head.status};
  if (Encoded(head)) return {http::Cause::Encoded, head.status};
  if (!AcceptsType(options, head)) return {http::Cause::NotWanted, head.status};
  return {};
}

class StringSink final : public http::BodySink {
 public:
  explicit StringSink(const FetchOptions& options) : options_(options) {}
  bool Accept(const http::ResponseHead& head) override {
    bytes_.clear();
    return Judged(options_, head).cause == http::Cause::None;
  }
  bool Write(std::string_view bytes) override {
    bytes_.append(bytes);
    return true;
  }
  std::string& bytes() { return bytes_; }

 private:
  const FetchOptions& options_;
  std::string bytes_;
};

// The file of one save, kept from attempt to attempt: a 200 answer writes it from zero, a 206
// answer that continues it exactly is appended.
class PartialFileSink final : public http::BodySink {
 public:
  PartialFileSink(const FetchOptions& options, SaveTarget& target, const PartialFile& file)
      : options_(options), target_(target), fd_(file.fd) {
    if (file.size == 0) return;
    if (file.validator.empty()) {
      truncate_ = true;  // bytes of an answer that cannot be asked for again
      return;
    }
    size_ = file.size;
    total_ = file.total;
    validator_ = file.validator;
    if (::lseek(fd_, static_cast<off_t>(size_), SEEK_SET) < 0) {
      size_ = 0;
      truncate_ = true;
    }
  }

  bool Accept(const http::ResponseHead& head) override {
    restart_ = false;
    if (head.status == 206 && resumeFrom_ > 0) {
      const std::optional<std::string_view> value = http::FindHeader(head.headers, "Content-Range");
      const std::optional<http::ContentRange> range = value ? http::ParseContentRange(*value) : std::nullopt;
      // Only the rest of the very file started: from our byte on, to the end of the size known.
      const std::optional<unsigned long long> total = range ? range->total : std::nullopt;
      if (!range || range->first != resumeFrom_ || (total && range->last + 1 != *total) ||
          (total_ && total != total_)) {
        restart_ = true;
        return false;
      }
      if (Judged(options_, head).cause != http::Cause::None) return false;
      if (total) total_ = *total;
      return HeadAccepted(resumeFrom_);
    }
    if (head.status == 416 && resumeFrom_ > 0) {
      restart_ = true;
      return false;
    }
    if (head.status == 206 || Judged(options_, head).cause != http::Cause::None) return false;
    // The whole body: what the file held goes.
    if (size_ > 0) truncate_ = true;
    size_ = 0;
    const std::optional<std::string_view> length = http::FindHeader(head.headers, "Content-Length");
    total_ = length ? http::ParseLength(*length) : std::nullopt;
    validator_.clear();
    if (const std::optional<std::string_view> tag = http::FindHeader(head.headers, "ETag");
        tag && !tag->starts_with("W/")) {
      validator_ = *tag;
    } else if (const std::optional<std::string_view> date = http::FindHeader(head.headers, "Last-Modified")) {
      validator_ = *date;
    }
    return HeadAccepted(0);
  }

  bool Write(std::string_view bytes) override {
    if (truncate_) {
      if (::ftruncate(fd_, 0) != 0 || ::lseek(fd_, 0, SEEK_SET) != 0) {
        error_ = errno;
        return false;
      }
      truncate_ = false;
    }
    // The target may take the body in smaller pieces (a bandwidth limit does): progress follows each.
    while (!bytes.empty()) {
      const ssize_t written = target_.Write(fd_, bytes);
      if (written <= 0) {
        error_ = written < 0 ? errno : ENOSPC;
        return false;
      }
      bytes.remove_prefix(static_cast<std::size_t>(written));
      size_ += static_cast<std::uint64_t>(written);
      if (options_.progress) options_.progress(size_, total_);
    }
    return true;
  }

  // Before each attempt: the header lines that ask for the rest of the file, if any of it is here.
  std::string RequestHeaders() {
    resumeFrom_ = size_;
    std::string lines = "Accept: */*";
    if (resumeFrom_ > 0) {
      lines += "\r\nRange: bytes=" + std::to_string(resumeFrom_) + "-";
      if (!validator_.empty()) lines += "\r\nIf-Range: " + validator_;
    }
    return lines;
  }
  // The answer did not continue the file: the next attempt fetches it from zero.
  bool Restart() {
    if (!restart_) return false;
    restart_ = false;
    if (size_ > 0) truncate_ = true;
    size_ = 0;
    total_.reset();
    validator_.clear();
    return true;
  }
  // Some of the file came, and all of it when its size is known (libcurl checked each answer's own
  // length; this checks that the pieces add up).
  bool Complete() const { return size_ > 0 && (!total_ || *total_ == size_); }
  std::uint64_t size() const { return size_; }
  bool declined() const { return declined_; }
  int error() const { return error_; }  // errno of the write that failed

 private:
  bool HeadAccepted(std::uint64_t from) {
    declined_ = !target_.AcceptHead({.from = from, .validator = validator_, .total = total_});
    return !declined_;
  }

  const FetchOptions& options_;
  SaveTarget& target_;
  int fd_;
  std::uint64_t size_ = 0;        // bytes in the file
  std::uint64_t resumeFrom_ = 0;  // what the current attempt asked to start from
  std::optional<std::uint64_t> total_;
  std::string validator_;  // ETag or Last-Modified of the answer the file started with
  bool truncate_ = false;  // the file still holds bytes of an answer that was given up
  bool restart_ = false;
  bool declined_ = false;
  int error_ = 0;
};

http::Request FetchRequest(std::string_view url, const FetchOptions& options) {
  http::Request request;
  request.url = url;
  request.headers = [](const http::Hop&) { return std::string("Accept: */*"); };
  request.connectTimeout = options.connectTimeout;
  request.idleTimeout = options.idleTimeout;
  request.bounds = options.bounds;
  request.trustedCertificates = options.trustedCertificates;
  request.maxBodyBytes = options.maxBytes;
  request.stop = options.stop;
  return request;
}

const http::RetryPolicy& Policy(const FetchOptions& options) {
  static const http::RetryPolicy none{.delays = {}};
  return options.retry != nullptr ? *options.retry : none;
}

bool IsNoSpace(int error) { return error == ENOSPC || error == EDQUOT || error == EFBIG; }

// The reason of a failed attempt: what the exchange met, or why its answer was not taken.
http::Reason AttemptReason(const FetchOptions& options, const http::Response& response) {
  if (response.failure == http::Failure::Refused) {
    const http::Reason judged = Judged(options, response.head);
    if (judged.cause != http::Cause::None) return judged;
  }
  return http::ReasonOf(response.failure, response.head.status);
}

}  // namespace

bool IsTextType(std::string_view contentType) {
  std::string media = http::AsciiLowered(contentType.substr(0, contentType.find(';')));
  const std::size_t first = media.find_first_not_of(" \t");
  media = first == std::string::npos ? std::string() : media.substr(first);
  return media.starts_with("text/") || media.find("html") != std::string::npos ||
         media.find("json") != std::string::npos || media.find("xml") != std::string::npos;
}

std::optional<std::string> FetchBytes(std::string_view url, const FetchOptions& options) {
  http::Request request = FetchRequest(url, options);
  request.progress = options.progress;
  std::optional<http::Session> own;
  http::Session& session = options.session != nullptr ? *options.session : own.emplace();
  http::Retrier retrier(Policy(options), options.stop);
  while (true) {
    StringSink sink(options);
    const http::Response response = session.Send(request, &sink);
    if (response.Ok()) return std::move(sink.bytes());
    if (options.reason != nullptr) *options.reason = AttemptReason(options, response);
    if (!retrier.WaitBeforeRetry(response.failure, response.head.status, response.head.headers)) return std::nullopt;
  }
}

SaveResult FetchToFile(std::string_view url, const std::filesystem::path& target, const FetchOptions& options) {
  ReplaceFileTarget file(target);
  return FetchToFile(url, file, options);
}

SaveResult FetchToFile(std::string_view url, SaveTarget& target, const FetchOptions& options) {
  PartialFile* const file = target.Open();
  if (file == nullptr) return SaveResult::WriteFailed;

  PartialFileSink sink(options, target, *file);
  http::Request request = FetchRequest(url, options);
  std::string headers;
  request.headers = [&headers](const http::Hop&) { return headers; };
  std::optional<http::Session> own;
  http::Session& session = options.session != nullptr ? *options.session : own.emplace();
  http::Retrier retrier(Policy(options), options.stop);
  FetchEnd end = FetchEnd::Failed;
  http::Reason reason;
  while (true) {
    headers = sink.RequestHeaders();
    const http::Response response = session.Send(request, &sink);
    if (response.Ok()) {
      // An empty answer is no audio file: it never replaces one.
      if (sink.Complete()) {
        end = FetchEnd::Done;
      } else {
        reason = {sink.size() == 0 ? http::Cause::NotWanted : http::Cause::BrokeOff, response.head.status};
      }
      break;
    }
    reason = AttemptReason(options, response);
    if (sink.declined()) {
      end = FetchEnd::Declined;
      break;
    }
    if (response.failure == http::Failure::Cancelled) {
      end = FetchEnd::Cancelled;
      break;
    }
    if (response.failure == http::Failure::WriteFailed) {
      end = FetchEnd::WriteFailed;
      break;
    }
    if (sink.Restart()) continue;  // at once: the server answered, only not with the rest
    if (!retrier.WaitBeforeRetry(response.failure, response.head.status, response.head.headers)) break;
  }
  if (end == FetchEnd::Failed && options.stop.stop_requested()) end = FetchEnd::Cancelled;

  int closeError = 0;  // some file systems report a full disk only when the file is closed
  if (end == FetchEnd::Done) {
    if (!target.Complete(*file)) {
      closeError = errno;
    } else if (target.Place(*file)) {
      return SaveResult::Saved;
    }
  }
  target.Discard(*file);
  const auto failed = [&options](http::Reason why, SaveResult result) {
    if (options.reason != nullptr) *options.reason = why;
    return result;
  };
  switch (end) {
    case FetchEnd::Declined: return SaveResult::Declined;
    case FetchEnd::WriteFailed:
      return IsNoSpace(sink.error()) ? failed({http::Cause::NoSpace}, SaveResult::NoSpace)
                                     : failed({http::Cause::WriteFailed}, SaveResult::WriteFailed);
    case FetchEnd::Done:
      return IsNoSpace(closeError) ? failed({http::Cause::NoSpace}, SaveResult::NoSpace)
                                   : failed({http::Cause::WriteFailed}, SaveResult::WriteFailed);
    case FetchEnd::Cancelled: return SaveResult::Cancelled;
    case FetchEnd::Failed: break;
  }
  return failed(reason, SaveResult::FetchFailed);
}

}  // namespace orvane
