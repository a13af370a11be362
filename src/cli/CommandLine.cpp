/*
 * Parses orvane-dl's command line with CLI11 and builds the usage and help text from the same
 * declarations. Declaration owns the CLI11 app and one options struct per command, plus the common
 * options. It ties each subcommand to a function that wraps its filled struct as CommandOptions.
 * ParseArguments maps CLI11's exceptions and leftover arguments to this program's messages, then
 * checks the arguments the declarations leave open. UsageText and HelpText each build a fresh
 * Declaration and walk its options.
 */
#include "cli/CommandLine.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <functional>
#include <utility>

namespace orvane::cli {
namespace {

// Every command, its arguments and options, and the options every command takes, each read into
// its options struct. The help text and the errors are made from these declarations.
class Declaration {
 public:
  struct Command {
    // Points into app_, which owns the subcommand.
    CLI::App* app;
    // Reads the struct filled by the parse, so it means something only after parse.
    std::function<CommandOptions()> options;  // what was read for it
  };

  // allow_extras keeps unknown arguments rather than throwing, so ExtrasMessage can word them;
  // require_subcommand(0, 1) allows no command, which lets --help and --version stand alone.
  Declaration() {
    app_.set_help_flag("-h,--help", "this help");
    app_.allow_extras();
    app_.require_subcommand(0, 1);
    SetupCommon(app_, common_);
    // With flag override disabled, a value given to --version is an error, which MismatchMessage
    // words as taking no value.
    app_.add_flag("--version", version_, "the program's version")->disable_flag_override();
    // The lambdas capture this, so a copied Declaration would read the old object's structs; the
    // copy operations are deleted for that reason.
    commands_ = {{&SetupSearch(app_, search_), [this] { return CommandOptions(search_); }},
                 {&SetupTracks(app_, tracks_), [this] { return CommandOptions(tracks_); }},
                 {&SetupDownload(app_, download_), [this] { return CommandOptions(download_); }},
                 {&SetupUpdate(app_, update_), [this] { return CommandOptions(update_); }}};
  }
  Declaration(const Declaration&) = delete;
  Declaration& operator=(const Declaration&) = delete;

  CLI::App& App() { return app_; }
  const std::vector<Command>& Commands() const { return commands_; }
  const CommonOptions& Common() const { return common_; }
  bool Version() const { return version_; }

  // The command that was given; nullptr when none was.
  const Command* Given() const {
    for (const Command& command : commands_) {
      // require_subcommand(0, 1) allows at most one command to be parsed, so the first match is
      // the one given.
      if (command.app->parsed()) return &command;
    }
    return nullptr;
  }

  // "--range, --quality, …, --help, --version": the options of `command` and those every command
  // takes; every option there is when `command` is nullptr.
  std::string OptionList(const CLI::App* command) const {
    // Names are kept in the order first seen; options shared by several commands appear once.
    std::vector<std::string> names;
    const auto add = [&names](const CLI::App& from) {
      for (const CLI::Option* option : from.get_options()) {
        const std::string name = LongName(*option);
        // --help is left out here and added once at the end, ahead of --version.
        if (!option->get_positional() && name != "--help" &&
            std::find(names.begin(), names.end(), name) == names.end()) {
          names.push_back(name);
        }
      }
    };
    if (command != nullptr) {
      add(*command);
    } else {
      for (const Command& each : commands_) add(*each.app);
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
        // check_name matches any of an option's names, so both short and long forms count.
        return !option->get_positional() && option->check_name(name);
      });
    };
    return has(app_) || std::any_of(commands_.begin(), commands_.end(),
                                    [&has](const Command& command) { return has(*command.app); });
  }

  static std::string LongName(const CLI::Option& option) {
    const std::vector<std::string>& names = option.get_lnames();
    // An option with no long name keeps CLI11's own name for it.
    return names.empty() ? option.get_name() : "--" + names.front();
  }

 private:
  CLI::App app_{"orvane-dl", "orvane-dl"};
  CommonOptions common_;
  SearchOptions search_;
  TracksOptions tracks_;
  DownloadOptions download_;
  UpdateOptions update_;
  bool version_ = false;
  std::vector<Command> commands_;
};

// Carries no invocation, only the message.
ParseResult Fail(std::string error) { return {std::nullopt, std::move(error)}; }

