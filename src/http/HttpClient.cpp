#include "http/HttpClient.h"

#include "http/CurlTransfer.h"
#include "http/HeaderLines.h"
#include "http/RedirectCookies.h"
#include "platform/CodePage.h"

#include <curl/curl.h>

#include <array>

namespace orvane::http {
namespace {

constexpr int kMaxRedirects = 10;
// The body of an answer that is not used (a redirect followed, an answer refused) is read and
// dropped when it announces no more than this, so that its connection can serve the next request;
// a larger or unannounced one ends the connection instead.
constexpr unsigned long long kDrainLimit = 64 * 1024;

constexpr std::array<std::string_view, 8> kMethodNames = {"GET",     "POST",   "HEAD",  "PUT",
                                                          "OPTIONS", "DELETE", "TRACE", "CONNECT"};

// libcurl sends a request that met a closed kept connection again on a new one; only requests that
// may be repeated are let near a kept connection.
bool Repeatable(Method method) { return method != Method::Post && method != Method::Connect; }

// The caller's lines as libcurl's header list, followed by the entries that keep libcurl's own
// Accept, Expect and Content-Type lines off the wire. nullopt for a line that cannot be sent.
std::optional<HeaderList> ToHeaderList(std::string_view block) {
  HeaderList list;
  for (const std::string_view line : SplitLines(block)) {
    if (line.empty()) continue;
    const std::size_t colon = line.find(':');
    if (colon == 0 || colon == std::string_view::npos ||
        line.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos) {
      return std::nullopt;
    }
    std::string entry(line);
    // libcurl drops "Name:" without a value; written "Name;" it sends "Name:".
    if (line.find_first_not_of(" \t", colon + 1) == std::string_view::npos)
      entry = std::string(line.substr(0, colon)) + ";";
    if (!AppendHeader(list, entry.c_str())) return std::nullopt;
  }
  for (const char* suppressed : {"Accept:", "Expect:", "Content-Type:"}) {
    if (!AppendHeader(list, suppressed)) return std::nullopt;
  }
  return list;
}

// What the head of one hop's answer leads to.
enum class Verdict {
  Pending,  // no final header yet
  Deliver,  // the final answer: its body goes to the sink or the response
  Follow,   // a redirect to follow; its body is dropped
  Fail,     // the request ends with `failure`; a body is dropped
};

class Exchange;

// Collects one hop's answer and passes its head to the exchange as soon as it is complete.
class HopReader final : public TransferSink {
 public:
  explicit HopReader(Exchange& exchange) : exchange_(exchange) {}

  bool OnHeaderLine(std::string_view line) override;
  bool OnBody(std::string_view bytes) override;

  Verdict verdict = Verdict::Pending;
  Failure failure = Failure::None;
  ResponseHead head;
  std::string body;
  url::Address next;  // Follow: the target

 private:
  bool complete_ = false;
  bool atStatusLine_ = true;
  Exchange& exchange_;
  std::optional<unsigned long long> length_;
  std::uint64_t received_ = 0;
  unsigned long long dropped_ = 0;
};

class Exchange {
 public:
  Exchange(TransferDriver& driver, const Request& request, BodySink* sink, const std::function<void()>& waiting)
      : driver_(driver),
        request_(request),
        sink_(sink),
        waiting_(waiting),
        method_(request.method),
        body_(request.body) {}

  Response Run();

  // The head of the current hop is complete: decides what it leads to. False ends the transfer.
  bool Judge(HopReader& reader, const std::optional<unsigned long long>& length);
  // One piece of the final body; false ends the transfer (the reader has set the failure).
  bool Deliver(HopReader& reader, std::string_view bytes, std::uint64_t received,
               const std::optional<unsigned long long>& length);

 private:
  // Whether the body of an answer that is not used is read (and dropped) to keep its connection.
  bool DropsBody(int status, const std::optional<unsigned long long>& length) const {
    return method_ == Method::Head || status == 204 || status == 304 || (length && *length <= kDrainLimit);
  }
  std::optional<Failure> ConfigureProxy(CURL* easy);
  bool ConfigureHop(CURL* easy, const HeaderList& headers, bool otherOrigin);
  Failure TransferFailure(const TransferOutcome& outcome, bool headerComplete) const;

