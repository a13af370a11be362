#pragma once
// The program's HTTP client: one request in, one value out. A Session keeps its connections from
// request to request, to any number of hosts side by side; each worker holds one for its whole run.
#include "http/TimeBounds.h"
#include "http/Url.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::http {

enum class Method { Get, Post, Head, Put, Options, Delete, Trace, Connect };

std::string_view MethodName(Method method);

inline bool IsSuccessStatus(int status) { return status >= 200 && status <= 299; }

enum class Failure {
  None,
  BadAddress,            // the address or a redirect target is malformed, or not http or https
  SetupFailed,           // libcurl gave no handle, or refused the proxy
  Credentials,           // credentials could not be set
  BadHeader,             // a request header line that cannot be sent
  CannotConnect,         // name not resolved, connection refused or not made in time, TLS failed
  CertificateUntrusted,  // the server's certificate is not signed by a trusted authority
  CertificateExpired,    // the server's certificate has expired (or is not valid yet)
  CertificateWrongName,  // the server's certificate is for another name
  SendFailed,            // the request or its body could not be sent
  NoCompleteHeader,      // nothing came back, the reply is not HTTP, or its header is broken
  TooManyRedirects,      // more than 10
  TimedOut,              // silent for the idle timeout, or past the deadline (status: 0 before its header)
  TooSlow,               // fewer than lowSpeedBytes a second came over lowSpeedTime
  LostInBody,            // the connection broke inside the body, or the body was shorter than announced
  TooLarge,              // the body grew past maxBodyBytes
  Refused,               // the sink refused the final answer by its head
  WriteFailed,           // the sink could not store the body
  Cancelled,             // the stop token fired
};

// The head of the final answer (redirects followed and 1xx answers are left out).
struct ResponseHead {
  int status = 0;                    // 0 until a final header came
  std::string statusLine;            // "HTTP/1.1 200 OK", no line break
  std::string headers;               // every line up to the blank one, each ending in "\r\n"
  std::vector<std::string> cookies;  // values of its Set-Cookie lines, in order
};

struct Response {
  Failure failure = Failure::None;
  ResponseHead head;
  std::string body;  // the body, unless a sink took it
  bool Ok() const { return failure == Failure::None; }
};

// Takes the body of the final answer instead of Response::body.
class BodySink {
 public:
  virtual ~BodySink() = default;
  // Called when the final header is complete, before any of its body. False refuses the answer:
  // nothing of it reaches Write and the request ends with Failure::Refused.
  virtual bool Accept(const ResponseHead& head) = 0;
  virtual bool Write(std::string_view bytes) = 0;
};

// What changes from one hop of a request to the next.
struct Hop {
  const url::Address& address;
  Method method;             // a 303 (or a 301/302 after a POST) turns it into a GET
  bool otherOrigin;          // not the scheme, host and port of the first address
  std::string_view cookies;  // the cookie text for this hop, when cookies are kept
};

struct Request {
  std::string_view url;  // GB18030, http or https (see url::PrepareAddress)
  Method method = Method::Get;
  std::string_view body;  // sent as it is with any method but HEAD; empty sends none
  // The caller's header lines for one hop, separated by "\r\n". libcurl adds Host, the
  // credentials and Content-Length; nothing else.
  std::function<std::string(const Hop&)> headers;
  bool followRedirects = true;
  // Cookie handling: the text sent on the first hop; cookies set by redirect answers join it on
  // later hops (on another origin without the caller's own). nullopt: none kept or sent.
  std::optional<std::string_view> cookies;
  std::string_view userName;  // Basic, to the first address's origin only
  std::string_view password;
  std::string_view proxy;          // host:port; empty: none (never from the environment)
  std::string_view proxyUserName;  // Basic
  std::string_view proxyPassword;
  std::chrono::milliseconds connectTimeout{30000};
  std::chrono::milliseconds idleTimeout{30000};  // nothing moved for this long ends the request
  // Too slow ends it as TooSlow (time spent in the sink does not count), past the deadline as TimedOut.
  TimeBounds bounds = {};
  // A file of certificates trusted in place of the system's; empty: the system's.
  std::string_view trustedCertificates;
  std::size_t maxBodyBytes = 0;  // 0: no bound
  std::stop_token stop = {};
  // After each piece of the final body: bytes so far and the announced total when known.
  std::function<void(std::uint64_t received, std::optional<std::uint64_t> total)> progress;
};

class TransferDriver;

// One connection pool. Never shared between threads; no locks.
class Session {
 public:
  Session();
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Runs the request to its final answer: redirects followed (at most 10, http and https only,
  // never from https to http, credentials and the caller's cookies kept from other origins), each
  // request on a fresh handle over the pooled connections. A request on a kept connection the
  // server has closed is sent again on a new one (GET, HEAD, PUT, OPTIONS, DELETE, TRACE: POST
  // and CONNECT always take a new connection). The body goes to `sink` when given.
  Response Send(const Request& request, BodySink* sink = nullptr);

  // Called while any request of this session waits on the network, at least every 100 ms, on the
  // session's thread: what its owner does while the connection is idle. It must not send a request
  // on this session.
  void SetWaiting(std::function<void()> waiting) { waiting_ = std::move(waiting); }

 private:
  std::unique_ptr<TransferDriver> driver_;
  std::function<void()> waiting_;
};

// libcurl's process-wide set-up, for as long as this lives: made in main before any thread starts
// and ended after every worker has.
class ClientLibrary {
 public:
  ClientLibrary();
  ~ClientLibrary();
  ClientLibrary(const ClientLibrary&) = delete;
  ClientLibrary& operator=(const ClientLibrary&) = delete;
};

}  // namespace orvane::http