// Carries empty common options; used for help and version, which need none.
ParseResult Only(CommandOptions command) { return {Invocation{std::move(command), {}}, {}}; }

// CLI11's words for a count that does not fit, in this program's.
std::string MismatchMessage(const std::string& what) {
  // The option's name is CLI11's text before the first colon.
  const std::string name = what.substr(0, what.find(':'));
  if (what.find("At Most") != std::string::npos) return name + " is given more than once";
  // Here the name is taken up to the first space and given its two dashes back.
  if (what.find("flag override") != std::string::npos) return "--" + what.substr(0, what.find(' ')) + " takes no value";
  if (what.find("missing") != std::string::npos) return name + " needs a value";
  return what;
}

// CLI11 puts the option's name and ": " before the line its check returned, which names it already.
std::string CheckMessage(const std::string& what) {
  const std::size_t colon = what.find(": ");
  // For example, "--retry: must be a number" becomes "must be a number".
  return colon == std::string::npos ? what : what.substr(colon + 2);
}

// What is wrong with the arguments CLI11 left over; empty when none were.
std::string ExtrasMessage(const Declaration& declaration, const CLI::App* command,
                          const std::vector<std::string>& extras) {
  if (extras.empty()) return {};
  const std::string& first = extras.front();
  // With no command parsed, a first leftover that is not an option is taken as an unknown command
  // word.
  if (command == nullptr && !first.starts_with("-")) {
    std::string commands;
    for (const Declaration::Command& each : declaration.Commands()) {
      commands += (commands.empty() ? "" : ", ") + each.app->get_name();
    }
    return "unknown command '" + first + "'; the commands are " + commands;
  }
  // A lone "-" counts as a plain argument, not an option.
  if (!first.starts_with("-") || first == "-") return "unexpected argument '" + first + "'";
  // "--timeout=3" becomes "--timeout", so the name is looked up without its value.
  const std::string name = first.substr(0, first.find('='));
  // An option of its own left over came after "--", where it is no option.
  if (command != nullptr && command->get_option_no_throw(name) != nullptr) return "unexpected argument '" + first + "'";
  // The option belongs to some other command, so the message lists this command's options instead.
  if (command != nullptr && declaration.IsOption(name)) {
    return command->get_name() + " takes no " + name + "; its options are " + declaration.OptionList(command);
  }
  return "unknown option '" + name + "'; the options are " + declaration.OptionList(command);
}

// The command's name and its arguments: "download ALBUM...".
std::string CommandWithArguments(const CLI::App& command) {
  std::string line = command.get_name();
  for (const CLI::Option* option : command.get_options()) {
    if (!option->get_positional()) continue;
    // A positional that takes more than one value is shown with "...", as in "download ALBUM...".
    std::string word = option->get_name() + (option->get_items_expected_max() > 1 ? "..." : "");
    if (command.get_name() == "update") word = "[" + word + "]";  // the download folder when none
    line += " " + word;
  }
  return line;
}

// The usage line of one command: its arguments, then each option with its value.
std::string UsageOf(const CLI::App& command) {
  std::string line = "orvane-dl " + CommandWithArguments(command);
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
  // With width 21, "search KEYWORD" (14 characters) gets 5 spaces to reach column 21; a name too
  // long for the width gets a single space.
  entry += name.size() + 2 < width ? std::string(width - name.size() - 2, ' ') : " ";
  // Each newline in text is followed by width spaces, so continuation lines line up under the
  // text.
  for (const char c : text) entry += c == '\n' ? "\n" + std::string(width, ' ') : std::string(1, c);
  return entry + "\n";
}

