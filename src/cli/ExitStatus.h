#pragma once
// How orvane-dl ends, as its help's "Exit status" tells it.

namespace orvane::cli {

enum class ExitStatus {
  Ok = 0,      // every page was read; every track asked for is saved or was there already
  Failed = 1,  // a page could not be read, tracks failed, a batch line names no album, an index is damaged
  Usage = 2,   // a usage error, or an album, range or folder that cannot be used; nothing was written
  Paid = 3,    // a paid track stopped a download, and nothing failed
};

constexpr int ExitCode(ExitStatus status) { return static_cast<int>(status); }

// The code of a run a signal stopped: 128 and the signal's number, 130 for Ctrl-C.
constexpr int StoppedByCode(int signal) { return 128 + signal; }

// Several albums together: failed when any failed, else paid when paid content stopped any, else ok.
constexpr ExitStatus CombinedStatus(ExitStatus status, ExitStatus albumStatus) {
  if (status == ExitStatus::Failed || albumStatus == ExitStatus::Failed) return ExitStatus::Failed;
  return status == ExitStatus::Paid || albumStatus == ExitStatus::Paid ? ExitStatus::Paid : ExitStatus::Ok;
}

}  // namespace orvane::cli
