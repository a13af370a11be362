#include "http/Url.h"

#include "http/AsciiCase.h"
#include "platform/CodePage.h"

#include <curl/curl.h>
#include <idn2.h>

#include <algorithm>
#include <memory>

namespace orvane::url {
namespace {

struct UrlDeleter {
  void operator()(CURLU* handle) const { curl_url_cleanup(handle); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlDeleter>;

std::string GetPart(CURLU* handle, CURLUPart part, unsigned flags = 0) {
  char* text = nullptr;
  if (curl_url_get(handle, part, &text, flags) != CURLUE_OK || text == nullptr) return {};
  std::string result(text);
  curl_free(text);
  return result;
}

bool IsHttpScheme(std::string_view scheme) { return scheme == "http" || scheme == "https"; }

bool IsHostByte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

bool IsIpv6Literal(std::string_view host) {
  if (host.size() < 3 || host.front() != '[' || host.back() != ']') return false;
  for (const char c : host.substr(1, host.size() - 2)) {
    const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex && c != ':' && c != '.') return false;
  }
  return true;
}

// The host as it goes on the wire: a name outside ASCII in its IDNA form (converted here from
// UTF-8, so the process's locale plays no part); nullopt unless the result is made of letters,
// digits, "-" and "." only, or is an IPv6 literal.
std::optional<std::string> WireHost(const std::string& decoded) {
  if (IsIpv6Literal(decoded)) return decoded;
  std::string host = decoded;
  const bool ascii = std::all_of(host.begin(), host.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (!ascii) {
    const auto* input = reinterpret_cast<const uint8_t*>(decoded.c_str());
    char* converted = nullptr;
    int rc = idn2_lookup_u8(input, reinterpret_cast<uint8_t**>(&converted), IDN2_NFC_INPUT | IDN2_NONTRANSITIONAL);
    if (rc == IDN2_DISALLOWED) rc = idn2_lookup_u8(input, reinterpret_cast<uint8_t**>(&converted), IDN2_TRANSITIONAL);
    if (rc != IDN2_OK || converted == nullptr) return std::nullopt;
    host = converted;
    idn2_free(converted);
  }
  if (host.empty() || !std::all_of(host.begin(), host.end(), IsHostByte)) return std::nullopt;
  return host;
}

// Fills `address` from a parsed handle, its host made ready for the wire (the handle's host is
// replaced by its IDNA form where that differs); false for another scheme or a host that cannot go
// on the wire.
bool Describe(CURLU* handle, Address& address) {
  const std::string decoded = GetPart(handle, CURLUPART_HOST);
  const std::optional<std::string> host = WireHost(decoded);
  if (!host) return false;
  if (*host != decoded && curl_url_set(handle, CURLUPART_HOST, host->c_str(), 0) != CURLUE_OK) return false;
  address.scheme = http::AsciiLowered(GetPart(handle, CURLUPART_SCHEME));
  address.host = http::AsciiLowered(*host);
  address.port = GetPart(handle, CURLUPART_PORT, CURLU_DEFAULT_PORT);
  address.path = GetPart(handle, CURLUPART_PATH);
  if (address.path.empty()) address.path = "/";
  return IsHttpScheme(address.scheme);
}

bool HasControlOrBlank(std::string_view text) {
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte == 0x7F) return true;
  }
  return false;
}

}  // namespace

std::string PercentEncode(std::string_view bytes, std::string_view alsoEncode) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(bytes.size());
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte >= 0x7F || alsoEncode.find(c) != std::string_view::npos) {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 0x0F];
    } else {
      out += c;
    }
  }
  return out;
}