  TransferDriver& driver_;
  const Request& request_;
  BodySink* sink_;
  const std::function<void()>& waiting_;
  url::Address first_;
  url::Address address_;
  Method method_;
  std::string_view body_;
  int redirects_ = 0;
  // Strings and lists handed to libcurl outlive the hop's transfer.
  std::string user_;
  std::string password_;
  std::string proxy_;
  std::string proxyUser_;
  std::string proxyPassword_;
  std::string trusted_;
  HeaderList proxyHeaders_;
};

bool HopReader::OnHeaderLine(std::string_view line) {
  if (complete_) return true;  // trailers
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  // libcurl hands over the first line of each answer as its status line, whatever its letter case;
  // a later line that looks like one is a header line.
  if (atStatusLine_) {
    // A new answer (after a 1xx one): only the last one counts.
    atStatusLine_ = false;
    head = ResponseHead();
    const std::optional<StatusLine> status = ParseStatusLine(line);
    head.status = status ? status->code : 0;
    head.statusLine = std::string(line);
    length_.reset();
  }
  head.headers.append(line);
  head.headers += "\r\n";
  if (line.empty()) {
    if (head.status >= 100 && head.status < 200) {  // the real answer follows
      atStatusLine_ = true;
      return true;
    }
    complete_ = true;
    return exchange_.Judge(*this, length_);
  }
  if (const std::optional<HeaderField> field = ParseHeaderLine(line)) {
    if (EqualsIgnoringCase(field->name, "Set-Cookie")) {
      head.cookies.emplace_back(field->value);
    } else if (EqualsIgnoringCase(field->name, "Content-Length")) {
      length_ = ParseLength(field->value);
    }
  }
  return true;
}

bool HopReader::OnBody(std::string_view bytes) {
  if (verdict == Verdict::Deliver) {
    received_ += bytes.size();
    return exchange_.Deliver(*this, bytes, received_, length_);
  }
  dropped_ += bytes.size();
  return dropped_ <= kDrainLimit;
}

bool Exchange::Judge(HopReader& reader, const std::optional<unsigned long long>& length) {
  const auto fail = [&reader](Failure failure) {
    reader.verdict = Verdict::Fail;
    reader.failure = failure;
  };
  const int status = reader.head.status;
  if (request_.followRedirects && url::IsFollowedRedirect(status)) {
    const std::optional<std::string_view> location = FindHeader(reader.head.headers, "Location");
    if (location && !location->empty()) {
      const url::Redirect redirect = url::ResolveRedirect(address_, *location);
      if (redirect.verdict == url::RedirectVerdict::BadAddress) {
        fail(Failure::BadAddress);
        return false;
      }
      if (redirect.verdict == url::RedirectVerdict::Follow) {
        if (redirects_ == kMaxRedirects) {
          fail(Failure::TooManyRedirects);
          return false;
        }
        reader.verdict = Verdict::Follow;
        reader.next = redirect.next;
        return DropsBody(status, length);
      }
      // Refused: the redirect answer is the answer.
    }
  }
  if (sink_ != nullptr && !sink_->Accept(reader.head)) {
    fail(Failure::Refused);
    return DropsBody(status, length);
  }
  reader.verdict = Verdict::Deliver;
  return true;
}

bool Exchange::Deliver(HopReader& reader, std::string_view bytes, std::uint64_t received,
                       const std::optional<unsigned long long>& length) {
  if (request_.maxBodyBytes != 0 && received > request_.maxBodyBytes) {
    reader.failure = Failure::TooLarge;
    return false;
  }
  if (sink_ == nullptr) {
    reader.body.append(bytes);
  } else if (!sink_->Write(bytes)) {
    reader.failure = Failure::WriteFailed;
    return false;
  }
  if (request_.progress) request_.progress(received, length);
  return true;
}

Response Exchange::Run() {
  Response response;
  const auto fail = [&response](Failure failure) {
    response.failure = failure;
    return std::move(response);
  };
  std::optional<url::Address> first = url::PrepareAddress(request_.url);
  if (!first) return fail(Failure::BadAddress);
  if (!driver_.Valid()) return fail(Failure::SetupFailed);
  first_ = *first;
  address_ = *first;
  RedirectCookies hopCookies;
  const TimeBounds& bounds = request_.bounds;
  TransferLimits limits;
  limits.idleTimeout = request_.idleTimeout;
  limits.stop = request_.stop;
  limits.waiting = &waiting_;
  limits.lowSpeedBytes = bounds.lowSpeedBytes;
  limits.lowSpeedTime = bounds.lowSpeedTime;
  if (bounds.deadline.count() > 0) limits.deadline = std::chrono::steady_clock::now() + bounds.deadline;

  for (;; ++redirects_) {
    // A fresh handle for every request: libcurl 7.88 unfolds a folded first header line onto the
    // previous request's freed header when one handle runs a second request. The connections stay
    // in the driver's pool.
    EasyHandle easy = NewEasyHandle(request_.connectTimeout);
    if (!easy) return fail(Failure::SetupFailed);
    if (const std::optional<Failure> failure = ConfigureProxy(easy.get())) return fail(*failure);

    const bool otherOrigin = !url::SameOrigin(address_, first_);
    std::string cookies;
    if (request_.cookies) {
      cookies = redirects_ == 0
                    ? std::string(*request_.cookies)
                    : hopCookies.CookieTextFor(address_, otherOrigin ? std::string_view() : *request_.cookies);
    }
    const std::string block =
        request_.headers ? request_.headers(Hop{address_, method_, otherOrigin, cookies}) : std::string();
    const std::optional<HeaderList> headers = ToHeaderList(block);
    if (!headers) return fail(Failure::BadHeader);
    if (!ConfigureHop(easy.get(), *headers, otherOrigin)) return fail(Failure::Credentials);

    HopReader reader(*this);
    const TransferOutcome outcome = driver_.Run(easy.get(), reader, limits);
    if (outcome.end == TransferEnd::Cancelled) return fail(Failure::Cancelled);
    switch (reader.verdict) {
      case Verdict::Follow:
        // However its dropped body ended, the redirect's head is all that counts.
        if (request_.cookies) hopCookies.Absorb(reader.head.cookies, address_);
        // A 303 asks for a GET; a POST answered by 301 or 302 becomes a GET, as browsers do.
        if ((reader.head.status == 303 && method_ != Method::Head) ||
            (reader.head.status <= 302 && method_ == Method::Post)) {
          method_ = Method::Get;
          body_ = {};
        }
        address_ = reader.next;
        continue;
      case Verdict::Fail: response.head = std::move(reader.head); return fail(reader.failure);
      case Verdict::Deliver:
        response.head = std::move(reader.head);
        if (reader.failure != Failure::None) return fail(reader.failure);
        if (outcome.end == TransferEnd::Completed && outcome.code == CURLE_OK) {
          response.body = std::move(reader.body);
          return response;
        }
        return fail(TransferFailure(outcome, true));
      case Verdict::Pending: break;
    }
    return fail(TransferFailure(outcome, false));
  }
}

// OpenSSL's verification results (X509_V_ERR_*) that say why a certificate was refused.
Failure CertificateFailure(long verifyResult) {
  switch (verifyResult) {
    case 9:   // not yet valid
    case 10:  // expired
      return Failure::CertificateExpired;
    case 62:  // host name mismatch
    case 64:  // IP address mismatch
    // The chain was trusted, and libcurl's own check of the name refused it (7.88 leaves 1 here).
    case 0:
    case 1: return Failure::CertificateWrongName;
    default: return Failure::CertificateUntrusted;
  }
}

Failure Exchange::TransferFailure(const TransferOutcome& outcome, bool headerComplete) const {
  if (outcome.end == TransferEnd::TooSlow) return Failure::TooSlow;
  if (outcome.end == TransferEnd::Deadline) return Failure::TimedOut;
  if (outcome.end == TransferEnd::Completed) {
    if (outcome.code == CURLE_PEER_FAILED_VERIFICATION) return CertificateFailure(outcome.verifyResult);
    if (outcome.code == CURLE_SSL_CACERT_BADFILE) return Failure::CertificateUntrusted;
  }
  if (!outcome.connected) {
    switch (outcome.code) {
      case CURLE_UNSUPPORTED_PROTOCOL:
      case CURLE_URL_MALFORMAT: return Failure::BadAddress;
      case CURLE_SEND_ERROR: return Failure::SendFailed;
      default: return Failure::CannotConnect;
    }
  }
  const bool silent = outcome.end == TransferEnd::IdleTimeout;
  if (headerComplete) return silent ? Failure::TimedOut : Failure::LostInBody;
  if (outcome.end == TransferEnd::Completed && outcome.code == CURLE_SEND_ERROR) return Failure::SendFailed;
  // A server that stops reading the body stalls the send, not the answer.
  const std::size_t bodySize = method_ == Method::Head ? 0 : body_.size();
  if (outcome.uploaded < static_cast<curl_off_t>(bodySize)) return Failure::SendFailed;
  return silent ? Failure::TimedOut : Failure::NoCompleteHeader;
}

// A proxy that cannot be set fails the setup, its credentials fail as credentials.
std::optional<Failure> Exchange::ConfigureProxy(CURL* easy) {
  // The caller's lines go to the server only, and libcurl adds no Proxy-Connection line.
  proxyHeaders_.reset();
  if (!AppendHeader(proxyHeaders_, "Proxy-Connection:")) return Failure::SetupFailed;
  curl_easy_setopt(easy, CURLOPT_HEADEROPT, CURLHEADER_SEPARATE);
  curl_easy_setopt(easy, CURLOPT_PROXYHEADER, proxyHeaders_.get());
  if (request_.proxy.empty()) return std::nullopt;
  proxy_ = codepage::Gb18030ToUtf8(request_.proxy);
  if (proxy_.find("://") == std::string::npos) proxy_ = "http://" + proxy_;
  if (curl_easy_setopt(easy, CURLOPT_PROXY, proxy_.c_str()) != CURLE_OK) return Failure::SetupFailed;
  if (request_.proxyUserName.empty() || request_.proxyPassword.empty()) return std::nullopt;
  proxyUser_ = codepage::Gb18030ToUtf8(request_.proxyUserName);
  proxyPassword_ = codepage::Gb18030ToUtf8(request_.proxyPassword);
  const bool set = curl_easy_setopt(easy, CURLOPT_PROXYUSERNAME, proxyUser_.c_str()) == CURLE_OK &&
                   curl_easy_setopt(easy, CURLOPT_PROXYPASSWORD, proxyPassword_.c_str()) == CURLE_OK &&
                   curl_easy_setopt(easy, CURLOPT_PROXYAUTH, CURLAUTH_BASIC) == CURLE_OK;
  return set ? std::nullopt : std::optional<Failure>(Failure::Credentials);
}

bool Exchange::ConfigureHop(CURL* easy, const HeaderList& headers, bool otherOrigin) {
  const std::string method(MethodName(method_));
  bool ok = curl_easy_setopt(easy, CURLOPT_URL, address_.url.c_str()) == CURLE_OK &&
            curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers.get()) == CURLE_OK &&
            curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L) == CURLE_OK &&
            curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str()) == CURLE_OK &&
            curl_easy_setopt(easy, CURLOPT_FRESH_CONNECT, Repeatable(method_) ? 0L : 1L) == CURLE_OK;
  if (method_ == Method::Head) {
    ok = ok && curl_easy_setopt(easy, CURLOPT_NOBODY, 1L) == CURLE_OK;  // or libcurl waits for a body
  } else if (!body_.empty()) {
    ok = ok && curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body_.size())) == CURLE_OK &&
         curl_easy_setopt(easy, CURLOPT_POSTFIELDS, body_.data()) == CURLE_OK;
  }
  if (!request_.trustedCertificates.empty()) {
    trusted_ = std::string(request_.trustedCertificates);
    ok = ok && curl_easy_setopt(easy, CURLOPT_CAINFO, trusted_.c_str()) == CURLE_OK &&
         curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr) == CURLE_OK;
  }
  // Server credentials go to the first address's origin only.
  if (!request_.userName.empty() && !request_.password.empty() && !otherOrigin) {
    user_ = codepage::Gb18030ToUtf8(request_.userName);
    password_ = codepage::Gb18030ToUtf8(request_.password);
    ok = ok && curl_easy_setopt(easy, CURLOPT_USERNAME, user_.c_str()) == CURLE_OK &&
         curl_easy_setopt(easy, CURLOPT_PASSWORD, password_.c_str()) == CURLE_OK &&
         curl_easy_setopt(easy, CURLOPT_HTTPAUTH, CURLAUTH_BASIC) == CURLE_OK;
  }
  return ok;
}

}  // namespace

std::string_view MethodName(Method method) { return kMethodNames[static_cast<std::size_t>(method)]; }

Session::Session() : driver_(std::make_unique<TransferDriver>()) {}

Session::~Session() = default;

Response Session::Send(const Request& request, BodySink* sink) {
  return Exchange(*driver_, request, sink, waiting_).Run();
}

ClientLibrary::ClientLibrary() { curl_global_init(CURL_GLOBAL_DEFAULT); }

ClientLibrary::~ClientLibrary() { curl_global_cleanup(); }

}  // namespace orvane::http
