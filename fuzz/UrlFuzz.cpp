// Address preparation and redirect resolution: whatever the texts, an address handed to libcurl is
// printable ASCII, http or https, with a host of letters, digits, "-" and "." (or an IPv6 literal),
// and its parts say what libcurl will read from it; a redirect never goes from https to http,
// carries no credentials and no fragment; preparing a prepared address changes nothing.
//
// Input: the first address (GB18030), then Location values as a server sends them, fields apart; each
// followed redirect is the base of the next.
#include "FuzzSupport.h"
#include "http/Url.h"

#include <curl/curl.h>

#include <algorithm>
#include <memory>

using namespace orvane;
using namespace orvane::fuzz;

namespace {

struct UrlDeleter {
  void operator()(CURLU* handle) const { curl_url_cleanup(handle); }
};

std::string Part(CURLU* handle, CURLUPart part, unsigned flags = 0) {
  char* text = nullptr;
  if (curl_url_get(handle, part, &text, flags) != CURLUE_OK || text == nullptr) return {};
  std::string result(text);
  curl_free(text);
  return result;
}

bool HasPart(CURLU* handle, CURLUPart part) {
  char* text = nullptr;
  const bool has = curl_url_get(handle, part, &text, 0) == CURLUE_OK && text != nullptr;
  curl_free(text);
  return has;
}

std::string Lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// Letters, digits, "-" and "." (a name outside ASCII in its IDNA form), or an IPv6 literal.
bool StrictHost(std::string_view host) {
  auto any = [&](auto allowed) { return !host.empty() && std::all_of(host.begin(), host.end(), allowed); };
  if (host.starts_with('[') && host.ends_with(']')) {
    host = host.substr(1, host.size() - 2);
    return any([](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || c == ':' || c == '.'; });
  }
  return any([](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.'; });
}

void CheckAddress(const url::Address& address) {
  ORVANE_FUZZ_CHECK(address.scheme == "http" || address.scheme == "https");
  ORVANE_FUZZ_CHECK(!address.host.empty() && Lower(address.host) == address.host);
  ORVANE_FUZZ_CHECK(!address.port.empty() && address.port.find_first_not_of("0123456789") == std::string::npos);
  ORVANE_FUZZ_CHECK(address.path.starts_with('/'));
  ORVANE_FUZZ_CHECK(StrictHost(address.host));
  for (const char c : address.url) {
    const auto byte = static_cast<unsigned char>(c);
    ORVANE_FUZZ_CHECK(byte > 0x20 && byte < 0x7F);
  }

  // The parts are what libcurl reads from the address.
  std::unique_ptr<CURLU, UrlDeleter> handle(curl_url());
  ORVANE_FUZZ_CHECK(handle != nullptr);
  ORVANE_FUZZ_CHECK(curl_url_set(handle.get(), CURLUPART_URL, address.url.c_str(), CURLU_PATH_AS_IS) == CURLUE_OK);
  ORVANE_FUZZ_CHECK(Lower(Part(handle.get(), CURLUPART_SCHEME)) == address.scheme);
  ORVANE_FUZZ_CHECK(Lower(Part(handle.get(), CURLUPART_HOST, CURLU_URLDECODE)) == address.host);
  ORVANE_FUZZ_CHECK(Part(handle.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT) == address.port);
  ORVANE_FUZZ_CHECK(Part(handle.get(), CURLUPART_PATH) == address.path);
  ORVANE_FUZZ_CHECK(!HasPart(handle.get(), CURLUPART_USER) && !HasPart(handle.get(), CURLUPART_PASSWORD));
  ORVANE_FUZZ_CHECK(!HasPart(handle.get(), CURLUPART_FRAGMENT));

  // A prepared address prepares to itself.
  const std::optional<url::Address> again = url::PrepareAddress(address.url);
  ORVANE_FUZZ_CHECK(again.has_value());
  ORVANE_FUZZ_CHECK(again->url == address.url && again->host == address.host && again->port == address.port &&
                    again->path == address.path && again->scheme == address.scheme);
  ORVANE_FUZZ_CHECK(url::SameOrigin(*again, address));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::string_view> fields = Fields(AsText(data, size), 9);

  std::optional<url::Address> from = url::PrepareAddress(fields[0]);
  if (from) {
    CheckAddress(*from);
  } else {
    from = url::PrepareAddress("http://www.orvane.invalid/album/1?page=2");
  }

  for (std::size_t i = 1; i < fields.size(); ++i) {
    const url::Redirect redirect = url::ResolveRedirect(*from, fields[i]);
    // A refused target is either described (https to http) or not (a host that cannot go on the wire).
    if (redirect.verdict == url::RedirectVerdict::BadAddress || redirect.next.url.empty()) continue;
    CheckAddress(redirect.next);
    const bool downgrade = from->Secure() && !redirect.next.Secure();
    ORVANE_FUZZ_CHECK((redirect.verdict == url::RedirectVerdict::Refused) == downgrade);
    if (redirect.verdict == url::RedirectVerdict::Follow) {
      // Following the resolved address again leads to itself.
      const url::Redirect again = url::ResolveRedirect(*from, redirect.next.url);
      ORVANE_FUZZ_CHECK(again.verdict == url::RedirectVerdict::Follow && again.next.url == redirect.next.url);
      from = redirect.next;
    }
  }
  return 0;
}
