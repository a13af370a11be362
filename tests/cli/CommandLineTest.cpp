// The argument parser alone: argument lists to what orvane-dl was asked, or to the one-line error.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "cli/CommandLine.h"

namespace orvane::cli {
namespace {

std::string Describe(const Invocation& in) {
  std::string text = "command " + std::to_string(static_cast<int>(in.command)) + ", subject '" + in.subject + "'";
  for (const std::string& album : in.albums) text += ", album '" + album + "'";
  for (const std::string& folder : in.folders) text += ", folder '" + folder + "'";
  if (in.batch) text += ", batch '" + *in.batch + "'";
  if (in.range) text += ", range '" + in.range->text + "'";
  if (in.highQuality) text += *in.highQuality ? ", high" : ", normal";
  if (in.m4a) text += *in.m4a ? ", m4a" : ", mp3";
  if (in.folder) text += ", dir '" + *in.folder + "'";
  if (in.mainHost) text += ", main host '" + *in.mainHost + "'";
  if (in.mobileHost) text += ", mobile host '" + *in.mobileHost + "'";
  if (in.retries) text += ", retries " + std::to_string(*in.retries);
  if (in.speedTime) text += ", speed time " + std::to_string(in.speedTime->count()) + " ms";
  if (in.timeout) text += ", timeout " + std::to_string(in.timeout->count()) + " ms";
  text += ", jobs " + std::to_string(in.jobs) + ", rate " + std::to_string(in.limitRate);
  if (in.json) text += ", json";
  if (in.tags) text += ", tags";
  if (in.dryRun) text += ", dry run";
  return text;
}

}  // namespace

void PrintTo(const Invocation& in, std::ostream* out) { *out << Describe(in); }

namespace {

TrackRange Range(const std::string& text) {
  std::string error;
  return ParseTrackRange(text, error).value();
}

// The invocation of `command` with `change` made to the defaults.
Invocation Of(Command command, const std::function<void(Invocation&)>& change = {}) {
  Invocation in;
  in.command = command;
  if (change) change(in);
  return in;
}

TEST(CommandLine, ArgumentsToInvocations) {
  const std::vector<std::pair<std::vector<std::string>, Invocation>> cases = {
      {{"search", "专辑"}, Of(Command::Search, [](Invocation& in) { in.subject = "专辑"; })},
      {{"search", "--json", "k"}, Of(Command::Search, [](Invocation& in) { in.subject = "k"; in.json = true; })},
      {{"search", "--", "-k"}, Of(Command::Search, [](Invocation& in) { in.subject = "-k"; })},
      {{"--main-host", "127.0.0.1:8089", "tracks", "5", "--mobile-host=m.x.invalid"},
       Of(Command::Tracks, [](Invocation& in) {
         in.subject = "5";
         in.mainHost = "127.0.0.1:8089";
         in.mobileHost = "m.x.invalid";
       })},
      {{"download", "31", "32", "--range", "1-3,7,10-", "--quality", "normal", "--ext=mp3", "--dir", "a b", "--jobs", "2",
        "--tags", "--limit-rate", "1.5M", "--batch", "-"},
       Of(Command::Download, [](Invocation& in) {
         in.albums = {"31", "32"};
         in.range = Range("1-3,7,10-");
         in.highQuality = false;
         in.m4a = false;
         in.folder = "a b";
         in.jobs = 2;
         in.tags = true;
         in.limitRate = 1536 * 1024;
         in.batch = "-";
       })},
      {{"download", "--batch", "list.txt"}, Of(Command::Download, [](Invocation& in) { in.batch = "list.txt"; })},
      {{"--retry", "0", "tracks", "5", "--speed-time", "0.5", "--timeout=2"},
       Of(Command::Tracks, [](Invocation& in) {
         in.subject = "5";
         in.retries = 0;
         in.speedTime = std::chrono::milliseconds(500);
         in.timeout = std::chrono::seconds(2);
       })},
      {{"download", "7", "--quality", "high", "--ext", "m4a", "--jobs", "16", "--limit-rate", "500k"},
       Of(Command::Download, [](Invocation& in) {
         in.albums = {"7"};
         in.highQuality = true;
         in.m4a = true;
         in.jobs = 16;
         in.limitRate = 500 * 1024;
       })},
      {{"update"}, Of(Command::Update)},
      {{"update", "a", "b", "--dry-run", "--quality", "normal", "--jobs", "1", "--limit-rate", "100"},
       Of(Command::Update, [](Invocation& in) {
         in.folders = {"a", "b"};
         in.dryRun = true;
         in.highQuality = false;
         in.jobs = 1;
         in.limitRate = 100;
       })},
      // Help and version win over what else is there.
      {{"--help"}, Of(Command::Help)},
      {{"-h"}, Of(Command::Help)},
      {{"download", "--help"}, Of(Command::Help)},
      {{"tracks", "1", "-h"}, Of(Command::Help)},
      {{"--version"}, Of(Command::Version)},
      {{"search", "k", "--version"}, Of(Command::Version)},
  };
  for (const auto& [arguments, expected] : cases) {
    std::string line;
    for (const std::string& argument : arguments) line += argument + " ";
    SCOPED_TRACE(line);
    const ParseResult parsed = ParseArguments(arguments);
    ASSERT_TRUE(parsed.invocation) << parsed.error;
    EXPECT_EQ(*parsed.invocation, expected);
  }
}

TEST(CommandLine, ArgumentsToErrors) {
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{}, "no command given"},
      {{"find", "k"}, "unknown command 'find'; the commands are search, tracks, download, update"},
      {{"--bogus"}, "unknown option '--bogus'; the options are --json, --range, --quality, --ext, --dir, --jobs, --tags, "
                    "--limit-rate, --batch, --dry-run, --main-host, --mobile-host, --retry, --speed-time, --timeout, --help, --version"},
      {{"search"}, "search needs a KEYWORD"},
      {{"tracks"}, "tracks needs an ALBUM"},
      {{"search", ""}, "KEYWORD is empty"},
      {{"search", "a", "b"}, "unexpected argument 'b'"},
      {{"download", "1", "--", "--range", "3"}, "unexpected argument '--range'"},
      {{"search", "k", "--bogus"}, "unknown option '--bogus'; the options are --json, --main-host, --mobile-host, --retry, --speed-time, --timeout, --help, --version"},
      {{"search", "k", "--json=yes"}, "--json takes no value"},
      {{"search", "k", "--range", "1"}, "search takes no --range; its options are --json, --main-host, --mobile-host, --retry, --speed-time, --timeout, --help, --version"},
      {{"download", "31", "--json"},
       "download takes no --json; its options are --range, --quality, --ext, --dir, --jobs, --tags, --limit-rate, --batch, "
       "--main-host, --mobile-host, --retry, --speed-time, --timeout, --help, --version"},
      {{"update", "--range", "1"},
       "update takes no --range; its options are --dry-run, --quality, --ext, --jobs, --limit-rate, --main-host, "
       "--mobile-host, --retry, --speed-time, --timeout, --help, --version"},
      {{"search", "k", "--retry", "11"}, "--retry is a number from 0 to 10, not '11'"},
      {{"search", "k", "--retry=-1"}, "--retry is a number from 0 to 10, not '-1'"},
      {{"tracks", "1", "--timeout", "0"}, "--timeout is seconds from 0.001 to 3600, not '0'"},
      {{"tracks", "1", "--speed-time", "2s"}, "--speed-time is seconds from 0.001 to 3600, not '2s'"},
      {{"tracks", "1", "--main-host"}, "--main-host needs a value"},
      {{"tracks", "1", "--main-host", "--json"}, "--main-host needs a value"},
      {{"tracks", "1", "--main-host", "a/b"}, "--main-host 'a/b' is not a HOST or HOST:PORT"},
      {{"tracks", "1", "--mobile-host=h:x"}, "--mobile-host 'h:x' is not a HOST or HOST:PORT"},
      {{"download"}, "download needs an ALBUM or --batch FILE"},
      {{"download", "31", ""}, "ALBUM is empty"},
      {{"download", "31", "--batch", ""}, "--batch is empty"},
      {{"download", "31", "--dir", ""}, "--dir is empty"},
      {{"update", ""}, "DIR is empty"},
      {{"download", "31", "--range", "0-3"}, "--range '0-3': tracks count from 1"},
      {{"download", "31", "--quality", "best"}, "--quality is high or normal, not 'best'"},
      {{"update", "--ext", "ogg"}, "--ext is m4a or mp3, not 'ogg'"},
      {{"download", "31", "--jobs", "0"}, "--jobs is a number from 1 to 16, not '0'"},
      {{"update", "--jobs", "x"}, "--jobs is a number from 1 to 16, not 'x'"},
      {{"download", "31", "--limit-rate", "2G"}, "--limit-rate is bytes a second such as 500K or 1.5M, not '2G'"},
      // A single value given twice would leave one of them unheeded.
      {{"download", "31", "--range", "1", "--range", "2"}, "--range is given more than once"},
      {{"download", "31", "--dir=a", "--dir=b"}, "--dir is given more than once"},
      {{"update", "--quality", "high", "--quality", "normal"}, "--quality is given more than once"},
      {{"--main-host", "a", "search", "k", "--main-host", "b"}, "--main-host is given more than once"},
  };
  for (const auto& [arguments, message] : cases) {
    SCOPED_TRACE(message);
    const ParseResult parsed = ParseArguments(arguments);
    EXPECT_FALSE(parsed.invocation) << Describe(*parsed.invocation);
    EXPECT_EQ(parsed.error, message);
  }
}

// The help is made from the declarations: every option is in it once, with its value.
TEST(CommandLine, HelpAndUsageNameEveryCommandAndOption) {
  const std::string help = HelpText();
  for (const char* text : {"Usage: orvane-dl search KEYWORD [--json]\n", "\n  or:  orvane-dl tracks ALBUM [--json]\n",
                           "\n  or:  orvane-dl download ALBUM... [--range TRACKS]", "\n  or:  orvane-dl update [DIR...] [--dry-run]",
                           "\n  --quality high|normal       audio quality", "\n  --limit-rate RATE           ",
                           "\n  --main-host HOST[:PORT]     ", "\n  -h, --help                  this help\n",
                           "\nExit status:\n"}) {
    EXPECT_NE(help.find(text), std::string::npos) << text << "\n" << help;
  }
  EXPECT_EQ(help.find("--quality", help.find("--quality high|normal       ") + 1), std::string::npos) << help;
  EXPECT_TRUE(help.find(UsageText()) != std::string::npos);
}

}  // namespace
}  // namespace orvane::cli
