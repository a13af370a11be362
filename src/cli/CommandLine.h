#pragma once
// What orvane-dl was asked to do, read from its arguments: the command with its own options, and
// the options every command takes (cli/Options.h declares them).
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "cli/Options.h"

namespace orvane::cli {

struct ShowHelp {
  bool operator==(const ShowHelp&) const = default;
};
struct ShowVersion {
  bool operator==(const ShowVersion&) const = default;
};

using CommandOptions =
    std::variant<SearchOptions, TracksOptions, DownloadOptions, UpdateOptions, ShowHelp, ShowVersion>;

struct Invocation {
  CommandOptions command = ShowHelp();
  CommonOptions common;

  bool operator==(const Invocation&) const = default;
};

struct ParseResult {
  std::optional<Invocation> invocation;
  std::string error;  // when there is no invocation: what is wrong, one line
};

ParseResult ParseArguments(const std::vector<std::string>& arguments);

// The usage lines of every command, for a usage error.
std::string UsageText();
// The whole help: usage, what each command does, its options and the exit statuses.
std::string HelpText();

}  // namespace orvane::cli
