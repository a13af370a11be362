#include "web/WebRequest.h"

#include "http/AsciiCase.h"
#include "http/HeaderLines.h"
#include "http/HttpClient.h"
#include "platform/CodePage.h"
#include "platform/MessagePump.h"
#include "text/Gb18030Search.h"
#include "text/TextHelpers.h"
#include "web/Cookies.h"
#include "web/ResponseDecoding.h"

#include <algorithm>
#include <array>
#include <optional>

namespace orvane {
namespace {

// The numbered message for each failure of the client:
//   701  empty or malformed address, a scheme other than http/https (first address or redirect)
//   702  libcurl could not give us a handle, or it refused the proxy
//   703  name not resolved, connection refused or not made in time, TLS handshake failed, the
//        server's certificate refused
//   707  credentials could not be set
//   710  a header line that cannot be sent (no name, a bare line break or a zero byte inside)
//   711  sending the request failed: a send error, or the body not sent in full when the
//        transfer ended before the response header
//   712  no complete response header: nothing came back, the reply is not HTTP, a timeout or a
//        trickle before the header's end, more than 10 redirects
//   713  the connection was lost, went silent or trickled inside the body, the body was short, or
//        it grew past the caller's bound
std::string FailureMessage(const http::Response& response) {
  std::string_view utf8 = "713 读取数据失败!";
  switch (response.failure) {
    case http::Failure::BadAddress: utf8 = "701 解析URL地址失败!"; break;
    case http::Failure::SetupFailed: utf8 = "702 创建WinHttp会话失败!"; break;
    case http::Failure::CannotConnect:
    case http::Failure::CertificateUntrusted:
    case http::Failure::CertificateExpired:
    case http::Failure::CertificateWrongName: utf8 = "703 创建WinHttp连接失败!"; break;
    case http::Failure::Credentials: utf8 = "707 设置代理凭证失败!"; break;
    case http::Failure::BadHeader: utf8 = "710 设置协议头失败!"; break;
    case http::Failure::SendFailed: utf8 = "711 发送请求失败!"; break;
    case http::Failure::NoCompleteHeader:
    case http::Failure::TooManyRedirects: utf8 = "712 服务器未响应!"; break;
    case http::Failure::TimedOut:
    case http::Failure::TooSlow:
      if (response.head.status == 0) utf8 = "712 服务器未响应!";
      break;
    case http::Failure::None:
    case http::Failure::LostInBody:
    case http::Failure::TooLarge:
    case http::Failure::Refused:
    case http::Failure::WriteFailed:
    case http::Failure::Cancelled: break;
  }
  return codepage::Utf8ToGb18030(utf8);
}

constexpr std::array<http::Method, 8> kMethods = {http::Method::Get,   http::Method::Post,    http::Method::Head,
                                                  http::Method::Put,   http::Method::Options, http::Method::Delete,
                                                  http::Method::Trace, http::Method::Connect};
bool Contains(std::string_view text, std::string_view key, bool ignoreCase) {
  return Gb18030Searcher(text).Find(key, 0, ignoreCase) != kNotFound;
}

// The caller's lines completed by the default lines whose key does not occur yet.
std::string BuildHeaderBlock(std::string_view extraHeaders, bool isPost, std::string_view cookies) {
  std::string block;
  if (!extraHeaders.empty()) {
    block.append(extraHeaders);
    block += "\r\n";
  }
  auto addUnless = [&block](std::string_view key, bool ignoreCase, std::string_view line) {
    if (!Contains(block, key, ignoreCase)) block.append(line);
  };
  addUnless("User-Agent: ", true,
            "User-Agent: Mozilla/5.0 (compatible; MSIE 9.0; Windows NT 6.1; WOW64; Trident/5.0)\r\n");
  addUnless("Accept: ", true, "Accept: text/html, application/xhtml+xml, */*\r\n");
  addUnless("Accept-Encoding: ", true, "Accept-Encoding: gbk, GB2312\r\n");
  addUnless("Accept-Language: ", true, "Accept-Language: zh-cn\r\n");
  if (isPost) addUnless("Content-Type:", false, "Content-Type: application/x-www-form-urlencoded\r\n");
  addUnless("Cache-Control: ", true, "Cache-Control: no-cache\r\n");
  if (!cookies.empty() && !Contains(block, "Cookie: ", true)) {
    block += "Cookie: ";
    block.append(cookies);
    block += "\r\n";
  }
  return block;
}

// The caller's lines without its Authorization and Cookie lines, for a hop to another origin.
std::string WithoutCredentialLines(std::string_view extraHeaders) {
  std::string kept;
  for (const std::string_view line : http::SplitLines(extraHeaders)) {
    const std::optional<http::HeaderField> field = http::ParseHeaderLine(line);
    if (field &&
        (http::EqualsIgnoringCase(field->name, "Authorization") || http::EqualsIgnoringCase(field->name, "Cookie"))) {
      continue;
    }
    if (!kept.empty()) kept += "\r\n";
    kept.append(line);
  }
  return kept;
}

http::Request ClientRequest(std::string_view url, const WebRequestOptions& options) {
  http::Request request;
  request.url = url;
  const bool known = options.method >= 0 && options.method < static_cast<int>(kMethods.size());
  request.method = kMethods[known ? static_cast<std::size_t>(options.method) : 0];
  request.body = options.postData;
  // On another origin the caller's own Authorization and Cookie lines stay behind; the cookies that
  // origin set during this call still go back to it.
  request.headers = [extraHeaders = options.extraHeaders](const http::Hop& hop) {
    const std::string lines = hop.otherOrigin ? WithoutCredentialLines(extraHeaders) : std::string(extraHeaders);
    return BuildHeaderBlock(lines, hop.method == http::Method::Post, hop.cookies);
  };
  request.followRedirects = !options.noRedirect;
  if (options.sendCookies != nullptr) request.cookies = *options.sendCookies;
  request.userName = options.userName;
  request.password = options.password;
  request.proxy = options.proxyAddress;
  request.proxyUserName = options.proxyUserName;
  request.proxyPassword = options.proxyPassword;
  const auto timeout =
      std::chrono::seconds(options.timeoutSeconds > 0 ? std::min(options.timeoutSeconds, 2000000) : 30);
  request.connectTimeout = timeout;
  request.idleTimeout = timeout;
  request.bounds = options.bounds;
  request.maxBodyBytes = options.maxBodyBytes;
  request.stop = options.stop;
  return request;
}

// Status, headers, redirect target and cookies of the final response are written out; returns the response text.
std::string Finish(http::Response& response, const WebRequestOptions& options) {
  if (options.statusText != nullptr) {
    // From the 10th character of the status line: "HTTP/1.1 302 Found" gives "302 Found".
    const std::string& line = response.head.statusLine;
    *options.statusText = line.size() > 9 ? line.substr(9) : std::string();
  }
  const std::string headers = ReplaceMany(response.head.headers, {}, {"Set-Cookie", "Set-Cookie"});
  if (options.responseHeaders != nullptr) *options.responseHeaders = headers;

  std::string received;
  for (const std::string_view line : http::SplitLines(headers)) {
    if (Contains(line, "Set-Cookie", false)) {
      const std::string cookie = line.find(';') != std::string_view::npos ? TextBetween(line, "Set-Cookie:", ";")
                                                                          : ReplaceMany(line, {}, {"Set-Cookie:", ""});
      received += StripCookieBlanks(cookie);
      received += "; ";
    }
    if (http::StartsWithIgnoringCase(line, "Location: ") && options.redirectLocation != nullptr) {
      *options.redirectLocation = std::string(line.substr(10));
    }
    PumpPendingMessages();
  }
  if (!received.empty()) received.resize(received.size() - 2);

  std::string* receivedOut = options.receivedCookies;
  if (receivedOut != nullptr) receivedOut->append(received);
  if (options.mergeCookies && options.sendCookies != nullptr) {
    std::string& target = receivedOut != nullptr ? *receivedOut : received;
    target = MergeCookies(*options.sendCookies, target);
  }

  if (options.responseBytes != nullptr) *options.responseBytes = response.body;
  return DecodeResponseText(std::move(response.body));
}

}  // namespace

std::string WebRequest(std::string_view url, const WebRequestOptions& options) {
  std::optional<http::Session> own;
  http::Session& session = options.session != nullptr ? *options.session : own.emplace();
  http::Response response = session.Send(ClientRequest(url, options));
  if (options.failure != nullptr) *options.failure = response.failure;
  if (options.statusCode != nullptr) *options.statusCode = response.Ok() ? response.head.status : 0;
  std::string text;
  if (response.Ok()) {
    text = Finish(response, options);
  } else if (response.failure != http::Failure::Cancelled && options.statusText != nullptr) {
    *options.statusText = FailureMessage(response);
  }
  PumpPendingMessages();
  return text;
}

}  // namespace orvane