// What the declarations leave to be checked: the arguments a command needs, given and not empty.
std::string ArgumentProblem(const CLI::App& command, const CommandOptions& options) {
  // count() tells whether the positional appeared at all, which is separate from its value being
  // empty.
  const auto given = [&command](const std::string& argument) { return command.get_option(argument)->count() > 0; };
  const auto hasEmpty = [](const std::vector<std::string>& words) {
    return std::find(words.begin(), words.end(), "") != words.end();
  };
  if (const auto* search = std::get_if<SearchOptions>(&options)) {
    if (!given("KEYWORD")) return "search needs a KEYWORD";
    if (search->keyword.empty()) return "KEYWORD is empty";
  } else if (const auto* tracks = std::get_if<TracksOptions>(&options)) {
    if (!given("ALBUM")) return "tracks needs an ALBUM";
    if (tracks->album.empty()) return "ALBUM is empty";
  } else if (const auto* download = std::get_if<DownloadOptions>(&options)) {
    // download may have no ALBUM when --batch names a file of them.
    if (download->albums.empty() && !download->batch) return "download needs an ALBUM or --batch FILE";
    if (hasEmpty(download->albums)) return "ALBUM is empty";
  } else if (const auto* update = std::get_if<UpdateOptions>(&options)) {
    // update's DIR is optional, so only empty ones are refused.
    if (hasEmpty(update->folders)) return "DIR is empty";
  }
  return {};
}

}  // namespace

ParseResult ParseArguments(const std::vector<std::string>& arguments) {
  Declaration declaration;
  CLI::App& app = declaration.App();
  std::vector<std::string> reversed(arguments.rbegin(), arguments.rend());  // as CLI11 takes them
  try {
    app.parse(reversed);
  } catch (const CLI::CallForHelp&) {
    return Only(ShowHelp());
  } catch (const CLI::ArgumentMismatch& error) {
    return Fail(MismatchMessage(error.what()));
  } catch (const CLI::ValidationError& error) {
    return Fail(CheckMessage(error.what()));
  } catch (const CLI::ParseError& error) {
    return Fail(error.what());
  }
  if (declaration.Version()) return Only(ShowVersion());  // nothing else matters then
  const Declaration::Command* given = declaration.Given();
  CLI::App* command = given != nullptr ? given->app : nullptr;
  // Arguments left over, the command's first: those after it were its own.
  std::vector<std::string> extras = command != nullptr ? command->remaining() : std::vector<std::string>();
  for (const std::string& extra : app.remaining()) {
    // The app and the command can both report the same leftover, so each is kept once.
    if (std::find(extras.begin(), extras.end(), extra) == extras.end()) extras.push_back(extra);
  }
  std::erase(extras, "--");  // CLI11 keeps the end of the options among them
  if (const std::string problem = ExtrasMessage(declaration, command, extras); !problem.empty()) return Fail(problem);
  // Checked after the extras, so an unknown command word gets its own message first.
  if (command == nullptr) return Fail("no command given");
  // Wraps the struct the parse filled, together with the common options.
  Invocation invocation{given->options(), declaration.Common()};
  if (const std::string problem = ArgumentProblem(*command, invocation.command); !problem.empty()) return Fail(problem);
  return {invocation, {}};
}

std::string UsageText() {
  Declaration declaration;
  std::string text;
  for (const Declaration::Command& command : declaration.Commands()) {
    // "Usage: " and "  or:  " have the same width, so the command lines align.
    text += (text.empty() ? "Usage: " : "  or:  ") + UsageOf(*command.app) + "\n";
  }
  return text + "  or:  orvane-dl --help | --version\n" +
         "Every command also takes --main-host HOST[:PORT], --mobile-host HOST[:PORT], --retry N,\n"
         "--speed-time SECONDS and --timeout SECONDS.\n";
}

std::string HelpText() {
  Declaration declaration;
  std::string commands;
  for (const Declaration::Command& command : declaration.Commands()) {
    // Commands are padded to 21 columns and options to 30, so each description starts in one
    // column.
    commands += Entry(CommandWithArguments(*command.app), command.app->get_description(), 21);
  }
  std::string options;
  std::vector<std::string> seen;
  const auto add = [&](const CLI::App& from) {
    for (const CLI::Option* option : from.get_options()) {
      const std::string name = Declaration::LongName(*option);
      // --help and --version are skipped here and added last, with fixed text.
      if (option->get_positional() || name == "--help" || name == "--version" ||
          std::find(seen.begin(), seen.end(), name) != seen.end()) {
        continue;
      }
      seen.push_back(name);
      const std::string type = option->get_type_name();
      options += Entry(name + (type.empty() ? "" : " " + type), option->get_description(), 30);
    }
  };
  // Each command's options come first, then the app's common ones; options shared by several
  // commands are listed once.
  for (const Declaration::Command& command : declaration.Commands()) add(*command.app);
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
