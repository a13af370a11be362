#include "web/ResponseDecoding.h"

#include "platform/CodePage.h"
#include "platform/MessagePump.h"
#include "script/RegexMatcher.h"
#include "text/Gb18030Search.h"

#include <algorithm>
#include <optional>

namespace orvane {

namespace {

// The text converted from the charset a meta tag declares; nullopt when the text stays as it is.
std::optional<std::string> Converted(std::string_view bodyText, std::string_view bodyBytes) {
  constexpr std::size_t kSearchedBytes = 1024;
  // No "<meta" in any letter case, no match: spares the regular expression for answers without a
  // page head, such as the service's JSON. ("<" is never the second byte of a GB18030 character.)
  const std::string_view head = bodyText.substr(0, kSearchedBytes);
  if (Gb18030Searcher(head).Find("<meta", 0, true) == kNotFound) return std::nullopt;
  RegexMatcher matcher;
  // The tag and its charset on one line; one quote character may stand before the name.
  if (!matcher.Search(R"(<meta.+?charset=[^\w]?([-\w]+))", head)) return std::nullopt;
  std::optional<std::string> text;
  const std::string charset = matcher.SubMatchText(1, 1);
  if (!charset.empty() && charset != "gbk" && charset != "gb2312") {
    // An unknown name or a failed conversion keeps the body text rather than losing the page.
    text = codepage::CharsetToGb18030(bodyBytes, charset);
    if (text) text->resize(std::min(text->size(), text->find('\0')));  // text ends at its first zero
  }
  PumpPendingMessages();
  return text;
}

}  // namespace

std::string DecodeResponseText(std::string_view bodyText, std::string_view bodyBytes) {
  std::optional<std::string> converted = Converted(bodyText, bodyBytes);
  return converted ? std::move(*converted) : std::string(bodyText);
}

std::string DecodeResponseText(std::string body) {
  const std::size_t end = std::min(body.size(), body.find('\0'));
  if (std::optional<std::string> converted = Converted(std::string_view(body).substr(0, end), body)) {
    return std::move(*converted);
  }
  body.resize(end);
  return body;
}

}  // namespace orvane
