#include "cli/CommandLine.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <charconv>
#include <functional>
#include <map>
#include <memory>
#include <string_view>

#include "http/Url.h"

namespace orvane::cli {
namespace {

// A value that cannot be used; the message is the whole line.
[[noreturn]] void Reject(const std::string& message) { throw CLI::ValidationError(message); }

// A host as the service's addresses take it: a name or an address, with an optional port, and
// nothing that would change the address it goes into.
bool IsHost(std::string_view host) {
  if (host.empty() || host.find_first_of("/?#@\\ \t") != std::string_view::npos) return false;
  const std::optional<url::Address> address = url::PrepareAddress("http://" + std::string(host) + "/");
  return address.has_value() && address->path == "/";
}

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

// An option with a value, read by `read` (which rejects a bad one with its message). A value that
// looks like an option means the value was left out.
CLI::Option* AddValue(CLI::App& command, const std::string& name, const std::string& type, const std::string& help,
                      std::function<void(const std::string&)> read) {
  return command
      .add_option_function<std::string>(
          name,
          [name, read = std::move(read)](const std::string& value) {
            if (value.starts_with("--")) Reject(name + " needs a value");
            read(value);
          },
          help)
      ->type_name(type);
}

CLI::Option* AddFlag(CLI::App& command, const std::string& name, bool& value, const std::string& help) {
  return command.add_flag(name, value, help)->disable_flag_override();
}

// Every command, its arguments and options, bound to an invocation. Each option is declared here
// once, with its help and its check; the help text and the errors are made from these.
class Declaration {
 public:
  explicit Declaration(Invocation& invocation) : in_(invocation) {
    app_.set_help_flag("-h,--help", "this help");
    app_.allow_extras();
    app_.require_subcommand(0, 1);
    AddValue(app_, "--main-host", "HOST[:PORT]", "the service's main web host (default: $ORVANE_MAIN_HOST)",
             [this](const std::string& value) { in_.mainHost = Host("--main-host", value); });
    AddValue(app_, "--mobile-host", "HOST[:PORT]", "the service's mobile web host (default: $ORVANE_MOBILE_HOST)",
             [this](const std::string& value) { in_.mobileHost = Host("--mobile-host", value); });
    AddValue(app_, "--retry", "N",
             "how often a page, record or track that failed for a moment is\n"
             "asked for again, 0 to " + std::to_string(kMaxRetries) + ", after 1, 2, 4 … s (default: 3)",
             [this](const std::string& value) {
               const bool digits = !value.empty() && value.size() <= 2 &&
                                   std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; });
               const int retries = digits ? std::stoi(value) : -1;
               if (retries < 0 || retries > kMaxRetries) {
                 Reject("--retry is a number from 0 to " + std::to_string(kMaxRetries) + ", not '" + value + "'");
               }
               in_.retries = retries;
             });
    AddValue(app_, "--speed-time", "SECONDS", "a transfer slower than 1 KiB/s for this long ends as too slow\n(default: 30)",
             [this](const std::string& value) { in_.speedTime = Seconds("--speed-time", value); });
    AddValue(app_, "--timeout", "SECONDS", "the most one attempt at a page or a record may take (default: 30)",
             [this](const std::string& value) { in_.timeout = Seconds("--timeout", value); });
    AddFlag(app_, "--version", version_, "the program's version");

    CLI::App& search = Add("search", Command::Search,
                           "albums found for KEYWORD, one line per album as its result page arrives:\n"
                           "album id, title, plays, tracks, introduction (separated by tabs)");
    search.add_option("KEYWORD", in_.subject, "the words to search for");
    AddJson(search);

    CLI::App& tracks = Add("tracks", Command::Tracks, "the album's tracks as their pages arrive: number, title, track id");
    tracks.add_option("ALBUM", in_.subject, "an album id or address");
    AddJson(tracks);

    CLI::App& download = Add("download", Command::Download,
                             "saves each album's tracks into a folder named after the album, as the\n"
                             "windows do: tracks already saved are skipped, broken transfers resumed;\n"
                             "several albums one after another, with a total at the end");
    download.add_option("ALBUM", in_.albums, "album ids or addresses");
    AddValue(download, "--range", "TRACKS",
             "the tracks to save of each album: 3, 2-7, 5- or a list such\n"
             "as 1-3,7,10- (default: every track)",
             [this](const std::string& value) {
               std::string error;
               in_.range = ParseTrackRange(value, error);
               if (!in_.range) Reject(error);
             });
    AddQualityAndExtension(download);
    AddValue(download, "--dir", "DIR",
             "the folder the album folder goes in, made when missing (default:\n"
             "the current directory, or Orvane in the music folder when that\n"
             "takes no files)",
             [this](const std::string& value) {
               if (value.empty()) Reject("--dir is empty");
               in_.folder = value;
             });
    AddJobs(download);
    AddFlag(download, "--tags", in_.tags, "write title, album and track number into MP4 and MP3 files");
    AddRate(download);
    AddValue(download, "--batch", "FILE",
             "more albums, one id or address a line (blank lines and lines\n"
             "starting with # are skipped); - reads standard input",
             [this](const std::string& value) {
               if (value.empty()) Reject("--batch is empty");
               in_.batch = value;
             });

