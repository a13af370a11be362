#pragma once
// Reading HTTP header blocks: the one status-line parser and the one header splitter.
#include "http/AsciiCase.h"

#include <optional>
#include <string_view>
#include <vector>

namespace orvane::http {

// The lines of a block separated by "\r\n". An empty line between two breaks is a line; a break at
// the very end yields no empty line after it.
std::vector<std::string_view> SplitLines(std::string_view block);

struct HeaderField {
  std::string_view name;   // as sent, without blanks around it
  std::string_view value;  // without blanks (spaces and tabs) around it
};

// One "Name: value" line; nullopt for a line without a colon or with an empty name.
std::optional<HeaderField> ParseHeaderLine(std::string_view line);

// The value of the first line of `block` named `name`, letter case ignored; nullopt without one.
std::optional<std::string_view> FindHeader(std::string_view block, std::string_view name);

// A decimal Content-Length value; nullopt for anything else.
std::optional<unsigned long long> ParseLength(std::string_view value);

// A Content-Range value of one range: "bytes FIRST-LAST/TOTAL" or "bytes FIRST-LAST/*".
struct ContentRange {
  unsigned long long first = 0;
  unsigned long long last = 0;
  std::optional<unsigned long long> total;  // nullopt for "*"
};

// nullopt for anything else, and for a range that ends before it starts or past its total.
std::optional<ContentRange> ParseContentRange(std::string_view value);

struct StatusLine {
  int code = 0;
  std::string_view reason;
};

// "HTTP/x[.y] nnn[ reason]"; nullopt for anything else.
std::optional<StatusLine> ParseStatusLine(std::string_view line);

}  // namespace orvane::http
