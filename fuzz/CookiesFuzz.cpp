// Cookie texts: MergeCookies against the rule it states (received items first, then sent items of
// other names, "=deleted" items dropped, no duplicates, no blanks), the small helpers against plain
// versions, and the cookies that redirect answers set: never sent to a host they do not belong to.
//
// Input fields: sent cookies, received cookies, Set-Cookie values one per line, the answering
// address, the next address, an item separator.
#include "FuzzSupport.h"
#include "http/RedirectCookies.h"
#include "http/Url.h"
#include "web/Cookies.h"

#include <arpa/inet.h>
#include <libpsl.h>

#include <algorithm>
#include <memory>

using namespace orvane;
using namespace orvane::fuzz;

namespace {

// A blank is an ASCII space or the one two-byte character compared; CharacterWidth keeps a trail
// byte from being tested on its own.
bool IsBlankAt(std::string_view text, std::size_t pos) {
  return text[pos] == ' ' || text.substr(pos, CharacterWidth(text, pos)) == "\xA1\xA1";
}

bool HasBlank(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size(); pos += CharacterWidth(text, pos)) {
    if (IsBlankAt(text, pos)) return true;
  }
  return false;
}

std::string WithoutBlanks(std::string_view text) {
  std::string out;
  for (std::size_t pos = 0; pos < text.size(); pos += CharacterWidth(text, pos)) {
    if (!IsBlankAt(text, pos)) out.append(text.substr(pos, CharacterWidth(text, pos)));
  }
  return out;
}

// Keeps the text from the first non-blank character to the end of the last one; empty or all-blank
// text gives an empty view.
std::string_view TrimmedOfBlanks(std::string_view text) {
  std::size_t begin = std::string_view::npos;
  std::size_t end = 0;
  for (std::size_t pos = 0; pos < text.size(); pos += CharacterWidth(text, pos)) {
    if (IsBlankAt(text, pos)) continue;
    if (begin == std::string_view::npos) begin = pos;
    end = pos + CharacterWidth(text, pos);
  }
  return begin == std::string_view::npos ? std::string_view() : text.substr(begin, end - begin);
}

// Pieces between separators: none for an empty text, no piece after a trailing separator.
std::vector<std::string> Pieces(std::string_view text, std::string_view separator) {
  std::vector<std::string> pieces;
  // An empty separator leaves the text whole, as one piece.
  if (separator.empty()) {
    if (!text.empty()) pieces.emplace_back(text);
    return pieces;
  }
  std::size_t from = 0;
  while (from < text.size()) {
    std::size_t at = text.find(separator, from);
    if (at == std::string_view::npos) at = text.size();
    pieces.emplace_back(text.substr(from, at - from));
    // "a;;b;" with ";" gives "a", "" and "b": the loop ends once `from` reaches the end.
    from = at + separator.size();
  }
  return pieces;
}

std::string Joined(const std::vector<std::string>& items, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) out += (i == 0 ? "" : std::string(separator)) + items[i];
  return out;
}

// Keeps the first of equal items, in their order.
std::vector<std::string> FirstOccurrences(const std::vector<std::string>& items) {
  std::vector<std::string> kept;
  for (const std::string& item : items) {
    if (std::find(kept.begin(), kept.end(), item) == kept.end()) kept.push_back(item);
  }
  return kept;
}

// The name is the text before the first '=', trimmed of blanks; an item without '=' is all name.
std::string Name(std::string_view item) { return std::string(TrimmedOfBlanks(item.substr(0, item.find('=')))); }

// The merge rule written plainly: blanks removed, received items first, then sent items whose
// names are not yet seen, "=deleted" items dropped, and equal items removed after joining.
// Received "a=1" with sent "a=2;b=3" gives "a=1; b=3".
std::string ReferenceMerge(std::string_view send, std::string_view received) {
  std::vector<std::string> items = Pieces(WithoutBlanks(received), ";");
  std::vector<std::string> names;
  for (const std::string& item : items) names.push_back(Name(item));
  for (const std::string& item : Pieces(WithoutBlanks(send), ";")) {
    // `names` also grows with sent names, so only the first sent item of a name is kept.
    if (std::find(names.begin(), names.end(), Name(item)) != names.end()) continue;
    names.push_back(Name(item));
    items.push_back(item);
  }
  std::erase_if(items, [](const std::string& item) { return item.ends_with("=deleted"); });
  return Joined(FirstOccurrences(Pieces(Joined(items, "; "), "; ")), "; ");
}

bool IsIpAddress(const std::string& host) {
  in_addr address{};
  // A host starting with '[' is taken as an IPv6 literal; inet_pton accepts dotted IPv4.
  return host.starts_with('[') || inet_pton(AF_INET, host.c_str(), &address) == 1;
}

