#pragma once
// One libcurl transfer driven by our own loop, so that an idle deadline (reset at every byte) and
// a stop request bound every wait. The client (HttpClient.h) runs every request through it.
// libcurl's handles appear by the incomplete types its header gives them under CURL_STRICTER (set
// for this library's sources), so that this header does not bring libcurl to its includers.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string_view>

struct Curl_easy;
struct Curl_multi;
struct curl_slist;

namespace orvane::http {

struct EasyDeleter {
  void operator()(Curl_easy* easy) const;
};
using EasyHandle = std::unique_ptr<Curl_easy, EasyDeleter>;

struct HeaderListDeleter {
  void operator()(curl_slist* list) const;
};
using HeaderList = std::unique_ptr<curl_slist, HeaderListDeleter>;

// Appends one entry; false when libcurl could not allocate it.
bool AppendHeader(HeaderList& list, const char* line);

inline constexpr long kTransferBufferSize = 256 * 1024;
inline constexpr long kMaxKeptConnections = 8;

// A new easy handle with the settings every transfer of this program shares: HTTP/1.1, http and
// https only, no redirects followed by libcurl (callers follow them by hand), no proxy from the
// environment, no signals, the path sent as it is, a proxy's CONNECT answer kept from the header
// callback, a large receive buffer. nullptr when libcurl cannot make one.
EasyHandle NewEasyHandle(std::chrono::milliseconds connectTimeout);

// Receives what one transfer brings in. Returning false aborts the transfer.
class TransferSink {
 public:
  virtual ~TransferSink() = default;
  // One response header line as received, line break included (every response of the
  // transfer: 1xx answers and trailers too).
  virtual bool OnHeaderLine(std::string_view line) = 0;
  virtual bool OnBody(std::string_view bytes) = 0;
};

struct TransferLimits {
  std::chrono::milliseconds idleTimeout{30000};  // no byte in either direction for this long ends it
  std::stop_token stop = {};
  // Fewer than lowSpeedBytes a second received over a window of lowSpeedTime ends it; 0: never.
  std::uint64_t lowSpeedBytes = 0;
  std::chrono::milliseconds lowSpeedTime{0};
  std::optional<std::chrono::steady_clock::time_point> deadline = {};  // it ends by then
  const std::function<void()>* waiting = nullptr;                      // called before each wait on the sockets
};

enum class TransferEnd {
  Completed,    // libcurl finished; `code` tells how
  Cancelled,    // stop was requested
  IdleTimeout,  // nothing moved for idleTimeout
  TooSlow,      // below the low-speed bound
  Deadline,     // the deadline passed
};

struct TransferOutcome {
  TransferEnd end = TransferEnd::Completed;
  int code = 0;               // libcurl's CURLcode; 0 is CURLE_OK
  bool connected = false;     // a connection to the server (or proxy) was made
  long verifyResult = 0;      // Completed with a certificate failure: OpenSSL's verification result
  std::int64_t uploaded = 0;  // request body bytes sent
};

// Drives easy handles one at a time over one multi handle, whose pool keeps the connections from
// one transfer to the next; never shared between threads.
class TransferDriver {
 public:
  TransferDriver();
  ~TransferDriver();
  TransferDriver(const TransferDriver&) = delete;
  TransferDriver& operator=(const TransferDriver&) = delete;

  bool Valid() const { return multi_ != nullptr; }

  // Runs the transfer configured on `easy` to its end. Installs its own header, write and
  // connection callbacks on `easy`, which forward to `sink`.
  TransferOutcome Run(Curl_easy* easy, TransferSink& sink, const TransferLimits& limits);

  // The sockets of this driver's connections; one that has bytes (or an end) waiting while idle
  // is shut, so that it is never reused.
  void OpenedSocket(int socket) { sockets_.insert(socket); }
  void ClosedSocket(int socket) { sockets_.erase(socket); }

 private:
  // An idle kept connection has nothing to read: bytes there came past the end of the answer
  // before (libcurl 7.88 would read them as the next answer). Such a connection is shut down,
  // which libcurl sees as dead.
  void DropUncleanConnections();

  Curl_multi* multi_ = nullptr;
  std::set<int> sockets_;
};

}  // namespace orvane::http