    CLI::App& update = Add("update", Command::Update,
                           "for each album folder directly in each DIR (default: the download folder)\n"
                           "whose index names its album, saves the tracks the album has gained, in\n"
                           "the quality and extension of the tracks saved there; one line per album\n"
                           "(title, saved, present, failed) and a total");
    update.add_option("DIR", in_.folders, "album folders' folders");
    AddFlag(update, "--dry-run", in_.dryRun, "update: list the tracks it would fetch, and write nothing");
    AddQualityAndExtension(update);
    AddJobs(update);
    AddRate(update);
  }

  CLI::App& App() { return app_; }
  const std::vector<std::pair<CLI::App*, Command>>& Commands() const { return commands_; }
  bool Version() const { return version_; }

  // The command that was given; nullptr when none was.
  CLI::App* Given() const {
    for (const auto& [command, kind] : commands_) {
      if (command->parsed()) return command;
    }
    return nullptr;
  }

  // "--range, --quality, …, --help, --version": the options of `command` and those every command
  // takes; every option there is when `command` is nullptr.
  std::string OptionList(const CLI::App* command) const {
    std::vector<std::string> names;
    const auto add = [&names](const CLI::App& from) {
      for (const CLI::Option* option : from.get_options()) {
        const std::string name = LongName(*option);
        if (!option->get_positional() && name != "--help" &&
            std::find(names.begin(), names.end(), name) == names.end()) {
          names.push_back(name);
        }
      }
    };
    if (command != nullptr) {
      add(*command);
    } else {
      for (const auto& [each, kind] : commands_) add(*each);
    }
    add(app_);
    names.push_back("--help");
    // --version is the app's; it reads better last.
    std::stable_partition(names.begin(), names.end(), [](const std::string& name) { return name != "--version"; });
    std::string list;
    for (const std::string& name : names) list += (list.empty() ? "" : ", ") + name;
    return list;
  }

  bool IsOption(const std::string& name) const {
    const auto has = [&name](const CLI::App& from) {
      const std::vector<const CLI::Option*> options = from.get_options();
      return std::any_of(options.begin(), options.end(), [&name](const CLI::Option* option) {
        return !option->get_positional() && option->check_name(name);
      });
    };
    return has(app_) || std::any_of(commands_.begin(), commands_.end(), [&has](const auto& entry) { return has(*entry.first); });
  }

  static std::string LongName(const CLI::Option& option) {
    const std::vector<std::string>& names = option.get_lnames();
    return names.empty() ? option.get_name() : "--" + names.front();
  }

 private:
  CLI::App& Add(const std::string& name, Command kind, const std::string& description) {
    CLI::App* command = app_.add_subcommand(name, description);
    command->fallthrough();
    command->allow_extras();
    commands_.emplace_back(command, kind);
    return *command;
  }

  void AddJson(CLI::App& command) {
    AddFlag(command, "--json", in_.json, "one JSON object per line instead of tab-separated text");
  }

  void AddQualityAndExtension(CLI::App& command) {
    AddValue(command, "--quality", "high|normal", "audio quality (default: high; update: as saved)",
             [this](const std::string& value) {
               if (value != "high" && value != "normal") Reject("--quality is high or normal, not '" + value + "'");
               in_.highQuality = value == "high";
             });
    AddValue(command, "--ext", "m4a|mp3", "file name extension (default: m4a; update: as saved)",
             [this](const std::string& value) {
               if (value != "m4a" && value != "mp3") Reject("--ext is m4a or mp3, not '" + value + "'");
               in_.m4a = value == "m4a";
             });
  }