const psl_ctx_t* SuffixList() {
  // Loaded once; when psl_latest finds no list, libpsl's built-in one is used.
  static const std::unique_ptr<psl_ctx_t, void (*)(psl_ctx_t*)> latest(psl_latest(nullptr), psl_free);
  return latest ? latest.get() : psl_builtin();
}

// True when a cookie that `from` may set can apply to `to`: the same host, or a domain above or at
// `from` that `to` lies under and that is no public suffix (an IP address has no such domain).
bool MaySetCookiesFor(const url::Address& from, const url::Address& to) {
  if (to.host == from.host) return true;
  if (IsIpAddress(from.host) || IsIpAddress(to.host)) return false;
  // Tries `from`'s host and then each suffix after a dot: from w.x.y to m.x.y tries w.x.y, then
  // x.y, which m.x.y lies under.
  for (std::string_view domain = from.host;;) {
    // The dot check keeps ax.y from counting as under x.y.
    const bool under = to.host.size() > domain.size() && to.host.ends_with(domain) &&
                       to.host[to.host.size() - domain.size() - 1] == '.';
    if ((to.host == domain || under) && !psl_is_public_suffix(SuffixList(), std::string(domain).c_str())) return true;
    const std::size_t dot = domain.find('.');
    if (dot == std::string_view::npos) return false;
    domain.remove_prefix(dot + 1);
  }
}

url::Address AddressOr(std::string_view text, std::string_view fallback) {
  std::optional<url::Address> address = url::PrepareAddress(text);
  // The fallback is used when the field does not parse as an address.
  return address ? *address : *url::PrepareAddress(fallback);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string_view> fields = Fields(AsText(data, size), 6);
  // Absent fields become empty views, so all six can be read.
  fields.resize(6);
  const std::string_view sendIn = fields[0];
  const std::string_view receivedIn = fields[1];

  std::string send(sendIn);
  std::string received(receivedIn);
  // MergeCookies leaves its result in `send` and strips blanks from `received`, as the next two
  // checks require.
  const std::string merged = MergeCookies(send, received);
  ORVANE_FUZZ_CHECK(send == merged);
  ORVANE_FUZZ_CHECK(!HasBlank(received));
  // The reference works on the original inputs, not on the strings MergeCookies changed.
  ORVANE_FUZZ_CHECK(merged == ReferenceMerge(sendIn, receivedIn));
  for (const std::string& item : Pieces(merged, "; ")) {
    ORVANE_FUZZ_CHECK(!HasBlank(item) && !item.ends_with("=deleted"));
  }

  // StripCookieBlanks trims only the ends, like TrimmedOfBlanks.
  ORVANE_FUZZ_CHECK(StripCookieBlanks(receivedIn) == TrimmedOfBlanks(receivedIn));
  ORVANE_FUZZ_CHECK(CookieName(sendIn) == Name(sendIn));
  const std::string_view separator = fields[5];
  // The separator comes from the input and may be empty; Pieces then keeps the text whole.
  ORVANE_FUZZ_CHECK(RemoveDuplicateItems(sendIn, separator) ==
                    Joined(FirstOccurrences(Pieces(sendIn, separator)), separator));
  const std::vector<std::string> items = Pieces(sendIn, ";");
  for (const std::string& item : items) {
    const auto first = std::find(items.begin(), items.end(), item);
    // FindItem counts from 1 and gives the first equal item.
    ORVANE_FUZZ_CHECK(FindItem(items, item) == static_cast<long long>(first - items.begin()) + 1);
    ORVANE_FUZZ_CHECK(HasCookieName(items, CookieName(item)));
  }

  const url::Address from = AddressOr(fields[3], "http://www.orvane.invalid/album/list");
  const url::Address to = AddressOr(fields[4], "http://m.orvane.invalid/album/1");
  http::RedirectCookies cookies;
  // Set-Cookie values come one per line, as the address that answered set them.
  cookies.Absorb(Pieces(fields[2], "\n"), from);
  const std::string text = cookies.CookieTextFor(to, sendIn);
  // When `from` may not set cookies for `to`, what was absorbed must add nothing to an empty
  // RedirectCookies' text.
  if (!MaySetCookiesFor(from, to)) ORVANE_FUZZ_CHECK(text == http::RedirectCookies().CookieTextFor(to, sendIn));
  for (const std::string& item : Pieces(text, "; ")) {
    ORVANE_FUZZ_CHECK(!item.empty());
    // Set-Cookie values are split at newlines, so a newline can only come from the sent cookies.
    ORVANE_FUZZ_CHECK(item.find('\n') == std::string::npos || sendIn.find('\n') != std::string_view::npos);
  }
  return 0;
}
