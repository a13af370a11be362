#include "http/HttpFetch.h"

#include "http/HeaderLines.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <random>

namespace orvane {
namespace {

enum class FetchEnd { Done, Failed, WriteFailed, Cancelled };

// Takes 2xx answers that the caller's judgement lets through.
class FetchSink : public http::BodySink {
 public:
  explicit FetchSink(const FetchOptions& options) : options_(options) {}
  bool Accept(const http::ResponseHead& head) override {
    if (!http::IsSuccessStatus(head.status)) return false;
    return !options_.acceptType || options_.acceptType(http::FindHeader(head.headers, "Content-Type").value_or(""));
  }

 private:
  const FetchOptions& options_;
};

class StringSink final : public FetchSink {
 public:
  using FetchSink::FetchSink;
  bool Write(std::string_view bytes) override {
    bytes_.append(bytes);
    return true;
  }
  std::string& bytes() { return bytes_; }

 private:
  std::string bytes_;
};

class FileSink final : public FetchSink {
 public:
  FileSink(const FetchOptions& options, int fd) : FetchSink(options), fd_(fd) {}
  bool Write(std::string_view bytes) override {
    while (!bytes.empty()) {
      const ssize_t written = ::write(fd_, bytes.data(), bytes.size());
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) {
        error_ = written < 0 ? errno : ENOSPC;
        return false;
      }
      bytes.remove_prefix(static_cast<std::size_t>(written));
      written_ += static_cast<std::size_t>(written);
    }
    return true;
  }
  std::size_t written() const { return written_; }
  int error() const { return error_; }  // errno of the write that failed

 private:
  int fd_;
  std::size_t written_ = 0;
  int error_ = 0;
};

FetchEnd Fetch(std::string_view url, const FetchOptions& options, FetchSink& sink) {
  http::Request request;
  request.url = url;
  request.headers = [](const http::Hop&) { return std::string("Accept: */*"); };
  request.connectTimeout = options.connectTimeout;
  request.idleTimeout = options.idleTimeout;
  request.maxBodyBytes = options.maxBytes;
  request.stop = options.stop;
  request.progress = options.progress;
  std::optional<http::Session> own;
  http::Session& session = options.session != nullptr ? *options.session : own.emplace();
  switch (session.Send(request, &sink).failure) {
    case http::Failure::None: return FetchEnd::Done;
    case http::Failure::WriteFailed: return FetchEnd::WriteFailed;
    case http::Failure::Cancelled: return FetchEnd::Cancelled;
    default: return FetchEnd::Failed;
  }
}

// A new file beside the target, created exclusively (mode 0666 less the umask, as the target
// would get). -1 when the folder does not take one.
int CreateTemporary(const std::filesystem::path& folder, std::filesystem::path& created) {
  static std::atomic<unsigned> counter{0};
  thread_local std::random_device entropy;  // opened once per thread: each opening costs a system call or more
  for (int attempt = 0; attempt < 16; ++attempt) {
    char name[64];
    std::snprintf(name, sizeof(name), ".orvane-%d-%u-%08x.part", static_cast<int>(::getpid()), counter++, entropy());
    created = folder / name;
    const int fd = ::open(created.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) return fd;
    if (errno != EEXIST) return -1;
  }
  return -1;
}

bool IsNoSpace(int error) { return error == ENOSPC || error == EDQUOT || error == EFBIG; }

}  // namespace

bool IsTextType(std::string_view contentType) {
  std::string media(contentType.substr(0, contentType.find(';')));
  for (char& c : media) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  const std::size_t first = media.find_first_not_of(" \t");
  media = first == std::string::npos ? std::string() : media.substr(first);
  return media.starts_with("text/") || media.find("html") != std::string::npos ||
         media.find("json") != std::string::npos || media.find("xml") != std::string::npos;
}

std::optional<std::string> FetchBytes(std::string_view url, const FetchOptions& options) {
  StringSink sink(options);
  if (Fetch(url, options, sink) != FetchEnd::Done) return std::nullopt;
  return std::move(sink.bytes());
}

SaveResult FetchToFile(std::string_view url, const std::filesystem::path& target, const FetchOptions& options) {
  const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
  std::filesystem::path temporary;
  const int fd = CreateTemporary(folder, temporary);
  if (fd < 0) return SaveResult::WriteFailed;

  FileSink sink(options, fd);
  FetchEnd end = Fetch(url, options, sink);
  // An empty answer is no audio file: it never replaces one.
  if (end == FetchEnd::Done && sink.written() == 0) end = FetchEnd::Failed;
  // No fdatasync before the rename: it would hold every download to the disk's write-back speed.
  // The rename still happens only after a complete fetch, every write and the close succeeded.
  const bool stored = end == FetchEnd::Done;
  const bool closed = ::close(fd) == 0;
  // Some file systems report a full disk only when the file is closed.
  const int closeError = closed ? 0 : errno;
  if (stored && closed && ::rename(temporary.c_str(), target.c_str()) == 0) return SaveResult::Saved;
  ::unlink(temporary.c_str());
  switch (end) {
    case FetchEnd::WriteFailed: return IsNoSpace(sink.error()) ? SaveResult::NoSpace : SaveResult::WriteFailed;
    case FetchEnd::Done: return IsNoSpace(closeError) ? SaveResult::NoSpace : SaveResult::WriteFailed;
    case FetchEnd::Cancelled: return SaveResult::Cancelled;
    case FetchEnd::Failed: break;
  }
  return SaveResult::FetchFailed;
}

}  // namespace orvane
