#pragma once
// What orvane-dl was asked to do, read from its arguments. Each command and option is declared once,
// with its help and its check; the help and the usage errors are made from the declarations.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/TrackRange.h"

namespace orvane::cli {

enum class Command { Search, Tracks, Download, Update, Help, Version };

struct Invocation {
  Command command = Command::Help;
  std::string subject;  // the keyword (as typed, UTF-8) or the ALBUM argument
  bool json = false;
  std::optional<std::string> mainHost;    // HOST[:PORT]
  std::optional<std::string> mobileHost;
  // Every command: how often a page, record or track is asked for again after a transient failure,
  // and the bounds of each attempt. nullopt: the defaults.
  std::optional<int> retries;
  std::optional<std::chrono::milliseconds> speedTime;  // less than 1 KiB/s for this long: too slow
  std::optional<std::chrono::milliseconds> timeout;    // the most a page or a record may take
  // download
  std::vector<std::string> albums;   // ALBUM…, as typed
  std::optional<std::string> batch;  // --batch FILE: more albums, one a line; "-" for standard input
  std::optional<TrackRange> range;  // nullopt: the whole album
  std::optional<bool> highQuality;  // --quality high or normal; nullopt: not given (download: high)
  std::optional<bool> m4a;          // --ext m4a or mp3; nullopt: not given (download: m4a)
  // update
  std::vector<std::string> folders;  // DIR…; none: the download folder
  bool dryRun = false;
  std::optional<std::string> folder;  // --dir: nullopt, the current directory or the music folder
  int jobs = 4;  // download and update
  bool tags = false;  // --tags: title, album and track number written into saved files
  std::uint64_t limitRate = 0;  // --limit-rate: bytes a second of audio for the whole run; 0: no cap

  bool operator==(const Invocation&) const = default;
};

inline constexpr int kMaxJobs = 16;
inline constexpr int kMaxRetries = 10;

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
