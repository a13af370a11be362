#pragma once
// What each orvane-dl command takes, one struct per command, and its declaration with CLI11. Each
// option is declared once, with its help and its check; the help and the usage errors are made from
// the declarations.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/TrackRange.h"
#include "service/AudioFormat.h"

namespace CLI {
class App;
}

namespace orvane::cli {

inline constexpr int kMaxJobs = 16;
inline constexpr int kMaxRetries = 10;

// Every command: the service's hosts, how often a page, record or track is asked for again after a
// transient failure, and the bounds of each attempt. nullopt: the defaults.
struct CommonOptions {
  std::optional<std::string> mainHost;  // HOST[:PORT]
  std::optional<std::string> mobileHost;
  std::optional<int> retries;
  std::optional<std::chrono::milliseconds> speedTime;  // less than 1 KiB/s for this long: too slow
  std::optional<std::chrono::milliseconds> timeout;    // the most a page or a record may take

  bool operator==(const CommonOptions&) const = default;
};

struct SearchOptions {
  std::string keyword;  // as typed, UTF-8
  bool json = false;

  bool operator==(const SearchOptions&) const = default;
};

struct TracksOptions {
  std::string album;  // an album id or address, as typed
  bool json = false;

  bool operator==(const TracksOptions&) const = default;
};

// How download and update fetch tracks.
struct TransferOptions {
  int jobs = 4;                 // tracks at once
  std::uint64_t limitRate = 0;  // bytes a second of audio for the whole run; 0: no cap

  bool operator==(const TransferOptions&) const = default;
};

struct DownloadOptions {
  std::vector<std::string> albums;   // as typed
  std::optional<std::string> batch;  // more albums, one a line; "-" for standard input
  std::optional<TrackRange> range;   // nullopt: the whole album
  AudioQuality quality = AudioQuality::High;
  FileExtension extension = FileExtension::M4a;
  std::optional<std::string> folder;  // --dir; nullopt: the current directory or the music folder
  TransferOptions transfer;
  bool tags = false;  // title, album and track number written into saved files

  bool operator==(const DownloadOptions&) const = default;
};

struct UpdateOptions {
  std::vector<std::string> folders;  // none: the download folder
  bool dryRun = false;
  std::optional<AudioQuality> quality;     // nullopt: as the album's tracks were saved
  std::optional<FileExtension> extension;  // nullopt: as the album's tracks were saved
  TransferOptions transfer;

  bool operator==(const UpdateOptions&) const = default;
};

// Declares on `app` the options every command takes, read into `options`.
void SetupCommon(CLI::App& app, CommonOptions& options);

// Each declares its command on `app`, its arguments and options read into `options`; the command.
CLI::App& SetupSearch(CLI::App& app, SearchOptions& options);
CLI::App& SetupTracks(CLI::App& app, TracksOptions& options);
CLI::App& SetupDownload(CLI::App& app, DownloadOptions& options);
CLI::App& SetupUpdate(CLI::App& app, UpdateOptions& options);

}  // namespace orvane::cli
