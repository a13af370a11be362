#include "cli/CommandLine.h"

#include <algorithm>
#include <charconv>
#include <string_view>

#include "http/Url.h"

namespace orvane::cli {
namespace {

struct OptionSpec {
  std::string_view name;
  bool takesValue;
};

// Options every command takes.
constexpr OptionSpec kGlobal[] = {{"--main-host", true}, {"--mobile-host", true}, {"--help", false}, {"--version", false}};
constexpr OptionSpec kListing[] = {{"--json", false}};
constexpr OptionSpec kDownload[] = {{"--range", true}, {"--quality", true}, {"--ext", true},
                                    {"--dir", true},   {"--jobs", true},    {"--tags", false},
                                    {"--limit-rate", true}, {"--batch", true}};
constexpr OptionSpec kUpdate[] = {
    {"--dry-run", false}, {"--quality", true}, {"--ext", true}, {"--jobs", true}, {"--limit-rate", true}};

struct CommandSpec {
  std::string_view name;
  Command command;
  std::vector<OptionSpec> options;  // besides the global ones
};

const std::vector<CommandSpec>& Commands() {
  static const std::vector<CommandSpec> commands = {
      {"search", Command::Search, {std::begin(kListing), std::end(kListing)}},
      {"tracks", Command::Tracks, {std::begin(kListing), std::end(kListing)}},
      {"download", Command::Download, {std::begin(kDownload), std::end(kDownload)}},
      {"update", Command::Update, {std::begin(kUpdate), std::end(kUpdate)}},
  };
  return commands;
}

std::string CommandList() {
  std::string list;
  for (const CommandSpec& entry : Commands()) list += (list.empty() ? "" : ", ") + std::string(entry.name);
  return list;
}

const CommandSpec* FindCommand(std::string_view name) {
  for (const CommandSpec& entry : Commands()) {
    if (entry.name == name) return &entry;
  }
  return nullptr;
}

bool Takes(const CommandSpec& command, std::string_view option) {
  return std::any_of(std::begin(kGlobal), std::end(kGlobal), [&](const OptionSpec& known) { return known.name == option; }) ||
         std::any_of(command.options.begin(), command.options.end(),
                     [&](const OptionSpec& known) { return known.name == option; });
}

// Any command's option of that name.
const OptionSpec* FindOption(std::string_view name) {
  for (const OptionSpec& known : kGlobal) {
    if (known.name == name) return &known;
  }
  for (const CommandSpec& command : Commands()) {
    for (const OptionSpec& known : command.options) {
      if (known.name == name) return &known;
    }
  }
  return nullptr;
}

std::string OptionList(const CommandSpec* command) {
  std::string list;
  const auto add = [&list](const OptionSpec& known) {
    if (!list.empty()) list += ", ";
    list += known.name;
  };
  if (command != nullptr) {
    std::for_each(command->options.begin(), command->options.end(), add);
  } else {  // before the command: every option there is
    std::vector<std::string_view> seen;
    for (const CommandSpec& entry : Commands()) {
      for (const OptionSpec& option : entry.options) {
        if (std::find(seen.begin(), seen.end(), option.name) == seen.end()) add(option);
        seen.push_back(option.name);
      }
    }
  }
  std::for_each(std::begin(kGlobal), std::end(kGlobal), add);
  return list;
}

// A host as the service's addresses take it: a name or an address, with an optional port, and
// nothing that would change the address it goes into.
bool IsHost(std::string_view host) {
  if (host.empty() || host.find_first_of("/?#@\\ \t") != std::string_view::npos) return false;
  const std::optional<url::Address> address = url::PrepareAddress("http://" + std::string(host) + "/");
  return address.has_value() && address->path == "/";
}

ParseResult Fail(std::string error) { return {std::nullopt, std::move(error)}; }

// Bytes a second: a number (a fraction allowed) with K or M for units of 1024 and 1024², at least
// one byte, at most a terabyte.
std::optional<std::uint64_t> ParseRate(std::string_view text) {
  double unit = 1;
  if (!text.empty() && (text.back() == 'k' || text.back() == 'K')) unit = 1024;
  if (!text.empty() && (text.back() == 'm' || text.back() == 'M')) unit = 1024.0 * 1024;
  if (unit != 1) text.remove_suffix(1);
  const std::size_t point = text.find('.');
  const std::string_view whole = text.substr(0, point);
  const std::string_view fraction = point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
  const auto digits = [](std::string_view part) {
    return std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  if (whole.empty() || whole.size() > 13 || !digits(whole) || !digits(fraction) ||
      (point != std::string_view::npos && fraction.empty())) {
    return std::nullopt;
  }
  double number = 0;
  std::from_chars(text.data(), text.data() + text.size(), number);  // the locale's decimal sign aside
  const double rate = number * unit;
  if (rate < 1 || rate > 1e12) return std::nullopt;
  return static_cast<std::uint64_t>(rate);
}

}  // namespace

ParseResult ParseArguments(const std::vector<std::string>& arguments) {
  Invocation invocation;
  const CommandSpec* command = nullptr;
  std::vector<std::string> positional;
  std::vector<std::string> given;  // option names, checked against the command once it is known
  bool help = false;
  bool version = false;
  bool optionsEnded = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (optionsEnded || argument.size() < 2 || argument[0] != '-') {
      if (command == nullptr) {
        command = FindCommand(argument);
        if (command == nullptr) return Fail("unknown command '" + argument + "'; the commands are " + CommandList());
        invocation.command = command->command;
      } else {
        positional.push_back(argument);
      }
      continue;
    }
    if (argument == "--") {
      optionsEnded = true;
      continue;
    }
    const std::size_t equals = argument.find('=');
    const std::string name = argument == "-h" ? "--help" : argument.substr(0, equals);
    const OptionSpec* known = FindOption(name);
    if (known == nullptr) {
      return Fail("unknown option '" + name + "'; the options are " + OptionList(command));
    }
    given.push_back(name);
    std::optional<std::string> value;
    if (equals != std::string::npos) {
      if (!known->takesValue) return Fail(name + " takes no value");
      value = argument.substr(equals + 1);
    } else if (known->takesValue) {
      // An option in its place means the value was left out; "--dir=--x" gives such a value.
      if (i + 1 >= arguments.size() || arguments[i + 1].starts_with("--")) return Fail(name + " needs a value");
      value = arguments[++i];
    }
    if (name == "--help") {
      help = true;
    } else if (name == "--version") {
      version = true;
    } else if (name == "--json") {
      invocation.json = true;
    } else if (name == "--main-host" || name == "--mobile-host") {
      if (!IsHost(*value)) return Fail(name + " '" + *value + "' is not a HOST or HOST:PORT");
      (name == "--main-host" ? invocation.mainHost : invocation.mobileHost) = *value;
    } else if (name == "--range") {
      std::string error;
      invocation.range = ParseTrackRange(*value, error);
      if (!invocation.range) return Fail(error);
    } else if (name == "--quality") {
      if (*value != "high" && *value != "normal") return Fail("--quality is high or normal, not '" + *value + "'");
      invocation.highQuality = *value == "high";
    } else if (name == "--ext") {
      if (*value != "m4a" && *value != "mp3") return Fail("--ext is m4a or mp3, not '" + *value + "'");
      invocation.m4a = *value == "m4a";
    } else if (name == "--dir") {
      if (value->empty()) return Fail("--dir is empty");
      invocation.folder = *value;
    } else if (name == "--tags") {
      invocation.tags = true;
    } else if (name == "--dry-run") {
      invocation.dryRun = true;
    } else if (name == "--batch") {
      if (value->empty()) return Fail("--batch is empty");
      invocation.batch = *value;
    } else if (name == "--limit-rate") {
      const std::optional<std::uint64_t> rate = ParseRate(*value);
      if (!rate) return Fail("--limit-rate is bytes a second such as 500K or 1.5M, not '" + *value + "'");
      invocation.limitRate = *rate;
    } else if (name == "--jobs") {
      const bool digits = !value->empty() && value->size() <= 2 &&
                          std::all_of(value->begin(), value->end(), [](char c) { return c >= '0' && c <= '9'; });
      const int jobs = digits ? std::stoi(*value) : 0;
      if (jobs < 1 || jobs > kMaxJobs) {
        return Fail("--jobs is a number from 1 to " + std::to_string(kMaxJobs) + ", not '" + *value + "'");
      }
      invocation.jobs = jobs;
    }
  }
  if (help || version) {
    invocation.command = help ? Command::Help : Command::Version;
    return {invocation, {}};
  }
  if (command == nullptr) return Fail("no command given");
  for (const std::string& name : given) {
    if (!Takes(*command, name)) {
      return Fail(std::string(command->name) + " takes no " + name + "; its options are " + OptionList(command));
    }
  }