  void AddJobs(CLI::App& command) {
    AddValue(command, "--jobs", "N", "tracks downloaded at once, 1 to " + std::to_string(kMaxJobs) + " (default: 4)",
             [this](const std::string& value) {
               const bool digits = !value.empty() && value.size() <= 2 &&
                                   std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; });
               const int jobs = digits ? std::stoi(value) : 0;
               if (jobs < 1 || jobs > kMaxJobs) {
                 Reject("--jobs is a number from 1 to " + std::to_string(kMaxJobs) + ", not '" + value + "'");
               }
               in_.jobs = jobs;
             });
  }

  void AddRate(CLI::App& command) {
    AddValue(command, "--limit-rate", "RATE",
             "the most audio bytes a second for all tracks together, with\n"
             "K or M for KiB and MiB: 500K, 1.5M (default: no limit)",
             [this](const std::string& value) {
               const std::optional<std::uint64_t> rate = ParseRate(value);
               if (!rate) Reject("--limit-rate is bytes a second such as 500K or 1.5M, not '" + value + "'");
               in_.limitRate = *rate;
             });
  }

  // Seconds as typed ("30", "0.5"), more than none and at most an hour.
  static std::chrono::milliseconds Seconds(const std::string& name, const std::string& value) {
    double seconds = 0;
    const char* end = value.data() + value.size();
    const auto [stop, error] = std::from_chars(value.data(), end, seconds, std::chars_format::fixed);
    const auto milliseconds = std::chrono::milliseconds(static_cast<long long>(seconds * 1000 + 0.5));
    if (error != std::errc() || stop != end || !(seconds > 0) || seconds > 3600 || milliseconds.count() == 0) {
      Reject(name + " is seconds from 0.001 to 3600, not '" + value + "'");
    }
    return milliseconds;
  }

  static std::string Host(const std::string& name, const std::string& value) {
    if (!IsHost(value)) Reject(name + " '" + value + "' is not a HOST or HOST:PORT");
    return value;
  }

  Invocation& in_;
  CLI::App app_{"orvane-dl", "orvane-dl"};
  std::vector<std::pair<CLI::App*, Command>> commands_;
  bool version_ = false;
};

ParseResult Fail(std::string error) { return {std::nullopt, std::move(error)}; }

ParseResult Only(Command command) {
  Invocation invocation;
  invocation.command = command;
  return {invocation, {}};
}

// CLI11's words for a count that does not fit, in this program's.
std::string MismatchMessage(const std::string& what) {
  const std::string name = what.substr(0, what.find(':'));
  if (what.find("At Most") != std::string::npos) return name + " is given more than once";
  if (what.find("flag override") != std::string::npos) return "--" + what.substr(0, what.find(' ')) + " takes no value";
  if (what.find("missing") != std::string::npos) return name + " needs a value";
  return what;
}

// What is wrong with the arguments CLI11 left over; empty when none were.
std::string ExtrasMessage(const Declaration& declaration, const CLI::App* command, const std::vector<std::string>& extras) {
  if (extras.empty()) return {};
  const std::string& first = extras.front();
  if (command == nullptr && !first.starts_with("-")) {
    std::string commands;
    for (const auto& [each, kind] : declaration.Commands()) commands += (commands.empty() ? "" : ", ") + each->get_name();
    return "unknown command '" + first + "'; the commands are " + commands;
  }
  if (!first.starts_with("-") || first == "-") return "unexpected argument '" + first + "'";
  const std::string name = first.substr(0, first.find('='));
  // An option of its own left over came after "--", where it is no option.
  if (command != nullptr && command->get_option_no_throw(name) != nullptr) return "unexpected argument '" + first + "'";
  if (command != nullptr && declaration.IsOption(name)) {
    return command->get_name() + " takes no " + name + "; its options are " + declaration.OptionList(command);
  }
  return "unknown option '" + name + "'; the options are " + declaration.OptionList(command);
}

// The usage line of one command: its arguments, then each option with its value.
std::string UsageOf(const CLI::App& command) {
  std::string line = "orvane-dl " + command.get_name();
  for (const CLI::Option* option : command.get_options()) {
    if (!option->get_positional()) continue;
    std::string word = option->get_name() + (option->get_items_expected_max() > 1 ? "..." : "");
    if (command.get_name() == "update") word = "[" + word + "]";  // the download folder when none
    line += " " + word;
  }
  for (const CLI::Option* option : command.get_options()) {
    if (option->get_positional() || option->check_name("--help")) continue;
    const std::string type = option->get_type_name();
    line += " [" + Declaration::LongName(*option) + (type.empty() ? "" : " " + type) + "]";
  }
  return line;
}

// "  NAME" padded to `width`, then `text` with its further lines indented as far.
std::string Entry(const std::string& name, const std::string& text, std::size_t width) {
  std::string entry = "  " + name;
  entry += name.size() + 2 < width ? std::string(width - name.size() - 2, ' ') : " ";
  for (const char c : text) entry += c == '\n' ? "\n" + std::string(width, ' ') : std::string(1, c);
  return entry + "\n";
}

}  // namespace

