#pragma once
#include <string>
#include <string_view>

namespace orvane {

// The text WebRequest returns for a response: when an HTML meta tag within the first 1024 bytes
// declares a charset other than "gbk" or "gb2312" (exact), the body bytes converted from it to GB18030;
// otherwise, and when the charset is unknown or the conversion fails, the body text unchanged.
// bodyText is bodyBytes up to its first zero byte.
std::string DecodeResponseText(std::string_view bodyText, std::string_view bodyBytes);

// The same for a body the caller gives up: unless it is converted, the body itself comes back, cut at
// its first zero byte, so a page is never copied for nothing.
std::string DecodeResponseText(std::string body);

}  // namespace orvane