  if (invocation.command == Command::Update) {
    invocation.folders = positional;
    if (std::find(positional.begin(), positional.end(), "") != positional.end()) return Fail("DIR is empty");
    return {invocation, {}};
  }
  if (invocation.command == Command::Download) {
    if (positional.empty() && !invocation.batch) return Fail("download needs an ALBUM or --batch FILE");
    if (std::find(positional.begin(), positional.end(), "") != positional.end()) return Fail("ALBUM is empty");
    invocation.albums = positional;
    return {invocation, {}};
  }
  const std::string what = invocation.command == Command::Search ? "KEYWORD" : "ALBUM";
  if (positional.empty()) return Fail(std::string(command->name) + " needs a " + what);
  if (positional.size() > 1) return Fail("unexpected argument '" + positional[1] + "'");
  invocation.subject = positional[0];
  if (invocation.subject.empty()) return Fail(what + " is empty");
  return {invocation, {}};
}

std::string UsageText() {
  return "usage: orvane-dl search KEYWORD [--json]\n"
         "       orvane-dl tracks ALBUM [--json]\n"
         "       orvane-dl download ALBUM... [--batch FILE] [--range TRACKS] [--quality high|normal] [--ext m4a|mp3]\n"
         "                         [--dir DIR] [--jobs N] [--tags] [--limit-rate RATE]\n"
         "       orvane-dl update [DIR...] [--dry-run] [--quality high|normal] [--ext m4a|mp3] [--jobs N]\n"
         "                         [--limit-rate RATE]\n"
         "       orvane-dl --help | --version\n"
         "every command also takes --main-host HOST[:PORT] and --mobile-host HOST[:PORT]\n";
}

std::string HelpText() {
  return "orvane-dl: search the Orvane audio service's albums, list their tracks and save them.\n"
         "\n" +
         UsageText() +
         "\n"
         "commands:\n"
         "  search KEYWORD   albums found for KEYWORD, one line per album as its result page arrives:\n"
         "                   album id, title, plays, tracks, introduction (separated by tabs)\n"
         "  tracks ALBUM     the album's tracks as their pages arrive: number, title, track id\n"
         "  download ALBUM... saves each album's tracks into a folder named after the album, as the\n"
         "                   windows do: tracks already saved are skipped, broken transfers resumed;\n"
         "                   several albums one after another, with a total at the end\n"
         "  update [DIR...]  for each album folder directly in each DIR (default: the download folder)\n"
         "                   whose index names its album, saves the tracks the album has gained, in\n"
         "                   the quality and extension of the tracks saved there; one line per album\n"
         "                   (title, saved, present, failed) and a total\n"
         "  ALBUM is an album id or an album address (http://HOST/album/ID).\n"
         "\n"
         "options:\n"
         "  --json                      one JSON object per line instead of tab-separated text\n"
         "  --batch FILE                more albums, one id or address a line (blank lines and lines\n"
         "                              starting with # are skipped); - reads standard input\n"
         "  --range TRACKS              the tracks to save of each album: 3, 2-7, 5- or a list such\n"
         "                              as 1-3,7,10- (default: every track)\n"
         "  --quality high|normal       audio quality (default: high; update: as saved)\n"
         "  --ext m4a|mp3               file name extension (default: m4a; update: as saved)\n"
         "  --dry-run                   update: list the tracks it would fetch, and write nothing\n"
         "  --dir DIR                   the folder the album folder goes in (default: the current\n"
         "                              directory, or Orvane in the music folder when that takes no files)\n"
         "  --jobs N                    tracks downloaded at once, 1 to 16 (default: 4)\n"
         "  --tags                      write title, album and track number into MP4 and MP3 files\n"
         "  --limit-rate RATE           the most audio bytes a second for all tracks together, with\n"
         "                              K or M for KiB and MiB: 500K, 1.5M (default: no limit)\n"
         "  --main-host HOST[:PORT]     the service's main web host (default: $ORVANE_MAIN_HOST)\n"
         "  --mobile-host HOST[:PORT]   the service's mobile web host (default: $ORVANE_MOBILE_HOST)\n"
         "  -h, --help                  this help\n"
         "  --version                   the program's version\n"
         "\n"
         "Results go to standard output as UTF-8; page progress and failures go to standard error.\n"
         "A download shows live progress when standard output is a terminal, and one line per\n"
         "finished track (number, saved|present|failed, track id, file) when it is not.\n"
         "Ctrl-C stops: transfers end, temporary files go, saved files stay.\n"
         "\n"
         "exit status:\n"
         "  0    every page was read; every track asked for is saved or was there already\n"
         "  1    a page could not be read, some tracks failed (listed on standard error), a batch\n"
         "       line names no album, or an album folder's index is damaged\n"
         "  2    usage error, or an album, range or folder that cannot be used; nothing was written\n"
         "  3    a paid track stopped a download, and nothing failed\n"
         "  130  stopped by Ctrl-C\n";
}

}  // namespace orvane::cli
