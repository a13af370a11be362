/*
 * Performs one blocking libcurl GET and gathers its result, status, chosen headers and body into a
 * Fetched. Receive, the write callback, counts every body byte into received and either hands each
 * piece to the caller's sink or appends it to body. Header, the header callback, picks out
 * Content-Range and Retry-After. The Receiver and the Fetched live on Fetch's stack, and the
 * callbacks reach them only during curl_easy_perform.
 */
#include "Fetch.h"

#include <cctype>
#include <utility>

namespace orvane::testing {
namespace {

// Both the Fetched and the sink are bundled here because CURLOPT_WRITEDATA passes a single pointer
// to Receive.
struct Receiver {
  Fetched* fetched;
  const std::function<void(const char*, std::size_t)>* sink;
};

std::size_t Receive(char* data, std::size_t size, std::size_t count, void* user) {
  auto* receiver = static_cast<Receiver*>(user);
  const std::size_t n = size * count;
  // received is counted even when a sink takes the bytes, so callers can see how much arrived
  // while body stays empty.
  receiver->fetched->received += n;
  // An empty std::function, the default in Fetch.h, means the body is collected instead.
  if (*receiver->sink) {
    (*receiver->sink)(data, n);
  } else {
    receiver->fetched->body.append(data, n);
  }
  // Returning anything other than the full count makes libcurl abort the transfer with a write
  // error.
  return n;
}

std::size_t Header(char* data, std::size_t size, std::size_t count, void* user) {
  auto* fetched = static_cast<Fetched*>(user);
  std::string line(data, size * count);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  for (auto [name, field] :
       {std::pair{"content-range: ", &fetched->contentRange}, std::pair{"retry-after: ", &fetched->retryAfter}}) {
    const std::string prefix = name;
    // Only the first prefix.size() characters are lowercased and compared, so the header name
    // matches in any case but needs exactly one space after the colon. A repeated header keeps its
    // last value.
    std::string lower = line.substr(0, prefix.size());
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower == prefix) *field = line.substr(prefix.size());
  }
  return size * count;
}

}  // namespace

Fetched Fetch(const std::string& url, const std::function<void(const char*, std::size_t)>& sink,
              const std::string& range) {
  Fetched fetched;
  Receiver receiver{&fetched, &sink};
  CURL* curl = curl_easy_init();
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  // Keeps libcurl from using signals, since the tests call Fetch from several threads at once.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_PROXY, "");
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, 10000L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, 300000L);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Receive);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &receiver);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, Header);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &fetched);
  if (!range.empty()) curl_easy_setopt(curl, CURLOPT_RANGE, range.c_str());
  // The status and headers are still read after a failed transfer, for example CURLE_PARTIAL_FILE
  // with status 200.
  fetched.code = curl_easy_perform(curl);
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &fetched.status);
  char* type = nullptr;
  if (curl_easy_getinfo(curl, CURLINFO_CONTENT_TYPE, &type) == CURLE_OK && type != nullptr) {
    fetched.contentType = type;
  }
  curl_off_t length = -1;
  // libcurl reports -1 when no length was announced, which matches the Fetched default.
  if (curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK) {
    fetched.contentLength = length;
  }
  curl_easy_cleanup(curl);
  return fetched;
}

}  // namespace orvane::testing
