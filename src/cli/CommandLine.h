#pragma once
// What orvane-dl was asked to do, read from its arguments.
#include <optional>
#include <string>
#include <vector>

namespace orvane::cli {

enum class Command { Search, Tracks, Help, Version };

struct Invocation {
  Command command = Command::Help;
  std::string subject;  // the keyword (as typed, UTF-8) or the ALBUM argument
  bool json = false;
  std::optional<std::string> mainHost;    // HOST[:PORT]
  std::optional<std::string> mobileHost;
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