std::optional<Address> PrepareAddress(std::string_view gbkUrl) {
  const std::string utf8 = codepage::Gb18030ToUtf8(gbkUrl);
  const std::size_t schemeEnd = utf8.find("://");
  if (schemeEnd == std::string::npos) return std::nullopt;
  const std::string scheme = http::AsciiLowered(utf8.substr(0, schemeEnd));
  if (!IsHttpScheme(scheme)) return std::nullopt;

  const std::size_t authorityStart = schemeEnd + 3;
  std::size_t authorityEnd = utf8.find_first_of("/?#", authorityStart);
  if (authorityEnd == std::string::npos) authorityEnd = utf8.size();
  std::string_view authority(utf8.data() + authorityStart, authorityEnd - authorityStart);
  // Credentials inside the address are not used: only the caller's own arguments authenticate.
  if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  if (authority.empty() || HasControlOrBlank(authority)) return std::nullopt;

  std::string target = "/";
  if (authorityEnd < utf8.size() && utf8[authorityEnd] == '/') {
    target = PercentEncode(std::string_view(utf8).substr(authorityEnd), "#");
  }

  Address address;
  address.url = scheme + "://" + std::string(authority) + target;
  UrlHandle handle(curl_url());
  if (!handle || curl_url_set(handle.get(), CURLUPART_URL, address.url.c_str(), CURLU_PATH_AS_IS) != CURLUE_OK) {
    return std::nullopt;
  }
  const std::string decodedHost = GetPart(handle.get(), CURLUPART_HOST);
  if (!Describe(handle.get(), address)) return std::nullopt;
  if (address.host != http::AsciiLowered(decodedHost)) {
    // The host was written outside ASCII: the request goes to its IDNA form.
    const std::string port = GetPart(handle.get(), CURLUPART_PORT);
    address.url = scheme + "://" + GetPart(handle.get(), CURLUPART_HOST) + (port.empty() ? "" : ":" + port) + target;
  }
  return address;
}

bool IsFollowedRedirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

Redirect ResolveRedirect(const Address& from, std::string_view location) {
  Redirect redirect;
  UrlHandle handle(curl_url());
  if (!handle || curl_url_set(handle.get(), CURLUPART_URL, from.url.c_str(), CURLU_PATH_AS_IS) != CURLUE_OK) {
    return redirect;
  }
  const std::string target = PercentEncode(location, "");
  if (curl_url_set(handle.get(), CURLUPART_URL, target.c_str(), CURLU_PATH_AS_IS | CURLU_NON_SUPPORT_SCHEME) !=
      CURLUE_OK) {
    return redirect;
  }
  // The fragment never travels; drop it so the address stays what the request line carries.
  curl_url_set(handle.get(), CURLUPART_FRAGMENT, nullptr, 0);
  // Nor do credentials a server wrote into the target: libcurl would send them as Authorization.
  curl_url_set(handle.get(), CURLUPART_USER, nullptr, 0);
  curl_url_set(handle.get(), CURLUPART_PASSWORD, nullptr, 0);
  const std::string scheme = http::AsciiLowered(GetPart(handle.get(), CURLUPART_SCHEME));
  if (!IsHttpScheme(scheme)) return redirect;
  if (!Describe(handle.get(), redirect.next)) {
    // A host that cannot go on the wire as it was meant (a control byte behind a "%", a name
    // without IDNA form): the redirect answer stays the answer.
    redirect.verdict = RedirectVerdict::Refused;
    return redirect;
  }
  // Described again from the address as written out, which is what libcurl will read: a host
  // decoded from "%" escapes can read differently then ("1%35" becomes "15", read as 0.0.0.15).
  const std::string written = GetPart(handle.get(), CURLUPART_URL);
  UrlHandle reread(curl_url());
  if (written.empty() || !reread ||
      curl_url_set(reread.get(), CURLUPART_URL, written.c_str(), CURLU_PATH_AS_IS) != CURLUE_OK) {
    return redirect;
  }
  if (!Describe(reread.get(), redirect.next)) {
    redirect.verdict = RedirectVerdict::Refused;
    return redirect;
  }
  redirect.next.url = GetPart(reread.get(), CURLUPART_URL);
  if (redirect.next.url.empty()) return redirect;
  redirect.verdict = (from.Secure() && !redirect.next.Secure()) ? RedirectVerdict::Refused : RedirectVerdict::Follow;
  return redirect;
}

bool SameOrigin(const Address& a, const Address& b) {
  return a.scheme == b.scheme && a.host == b.host && a.port == b.port;
}

}  // namespace orvane::url
