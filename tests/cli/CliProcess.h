#pragma once
// Runs orvane-dl as a process of its own, capturing what it writes and how it ended.
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace orvane::testing {

struct CliResult {
  int status = -1;  // exit status; -1 when it was killed by a signal or did not end
  std::string out;  // standard output
  std::string err;  // standard error
};

struct CliRun {
  std::vector<std::string> arguments = {};
  // Its environment: PATH, HOME and the sanitizer options are passed on; these are added, or take
  // their place.
  std::map<std::string, std::string> environment = {};
  std::filesystem::path folder = {};  // its current directory; empty: this process's
  // Standard output is a terminal (a pseudo-terminal this process reads) instead of a pipe.
  bool terminal = false;
  // Standard error is such a terminal instead of a pipe (with standard output a pipe).
  bool errorTerminal = false;
  // Asked while it runs with what it wrote so far; the first true sends it `signal`.
  std::function<bool(const CliResult& sofar)> interruptWhen = {};
  int signal = 2;          // SIGINT
  std::string input = {};  // its standard input (at most a pipe's buffer); empty: /dev/null
};

CliResult RunCli(const CliRun& run);

}  // namespace orvane::testing
