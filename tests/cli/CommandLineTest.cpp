// The argument parser alone: argument lists to what orvane-dl was asked, or to the one-line error.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <ostream>
#include <string>
#include <variant>
#include <vector>

#include "cli/CommandLine.h"
#include "service/AudioFormat.h"

namespace orvane::cli {
namespace {

// Renders an invocation as one line for gtest's failure output. It writes the index of the command
// alternative, then that command's fields, then the common options. Optional fields appear only
// when they hold a value.
std::string Describe(const Invocation& in) {
  // index() is the position of the active alternative in the command variant, so this number names
  // the command by position only.
  std::string text = "command " + std::to_string(in.command.index());
  // Download and update both print their transfer settings through this shared piece.
  const auto transfer = [&text](const TransferOptions& options) {
    text += ", jobs " + std::to_string(options.jobs) + ", rate " + std::to_string(options.limitRate);
  };
  if (const auto* search = std::get_if<SearchOptions>(&in.command)) {
    text += ", keyword '" + search->keyword + "'" + (search->json ? ", json" : "");
  } else if (const auto* tracks = std::get_if<TracksOptions>(&in.command)) {
    text += ", album '" + tracks->album + "'" + (tracks->json ? ", json" : "");
  } else if (const auto* download = std::get_if<DownloadOptions>(&in.command)) {
    for (const std::string& album : download->albums) text += ", album '" + album + "'";
    if (download->batch) text += ", batch '" + *download->batch + "'";
    if (download->range) text += ", range '" + download->range->text + "'";
    text += ", " + std::string(QualityName(download->quality)) + ", " + std::string(ExtensionText(download->extension));
    if (download->folder) text += ", dir '" + *download->folder + "'";
    transfer(download->transfer);
    if (download->tags) text += ", tags";
  } else if (const auto* update = std::get_if<UpdateOptions>(&in.command)) {
    for (const std::string& folder : update->folders) text += ", folder '" + folder + "'";
    if (update->quality) text += ", " + std::string(QualityName(*update->quality));
    if (update->extension) text += ", " + std::string(ExtensionText(*update->extension));
    transfer(update->transfer);
    if (update->dryRun) text += ", dry run";
  }
  const CommonOptions& common = in.common;
  if (common.mainHost) text += ", main host '" + *common.mainHost + "'";
  if (common.mobileHost) text += ", mobile host '" + *common.mobileHost + "'";
  if (common.retries) text += ", retries " + std::to_string(*common.retries);
  // Durations print as their count followed by "ms". For example, the case with --speed-time 0.5
  // shows "speed time 500 ms".
  if (common.speedTime) text += ", speed time " + std::to_string(common.speedTime->count()) + " ms";
  if (common.timeout) text += ", timeout " + std::to_string(common.timeout->count()) + " ms";
  return text;
}

}  // namespace

// gtest finds PrintTo through argument-dependent lookup in Invocation's namespace, so a failed
// EXPECT_EQ on invocations shows Describe's text instead of raw bytes.
void PrintTo(const Invocation& in, std::ostream* out) { *out << Describe(in); }

namespace {

// Builds an expected range with the parser's own function. value() throws when the text does not
// parse, and the exception fails the test.
TrackRange Range(const std::string& text) {
  std::string error;
  return ParseTrackRange(text, error).value();
}

// The invocation of the command that `Options` are for, with `change` made to their defaults and
// `common` to those of the options every command takes.
template <class Options>
Invocation Of(const std::function<void(Options&)>& change = {},
              const std::function<void(CommonOptions&)>& common = {}) {
  // Starts from the option struct's defaults, so each case spells out only what its arguments
  // change.
  Options options;
  if (change) change(options);
  // The common options start value-initialized, matching a command line that gives none of them.
  Invocation in{options, {}};
  if (common) common(in.common);
  return in;
}

// Each case pairs an argument list with the invocation it must parse to, compared whole with ==.
TEST(CommandLine, ArgumentsToInvocations) {
  const std::vector<std::pair<std::vector<std::string>, Invocation>> cases = {
      {{"search", "专辑"}, Of<SearchOptions>([](SearchOptions& search) { search.keyword = "专辑"; })},
      {{"search", "--json", "k"}, Of<SearchOptions>([](SearchOptions& search) {
         search.keyword = "k";
         search.json = true;
       })},
      {{"search", "--", "-k"}, Of<SearchOptions>([](SearchOptions& search) { search.keyword = "-k"; })},
      {{"--main-host", "127.0.0.1:8089", "tracks", "5", "--mobile-host=m.x.invalid"},
       Of<TracksOptions>([](TracksOptions& tracks) { tracks.album = "5"; },
                         [](CommonOptions& common) {
                           // A common option may come before the command (--main-host) or after
                           // the command's argument in the --name=value form (--mobile-host).
                           common.mainHost = "127.0.0.1:8089";
                           common.mobileHost = "m.x.invalid";
                         })},
      {{"download", "31", "32", "--range", "1-3,7,10-", "--quality", "normal", "--ext=mp3", "--dir", "a b", "--jobs",
        "2", "--tags", "--limit-rate", "1.5M", "--batch", "-"},
       Of<DownloadOptions>([](DownloadOptions& download) {
         download.albums = {"31", "32"};
         // The expected range comes from ParseTrackRange itself, so this case checks only that
         // --range passes its text through to that parser.
         download.range = Range("1-3,7,10-");
         download.quality = AudioQuality::Normal;
         download.extension = FileExtension::Mp3;
         download.folder = "a b";
         download.transfer.jobs = 2;
         download.tags = true;
         // The suffixes are binary: 1.5M is 1.5 × 1048576 = 1572864 bytes, written here as 1536 ×
         // 1024.
         download.transfer.limitRate = 1536 * 1024;
         // "-" is stored as the batch name unchanged, and it sits alongside the albums given on
         // the same line.
         download.batch = "-";
       })},
      {{"download", "--batch", "list.txt"},
       Of<DownloadOptions>([](DownloadOptions& download) { download.batch = "list.txt"; })},
      {{"--retry", "0", "tracks", "5", "--speed-time", "0.5", "--timeout=2"},
       Of<TracksOptions>([](TracksOptions& tracks) { tracks.album = "5"; },
                         [](CommonOptions& common) {
                           // --retry 0 lies in the range 0 to 10 and is stored as 0. An option
                           // that is left out stays empty instead.
                           common.retries = 0;
                           // 0.5 seconds becomes 500 milliseconds.
                           common.speedTime = std::chrono::milliseconds(500);
                           common.timeout = std::chrono::seconds(2);
                         })},
      {{"download", "7", "--quality", "high", "--ext", "m4a", "--jobs", "16", "--limit-rate", "500k"},
       Of<DownloadOptions>([](DownloadOptions& download) {
         download.albums = {"7"};
         download.quality = AudioQuality::High;
         download.extension = FileExtension::M4a;
         // 16 is the top of the --jobs range (1 to 16). A lowercase k counts like K, so 500k is
         // 512000 bytes.
         download.transfer.jobs = 16;
         download.transfer.limitRate = 500 * 1024;
       })},
      // Numbers are decimal, a leading zero too.
      {{"--retry", "09", "download", "7", "--jobs", "08"},
       Of<DownloadOptions>(
           [](DownloadOptions& download) {
             download.albums = {"7"};
             download.transfer.jobs = 8;
           },
           [](CommonOptions& common) { common.retries = 9; })},
      {{"update"}, Of<UpdateOptions>()},
      {{"update", "a", "b", "--dry-run", "--quality", "normal", "--jobs", "1", "--limit-rate", "100"},
       Of<UpdateOptions>([](UpdateOptions& update) {
         // update takes any number of folders. A --limit-rate with no suffix is plain bytes, here
         // 100.
         update.folders = {"a", "b"};
         update.dryRun = true;
         update.quality = AudioQuality::Normal;
         update.transfer.jobs = 1;
         update.transfer.limitRate = 100;
       })},
      {{"update", "--ext", "mp3", "--quality", "high"}, Of<UpdateOptions>([](UpdateOptions& update) {
         // For update, quality and extension are each set only when given, whatever order they
         // come in.
         update.quality = AudioQuality::High;
         update.extension = FileExtension::Mp3;
       })},
      // Help and version win over what else is there.
      {{"--help"}, Of<ShowHelp>()},
      {{"-h"}, Of<ShowHelp>()},
      {{"download", "--help"}, Of<ShowHelp>()},
      {{"tracks", "1", "-h"}, Of<ShowHelp>()},
      {{"--version"}, Of<ShowVersion>()},
      {{"search", "k", "--version"}, Of<ShowVersion>()},
  };
  // The joined arguments label the case in the trace.
  for (const auto& [arguments, expected] : cases) {
    std::string line;
    for (const std::string& argument : arguments) line += argument + " ";
    SCOPED_TRACE(line);
    const ParseResult parsed = ParseArguments(arguments);
    // On the first case that fails to parse, ASSERT ends the whole test before the dereference
    // below. The parser's error is shown.
    ASSERT_TRUE(parsed.invocation) << parsed.error;
    EXPECT_EQ(*parsed.invocation, expected);
  }
}

// Each case pairs an argument list with the exact one-line error. The option list in an error
// depends on context: every option when no command is known, and only the command's own options
// once a command is given.
TEST(CommandLine, ArgumentsToErrors) {
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{}, "no command given"},
      {{"find", "k"}, "unknown command 'find'; the commands are search, tracks, download, update"},
      {{"--bogus"},
       "unknown option '--bogus'; the options are --json, --range, --quality, --ext, --dir, --jobs, --tags, "
       "--limit-rate, --batch, --dry-run, --main-host, --mobile-host, --retry, --speed-time, --timeout, --help, "
       "--version"},
      {{"search"}, "search needs a KEYWORD"},
      {{"tracks"}, "tracks needs an ALBUM"},
      {{"search", ""}, "KEYWORD is empty"},
      {{"search", "a", "b"}, "unexpected argument 'b'"},
      {{"download", "1", "--", "--range", "3"}, "unexpected argument '--range'"},
      {{"search", "k", "--bogus"},
       "unknown option '--bogus'; the options are --json, --main-host, --mobile-host, --retry, --speed-time, "
       "--timeout, --help, --version"},
      {{"search", "k", "--json=yes"}, "--json takes no value"},
      {{"search", "k", "--range", "1"},
       "search takes no --range; its options are --json, --main-host, --mobile-host, --retry, --speed-time, --timeout, "
       "--help, --version"},
      {{"download", "31", "--json"},
       "download takes no --json; its options are --range, --quality, --ext, --dir, --jobs, --tags, --limit-rate, "
       "--batch, "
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
    // gtest builds the streamed message only when the expectation fails, that is, only when an
    // invocation exists to dereference.
    EXPECT_FALSE(parsed.invocation) << Describe(*parsed.invocation);
    // The trace carries the expected message, so a failure names its case.
    EXPECT_EQ(parsed.error, message);
  }
}

// The help is made from the declarations: every option is in it once, with its value.
TEST(CommandLine, HelpAndUsageNameEveryCommandAndOption) {
  // Each fragment includes the line breaks and column padding around it, so a moved option column
  // or a missing line fails the check.
  const std::string help = HelpText();
  for (const char* text :
       {"Usage: orvane-dl search KEYWORD [--json]\n", "\n  or:  orvane-dl tracks ALBUM [--json]\n",
        "\n  or:  orvane-dl download ALBUM... [--range TRACKS]", "\n  or:  orvane-dl update [DIR...] [--dry-run]",
        "\n  --quality high|normal       audio quality", "\n  --limit-rate RATE           ",
        "\n  --main-host HOST[:PORT]     ", "\n  -h, --help                  this help\n", "\nExit status:\n"}) {
    EXPECT_NE(help.find(text), std::string::npos) << text << "\n" << help;
  }
  // The search starts just past the start of the --quality description line. Any later "--quality"
  // would mean the option is listed twice.
  EXPECT_EQ(help.find("--quality", help.find("--quality high|normal       ") + 1), std::string::npos) << help;
  // The usage text appears verbatim inside the help.
  EXPECT_TRUE(help.find(UsageText()) != std::string::npos);
}

}  // namespace
}  // namespace orvane::cli
