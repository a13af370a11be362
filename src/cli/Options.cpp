#include "cli/Options.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <functional>
#include <string_view>

#include "http/Url.h"

namespace orvane::cli {
namespace {

// Each step below judges an option's value and returns the whole line that tells what is wrong with
// it, or nothing. A transform also rewrites the value into the plain decimal text CLI11 then reads
// into the option's variable (CLI11 would read "08" as octal).
using Step = std::function<std::string(std::string& value)>;

CLI::Validator Check(Step step) { return CLI::Validator(std::move(step), "").non_modifying(); }
CLI::Validator Transform(Step step) { return CLI::Validator(std::move(step), ""); }

// The value of `option`, named `type` in the help, judged by `read` once it is known to be a value:
// one that looks like an option means the value was left out.
CLI::Option* Value(CLI::Option* option, const std::string& type, CLI::Validator read) {
  const std::string name = option->get_name();
  // CLI11 runs the transform added last first.
  return option->type_name(type)->transform(std::move(read))->transform(Check([name](const std::string& value) {
    return value.starts_with("--") ? name + " needs a value" : std::string();
  }));
}

CLI::Option* AddFlag(CLI::App& command, const std::string& name, bool& value, const std::string& help) {
  return command.add_flag(name, value, help)->disable_flag_override();
}

CLI::App& AddCommand(CLI::App& app, const std::string& name, const std::string& description) {
  CLI::App& command = *app.add_subcommand(name, description);
  command.fallthrough();   // the options every command takes come after it too
  command.allow_extras();  // what is left over is told in this program's words
  return command;
}

bool Digits(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A whole number from `low` to `high`, of at most two digits.
CLI::Validator Number(const std::string& name, int low, int high) {
  return Transform([=](std::string& value) {
    const int number = !value.empty() && value.size() <= 2 && Digits(value) ? std::stoi(value) : -1;
    if (number < low || number > high) {
      return name + " is a number from " + std::to_string(low) + " to " + std::to_string(high) + ", not '" + value +
             "'";
    }
    value = std::to_string(number);
    return std::string();
  });
}

// Seconds as typed ("30", "0.5"), more than none and at most an hour, to whole milliseconds.
CLI::Validator Seconds(const std::string& name) {
  return Transform([name](std::string& value) {
    double seconds = 0;
    const char* end = value.data() + value.size();
    const auto [stop, error] = std::from_chars(value.data(), end, seconds, std::chars_format::fixed);
    const bool inRange = error == std::errc() && stop == end && seconds > 0 && seconds <= 3600;
    const long long milliseconds = inRange ? std::llround(seconds * 1000) : 0;
    if (milliseconds == 0) return name + " is seconds from 0.001 to 3600, not '" + value + "'";
    value = std::to_string(milliseconds);
    return std::string();
  });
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
  if (whole.empty() || whole.size() > 13 || !Digits(whole) || !Digits(fraction) ||
      (point != std::string_view::npos && fraction.empty())) {
    return std::nullopt;
  }
  double number = 0;
  std::from_chars(text.data(), text.data() + text.size(), number);  // the locale's decimal sign aside
  const double rate = number * unit;
  if (rate < 1 || rate > 1e12) return std::nullopt;
  return static_cast<std::uint64_t>(rate);
}

// A host as the service's addresses take it: a name or an address, with an optional port, and
// nothing that would change the address it goes into.
bool IsHost(std::string_view host) {
  if (host.empty() || host.find_first_of("/?#@\\ \t") != std::string_view::npos) return false;
  const std::optional<url::Address> address = url::PrepareAddress("http://" + std::string(host) + "/");
  return address.has_value() && address->path == "/";
}

CLI::Validator Host(const std::string& name) {
  return Check([name](const std::string& value) {
    return IsHost(value) ? std::string() : name + " '" + value + "' is not a HOST or HOST:PORT";
  });
}

CLI::Validator NotEmpty(const std::string& name) {
  return Check([name](const std::string& value) { return value.empty() ? name + " is empty" : std::string(); });
}

// A word to one of the core's enums: `named` reads it (nullopt for a word it does not know), and it
// becomes the enum's number for CLI11. `choices` says which words there are.
template <class Enum, class Named>
CLI::Validator EnumNamed(const std::string& name, const std::string& choices, Named named) {
  return Transform([=](std::string& value) {
    const std::optional<Enum> found = named(value);
    if (!found) return name + " is " + choices + ", not '" + value + "'";
    value = std::to_string(static_cast<int>(*found));
    return std::string();
  });
}

// The extension as --ext takes it: without its dot.
std::string ExtensionWord(FileExtension extension) { return std::string(ExtensionText(extension).substr(1)); }

// --quality and --ext, into an enum (download) or an optional enum (update: nullopt, as saved).
template <class Quality, class Extension>
void AddQualityAndExtension(CLI::App& command, Quality& quality, Extension& extension) {
  const std::string high(QualityName(AudioQuality::High));
  const std::string normal(QualityName(AudioQuality::Normal));
  const std::string defaultQuality(QualityName(DownloadOptions().quality));
  Value(command.add_option("--quality", quality, "audio quality (default: " + defaultQuality + "; update: as saved)"),
        high + "|" + normal, EnumNamed<AudioQuality>("--quality", high + " or " + normal, QualityNamed));
  const std::string m4a = ExtensionWord(FileExtension::M4a);
  const std::string mp3 = ExtensionWord(FileExtension::Mp3);
  const std::string defaultExtension = ExtensionWord(DownloadOptions().extension);
  Value(command.add_option("--ext", extension,
                           "file name extension (default: " + defaultExtension + "; update: as saved)"),
        m4a + "|" + mp3, EnumNamed<FileExtension>("--ext", m4a + " or " + mp3, [](const std::string& word) {
          return ExtensionNamed("." + word);
        }));
}

void AddJobs(CLI::App& command, TransferOptions& options) {
  Value(command.add_option("--jobs", options.jobs,
                           "tracks downloaded at once, 1 to " + std::to_string(kMaxJobs) +
                               " (default: " + std::to_string(TransferOptions().jobs) + ")"),
        "N", Number("--jobs", 1, kMaxJobs));
}

void AddRate(CLI::App& command, TransferOptions& options) {
  Value(command.add_option("--limit-rate", options.limitRate,
                           "the most audio bytes a second for all tracks together, with\n"
                           "K or M for KiB and MiB: 500K, 1.5M (default: no limit)"),
        "RATE", Transform([](std::string& value) {
          const std::optional<std::uint64_t> rate = ParseRate(value);
          if (!rate) return "--limit-rate is bytes a second such as 500K or 1.5M, not '" + value + "'";
          value = std::to_string(*rate);
          return std::string();
        }));
}

void AddJson(CLI::App& command, bool& json) {
  AddFlag(command, "--json", json, "one JSON object per line instead of tab-separated text");
}

}  // namespace

void SetupCommon(CLI::App& app, CommonOptions& options) {
  Value(app.add_option("--main-host", options.mainHost, "the service's main web host (default: $ORVANE_MAIN_HOST)"),
        "HOST[:PORT]", Host("--main-host"));
  Value(app.add_option("--mobile-host", options.mobileHost,
                       "the service's mobile web host (default: $ORVANE_MOBILE_HOST)"),
        "HOST[:PORT]", Host("--mobile-host"));
  Value(app.add_option("--retry", options.retries,
                       "how often a page, record or track that failed for a moment is\n"
                       "asked for again, 0 to " +
                           std::to_string(kMaxRetries) + ", after 1, 2, 4 … s (default: 3)"),
        "N", Number("--retry", 0, kMaxRetries));
  Value(app.add_option("--speed-time", options.speedTime,
                       "a transfer slower than 1 KiB/s for this long ends as too slow\n(default: 30)"),
        "SECONDS", Seconds("--speed-time"));
  Value(
      app.add_option("--timeout", options.timeout, "the most one attempt at a page or a record may take (default: 30)"),
      "SECONDS", Seconds("--timeout"));
}

CLI::App& SetupSearch(CLI::App& app, SearchOptions& options) {
  CLI::App& search = AddCommand(app, "search",
                                "albums found for KEYWORD, one line per album as its result page arrives:\n"
                                "album id, title, plays, tracks, introduction (separated by tabs)");
  search.add_option("KEYWORD", options.keyword, "the words to search for");
  AddJson(search, options.json);
  return search;
}

CLI::App& SetupTracks(CLI::App& app, TracksOptions& options) {
  CLI::App& tracks = AddCommand(app, "tracks", "the album's tracks as their pages arrive: number, title, track id");
  tracks.add_option("ALBUM", options.album, "an album id or address");
  AddJson(tracks, options.json);
  return tracks;
}

CLI::App& SetupDownload(CLI::App& app, DownloadOptions& options) {
  CLI::App& download = AddCommand(app, "download",
                                  "saves each album's tracks into a folder named after the album, as the\n"
                                  "windows do: tracks already saved are skipped, broken transfers resumed;\n"
                                  "several albums one after another, with a total at the end");
  download.add_option("ALBUM", options.albums, "album ids or addresses");
  Value(download.add_option_function<std::string>(
            "--range",
            [&options](const std::string& text) {
              std::string error;
              options.range = ParseTrackRange(text, error);
            },
            "the tracks to save of each album: 3, 2-7, 5- or a list such\n"
            "as 1-3,7,10- (default: every track)"),
        "TRACKS", Check([](const std::string& value) {
          std::string error;
          return ParseTrackRange(value, error) ? std::string() : error;
        }));
  AddQualityAndExtension(download, options.quality, options.extension);
  Value(download.add_option("--dir", options.folder,
                            "the folder the album folder goes in, made when missing (default:\n"
                            "the current directory, or Orvane in the music folder when that\n"
                            "takes no files)"),
        "DIR", NotEmpty("--dir"));
  AddJobs(download, options.transfer);
  AddFlag(download, "--tags", options.tags, "write title, album and track number into MP4 and MP3 files");
  AddRate(download, options.transfer);
  Value(download.add_option("--batch", options.batch,
                            "more albums, one id or address a line (blank lines and lines\n"
                            "starting with # are skipped); - reads standard input"),
        "FILE", NotEmpty("--batch"));
  return download;
}

CLI::App& SetupUpdate(CLI::App& app, UpdateOptions& options) {
  CLI::App& update = AddCommand(app, "update",
                                "for each album folder directly in each DIR (default: the download folder)\n"
                                "whose index names its album, saves the tracks the album has gained, in\n"
                                "the quality and extension of the tracks saved there; one line per album\n"
                                "(title, saved, present, failed) and a total");
  update.add_option("DIR", options.folders, "album folders' folders");
  AddFlag(update, "--dry-run", options.dryRun, "update: list the tracks it would fetch, and write nothing");
  AddQualityAndExtension(update, options.quality, options.extension);
  AddJobs(update, options.transfer);
  AddRate(update, options.transfer);
  return update;
}

}  // namespace orvane::cli
