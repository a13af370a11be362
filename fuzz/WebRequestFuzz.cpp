// WebRequest against a loopback server that answers with the fuzz input: never a crash; a failed
// call writes a failure message and returns an empty text; an answered one returns the decoded body
// it reports, with the status text of its status line; every request line and Host line that
// reaches the wire is printable ASCII.
//
// Input: an options byte, then up to four raw answers, fields apart (the n-th request gets the n-th
// answer, the last one repeats). Options: bits 0-1 the method (GET, POST, HEAD, GET), bit 2 through
// the server as a proxy with redirects followed (without it, to the server itself and redirects not
// followed, so that no request leaves loopback), bit 3 https as the first address (through the
// proxy), bit 4 cookies to send, bit 5 cookies not merged, bit 6 extra header lines, bit 7 two calls
// over one session, with connections kept open where the answer says where it ends.
#include "AnswerServer.h"
#include "FuzzSupport.h"
#include "http/HttpClient.h"
#include "platform/CodePage.h"
#include "text/Gb18030Search.h"
#include "web/ResponseDecoding.h"
#include "web/WebRequest.h"

#include <curl/curl.h>

#include <csignal>

using namespace orvane;
using namespace orvane::fuzz;

namespace {

AnswerServer* server = nullptr;
std::vector<std::string> failureMessages;

bool PrintableAscii(std::string_view line) {
  return std::all_of(line.begin(), line.end(), [](char c) { return c >= 0x20 && c < 0x7F; });
}

void CheckRequestHead(std::string_view head) {
  const std::string_view requestLine = head.substr(0, head.find("\r\n"));
  ORVANE_FUZZ_CHECK(PrintableAscii(requestLine));
  const std::size_t target = requestLine.find(' ');
  ORVANE_FUZZ_CHECK(target != std::string_view::npos && requestLine.ends_with(" HTTP/1.1"));
  ORVANE_FUZZ_CHECK(requestLine.find(' ', target + 1) == requestLine.size() - 9);
  for (std::size_t from = 0; from < head.size();) {
    const std::size_t end = std::min(head.find("\r\n", from), head.size());
    const std::string_view line = head.substr(from, end - from);
    if (line.starts_with("Host:")) ORVANE_FUZZ_CHECK(PrintableAscii(line));
    from = end + 2;
  }
}

void CallAndCheck(std::string_view url, WebRequestOptions options) {
  // No status text or header block is a bare line break: it marks an output never written.
  const std::string unset = "\r\n";
  std::string headers = unset;
  std::string status = unset;
  std::string bytes;
  std::string received;
  std::string location;
  http::Failure failure = http::Failure::Cancelled;
  int statusCode = -1;
  options.statusText = &status;
  options.responseHeaders = &headers;
  options.responseBytes = &bytes;
  options.receivedCookies = &received;
  options.redirectLocation = &location;
  options.failure = &failure;
  options.statusCode = &statusCode;

  const std::string text = WebRequest(url, options);

  ORVANE_FUZZ_CHECK(failure != http::Failure::Cancelled);
  if (failure != http::Failure::None) {
    ORVANE_FUZZ_CHECK(text.empty() && statusCode == 0);
    ORVANE_FUZZ_CHECK(std::find(failureMessages.begin(), failureMessages.end(), status) != failureMessages.end());
    return;
  }
  // The status text is the status line from its 10th character; the returned headers have every
  // "Set-Cookie" in one letter case.
  ORVANE_FUZZ_CHECK(headers != unset && headers.size() >= 5 && EqualFolded(headers.data(), "http/", 5));
  const std::string_view statusLine = std::string_view(headers).substr(0, headers.find("\r\n"));
  const std::string_view lineStatus = statusLine.size() > 9 ? statusLine.substr(9) : std::string_view();
  ORVANE_FUZZ_CHECK(lineStatus.size() == status.size() && EqualFolded(status.data(), lineStatus.data(), status.size()));
  ORVANE_FUZZ_CHECK(text == DecodeResponseText(std::string_view(bytes).substr(0, bytes.find('\0')), bytes));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  std::signal(SIGPIPE, SIG_IGN);
  curl_global_init(CURL_GLOBAL_DEFAULT);
  server = new AnswerServer();  // lives as long as the process
  for (const char* message :
       {"701 解析URL地址失败!", "702 创建WinHttp会话失败!", "703 创建WinHttp连接失败!", "707 设置代理凭证失败!",
        "710 设置协议头失败!", "711 发送请求失败!", "712 服务器未响应!", "713 读取数据失败!"}) {
    failureMessages.push_back(codepage::Utf8ToGb18030(message));
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string_view> fields = Fields(AsText(data, size), 5);
  const unsigned flags = TakeFlags(fields[0]);
  const bool twoCalls = (flags & 128) != 0;
  server->SetAnswers(std::vector<std::string>(fields.begin(), fields.end()), twoCalls);

  const std::string hostPort = "127.0.0.1:" + std::to_string(server->port());
  const bool viaProxy = (flags & 4) != 0;
  std::string url = "http://" + hostPort + "/album/1?page=2";
  if (viaProxy) url = std::string((flags & 8) != 0 ? "https" : "http") + "://www.orvane.invalid/album/1?page=2";
  constexpr int kMethods[] = {0, 1, 2, 0};
  std::string sendCookies = "uid=1; token=abc";
  http::Session session;
  WebRequestOptions options;
  options.method = kMethods[flags & 3];
  options.postData = options.method == 1 ? "kw=%D6%D0&page=1" : "";
  options.sendCookies = (flags & 16) != 0 ? &sendCookies : nullptr;
  options.mergeCookies = (flags & 32) == 0;
  if ((flags & 64) != 0) {
    options.extraHeaders = "Referer: http://www.orvane.invalid/\r\nX-Requested-With: XMLHttpRequest";
  }
  options.noRedirect = !viaProxy;
  options.proxyAddress = viaProxy ? std::string_view(hostPort) : std::string_view();
  options.timeoutSeconds = 1;
  options.session = twoCalls ? &session : nullptr;

  CallAndCheck(url, options);
  if (twoCalls) CallAndCheck(url, options);
  for (const std::string& head : server->RequestHeads()) CheckRequestHead(head);
  return 0;
}
