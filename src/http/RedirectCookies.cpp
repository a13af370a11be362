/*
 * Keeps the cookies that redirect answers set during one request, so later hops can send them.
 * Absorb parses each Set-Cookie value against the address that sent it, checks any Domain
 * attribute against the public suffix list, and stores the cookie in place of one with the same
 * name, domain and path. CookieTextFor then builds the cookie text for the next address: the
 * caller's items in their order, with a kept cookie of the same name replacing one, and the other
 * kept cookies that apply after them.
 */
#include "http/RedirectCookies.h"

#include "http/HeaderLines.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <libpsl.h>

#include <algorithm>
#include <ctime>
#include <memory>

namespace orvane::http {
namespace {

// Leading spaces and tabs go; trailing line ends go too. All-blank text gives an empty view.
std::string_view TrimSpacesTabsAndLineEnds(std::string_view text) {
  const std::size_t start = text.find_first_not_of(" \t");
  if (start == std::string_view::npos) return {};
  const std::size_t end = text.find_last_not_of(" \t\r\n");
  return text.substr(start, end - start + 1);
}

bool IsIpAddress(std::string_view host) {
  // A bracketed host is taken as an IPv6 literal without being parsed.
  if (host.starts_with('[')) return true;  // hosts keep IPv6 literals in brackets
  const std::string text(host);
  in_addr address{};
  return inet_pton(AF_INET, text.c_str(), &address) == 1;
}

// The public suffix list: the system's copy when it is newer than the one built into libpsl.
const psl_ctx_t* SuffixList() {
  // Loaded once, on the first call, and freed at exit; when loading gives null, the list built
  // into libpsl is used.
  static const std::unique_ptr<psl_ctx_t, void (*)(psl_ctx_t*)> latest(psl_latest(nullptr), psl_free);
  return latest ? latest.get() : psl_builtin();
}

// An IP address matches only itself; a name also matches the names under it.
bool DomainMatches(std::string_view host, std::string_view domain) {
  if (host == domain) return true;
  if (IsIpAddress(host)) return false;
  // The dot check keeps "badexample.com" from matching "example.com", while "a.example.com"
  // matches it.
  return host.size() > domain.size() && host.ends_with(domain) && host[host.size() - domain.size() - 1] == '.';
}

bool PathMatches(std::string_view requestPath, std::string_view cookiePath) {
  if (!requestPath.starts_with(cookiePath)) return false;
  // Cookie path "/docs" matches "/docs" and "/docs/x", not "/docsx"; a cookie path ending in '/'
  // matches anything under that prefix.
  return requestPath.size() == cookiePath.size() || cookiePath.ends_with('/') || requestPath[cookiePath.size()] == '/';
}

std::string DefaultPath(std::string_view requestPath) {
  const std::size_t slash = requestPath.rfind('/');
  // "/a/b/c" gives "/a/b"; "/a", "" or a path without '/' gives "/".
  if (slash == std::string_view::npos || slash == 0) return "/";
  return std::string(requestPath.substr(0, slash));
}

// Always yields at least one piece, empty ones included: "a;;b" gives "a", "", "b". This is why
// parts.front() is always present.
std::vector<std::string_view> SplitAt(std::string_view text, char separator) {
  std::vector<std::string_view> pieces;
  while (true) {
    const std::size_t at = text.find(separator);
    pieces.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return pieces;
    text.remove_prefix(at + 1);
  }
}

}  // namespace

void RedirectCookies::Absorb(const std::vector<std::string>& setCookies, const url::Address& from) {
  for (const std::string& setCookie : setCookies) {
    const std::vector<std::string_view> parts = SplitAt(setCookie, ';');
    const std::string_view pair = parts.front();
    const std::size_t equals = pair.find('=');
    if (equals == std::string_view::npos) continue;
    Cookie cookie;
    cookie.name = std::string(TrimSpacesTabsAndLineEnds(pair.substr(0, equals)));
    cookie.value = std::string(TrimSpacesTabsAndLineEnds(pair.substr(equals + 1)));
    if (cookie.name.empty()) continue;
    cookie.domain = from.host;
    cookie.path = DefaultPath(from.path);
    bool expired = false;
    bool acceptable = true;
    for (std::size_t i = 1; i < parts.size(); ++i) {
      const std::size_t attributeEquals = parts[i].find('=');
      const std::string_view key = TrimSpacesTabsAndLineEnds(parts[i].substr(0, attributeEquals));
      const std::string_view value = attributeEquals == std::string_view::npos
                                         ? std::string_view()
                                         : TrimSpacesTabsAndLineEnds(parts[i].substr(attributeEquals + 1));
      if (EqualsIgnoringCase(key, "Domain") && !value.empty()) {
        // ".Example.COM" becomes "example.com".
        std::string domain = AsciiLowered(value.starts_with('.') ? value.substr(1) : value);
        if (domain == from.host) {
          // A public suffix or an address naming itself gets a cookie for itself alone.
          const psl_ctx_t* list = SuffixList();
          // Otherwise the cookie goes to every name under the host as well.
          cookie.hostOnly = IsIpAddress(domain) || list == nullptr || psl_is_public_suffix(list, domain.c_str());
        } else {
          // A host may not set cookies for others, nor for every site under a public suffix.
          const psl_ctx_t* list = SuffixList();
          // For example, host "a.example.com" with Domain=com is refused, because libpsl rejects a
          // public suffix.
          if (!DomainMatches(from.host, domain) || list == nullptr ||
              !psl_is_cookie_domain_acceptable(list, from.host.c_str(), domain.c_str())) {
            acceptable = false;
          }
          cookie.hostOnly = false;
        }
        cookie.domain = std::move(domain);
      } else if (EqualsIgnoringCase(key, "Path") && value.starts_with('/')) {
        cookie.path = std::string(value);
      } else if (EqualsIgnoringCase(key, "Secure")) {
        cookie.secure = true;
      } else if (EqualsIgnoringCase(key, "Max-Age")) {
        // "0", "000" or "-5" delete the cookie; a positive age keeps it, and no lifetime is
        // tracked.
        if (!value.empty() && (value.front() == '-' || value.find_first_not_of('0') == std::string_view::npos)) {
          expired = true;
        }
      } else if (EqualsIgnoringCase(key, "Expires")) {
        const std::string date(value);
        const time_t when = curl_getdate(date.c_str(), nullptr);
        // An Expires date that curl_getdate cannot parse is ignored.
        if (when != -1 && when <= std::time(nullptr)) expired = true;
      }
    }
    // A refused cookie leaves any kept one of the same name untouched.
    if (!acceptable) continue;
    // The old cookie is removed even when the new one has expired; that is how a server deletes a
    // cookie.
    std::erase_if(cookies_, [&](const Cookie& old) {
      return old.name == cookie.name && old.domain == cookie.domain && old.path == cookie.path;
    });
    if (!expired) cookies_.push_back(std::move(cookie));
  }
}

bool RedirectCookies::Applies(const Cookie& cookie, const url::Address& to) {
  const bool hostOk = cookie.hostOnly ? to.host == cookie.domain : DomainMatches(to.host, cookie.domain);
  return hostOk && PathMatches(to.path, cookie.path) && (!cookie.secure || to.Secure());
}

std::string RedirectCookies::CookieTextFor(const url::Address& to, std::string_view callerCookies) const {
  std::vector<const Cookie*> pending;
  for (const Cookie& cookie : cookies_) {
    if (Applies(cookie, to)) pending.push_back(&cookie);
  }
  std::string text;
  auto add = [&text](std::string_view item) {
    if (!text.empty()) text += "; ";
    text += item;
  };
  // Caller "a=1; b=2" with kept a=9 and c=3 gives "a=9; b=2; c=3". Only the first kept cookie of a
  // name replaces the caller's item; any others of that name follow at the end.
  if (!TrimSpacesTabsAndLineEnds(callerCookies).empty()) {
    for (std::string_view item : SplitAt(callerCookies, ';')) {
      item = TrimSpacesTabsAndLineEnds(item);
      if (item.empty()) continue;
      // An item without '=' is its own name.
      const std::string_view name = TrimSpacesTabsAndLineEnds(item.substr(0, item.find('=')));
      const auto newer = std::find_if(pending.begin(), pending.end(), [&](const Cookie* c) { return c->name == name; });
      if (newer == pending.end()) {
        add(item);
      } else {
        add((*newer)->name + "=" + (*newer)->value);
        pending.erase(newer);
      }
    }
  }
  for (const Cookie* cookie : pending) add(cookie->name + "=" + cookie->value);
  return text;
}

}  // namespace orvane::http