ParseResult ParseArguments(const std::vector<std::string>& arguments) {
  Invocation invocation;
  Declaration declaration(invocation);
  CLI::App& app = declaration.App();
  std::vector<std::string> reversed(arguments.rbegin(), arguments.rend());  // as CLI11 takes them
  try {
    app.parse(reversed);
  } catch (const CLI::CallForHelp&) {
    return Only(Command::Help);
  } catch (const CLI::ArgumentMismatch& error) {
    return Fail(MismatchMessage(error.what()));
  } catch (const CLI::ParseError& error) {
    return Fail(error.what());
  }
  if (declaration.Version()) return Only(Command::Version);  // nothing else matters then
  CLI::App* command = declaration.Given();
  // Arguments left over, the command's first: those after it were its own.
  std::vector<std::string> extras = command != nullptr ? command->remaining() : std::vector<std::string>();
  for (const std::string& extra : app.remaining()) {
    if (std::find(extras.begin(), extras.end(), extra) == extras.end()) extras.push_back(extra);
  }
  std::erase(extras, "--");  // CLI11 keeps the end of the options among them
  if (const std::string problem = ExtrasMessage(declaration, command, extras); !problem.empty()) return Fail(problem);
  if (command == nullptr) return Fail("no command given");
  for (const auto& [each, kind] : declaration.Commands()) {
    if (each == command) invocation.command = kind;
  }

  switch (invocation.command) {
    case Command::Update:
      if (std::find(invocation.folders.begin(), invocation.folders.end(), "") != invocation.folders.end()) {
        return Fail("DIR is empty");
      }
      break;
    case Command::Download:
      if (invocation.albums.empty() && !invocation.batch) return Fail("download needs an ALBUM or --batch FILE");
      if (std::find(invocation.albums.begin(), invocation.albums.end(), "") != invocation.albums.end()) {
        return Fail("ALBUM is empty");
      }
      break;
    case Command::Search:
    case Command::Tracks: {
      const std::string what = invocation.command == Command::Search ? "KEYWORD" : "ALBUM";
      if (command->get_option(what)->count() == 0) return Fail(command->get_name() + " needs " + (what == "ALBUM" ? "an " : "a ") + what);
      if (invocation.subject.empty()) return Fail(what + " is empty");
      break;
    }
    case Command::Help:
    case Command::Version:
      break;
  }
  return {invocation, {}};
}

std::string UsageText() {
  Invocation unused;
  Declaration declaration(unused);
  std::string text;
  for (const auto& [command, kind] : declaration.Commands()) {
    text += (text.empty() ? "Usage: " : "  or:  ") + UsageOf(*command) + "\n";
  }
  return text + "  or:  orvane-dl --help | --version\n" +
         "Every command also takes --main-host HOST[:PORT], --mobile-host HOST[:PORT], --retry N,\n"
         "--speed-time SECONDS and --timeout SECONDS.\n";
}

std::string HelpText() {
  Invocation unused;
  Declaration declaration(unused);
  std::string commands;
  for (const auto& [command, kind] : declaration.Commands()) {
    std::string name = command->get_name();
    for (const CLI::Option* option : command->get_options()) {
      if (!option->get_positional()) continue;
      const std::string word = option->get_name() + (option->get_items_expected_max() > 1 ? "..." : "");
      name += " " + (kind == Command::Update ? "[" + word + "]" : word);
    }
    commands += Entry(name, command->get_description(), 21);
  }
  std::string options;
  std::vector<std::string> seen;
  const auto add = [&](const CLI::App& from) {
    for (const CLI::Option* option : from.get_options()) {
      const std::string name = Declaration::LongName(*option);
      if (option->get_positional() || name == "--help" || name == "--version" ||
          std::find(seen.begin(), seen.end(), name) != seen.end()) {
        continue;
      }
      seen.push_back(name);
      const std::string type = option->get_type_name();
      options += Entry(name + (type.empty() ? "" : " " + type), option->get_description(), 30);
    }
  };
  for (const auto& [command, kind] : declaration.Commands()) add(*command);
  add(declaration.App());
  options += Entry("-h, --help", "this help", 30) + Entry("--version", "the program's version", 30);

  return "orvane-dl: search the Orvane audio service's albums, list their tracks and save them.\n"
         "\n" +
         UsageText() +
         "\n"
         "Commands:\n" +
         commands +
         "  ALBUM is an album id or an album address (http://HOST/album/ID).\n"
         "\n"
         "Options:\n" +
         options +
         "\n"
         "Results go to standard output as UTF-8; page progress and failures go to standard error.\n"
         "A download shows live progress on standard output when it is a terminal, else on standard\n"
         "error when that is one; when standard output is no terminal, it gets one line per finished\n"
         "track (number, saved|present|failed, track id, file).\n"
         "Ctrl-C stops: transfers end, temporary files go, saved files stay.\n"
         "\n"
         "Exit status:\n"
         "  0    every page was read; every track asked for is saved or was there already\n"
         "  1    a page could not be read, some tracks failed (listed on standard error), a batch\n"
         "       line names no album, or an album folder's index is damaged\n"
         "  2    usage error, or an album, range or folder that cannot be used; nothing was written\n"
         "  3    a paid track stopped a download, and nothing failed\n"
         "  130  stopped by Ctrl-C\n";
}

}  // namespace orvane::cli
