// orvane-dl: the command line of the album downloader, on the same core as the windows.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <variant>
#include <vector>

#include "cli/CommandLine.h"
#include "cli/Download.h"
#include "cli/ExitStatus.h"
#include "cli/Listing.h"
#include "cli/Output.h"
#include "cli/StopSignals.h"
#include "cli/Update.h"
#include "http/HttpClient.h"

namespace {

using namespace orvane::cli;

template <class... Ways>
struct Overloaded : Ways... {
  using Ways::operator()...;
};
template <class... Ways>
Overloaded(Ways...) -> Overloaded<Ways...>;  // clang 14 deduces no aggregate template without it

ExitStatus Run(const CommandOptions& command, const orvane::ServiceConfig& service, const std::stop_token& stop) {
  return std::visit(Overloaded{
                        [&](const SearchOptions& options) { return RunSearch(options, service, stop); },
                        [&](const TracksOptions& options) { return RunTracks(options, service, stop); },
                        [&](const DownloadOptions& options) { return RunDownload(options, service, stop); },
                        [&](const UpdateOptions& options) { return RunUpdate(options, service, stop); },
                        // Answered before anything runs.
                        [](const ShowHelp&) { return ExitStatus::Usage; },
                        [](const ShowVersion&) { return ExitStatus::Usage; },
                    },
                    command);
}

}  // namespace

int main(int argc, char** argv) {
  const ParseResult parsed = ParseArguments(std::vector<std::string>(argv + 1, argv + argc));
  if (!parsed.invocation) {
    Note(parsed.error);
    std::fputs(UsageText().c_str(), stderr);
    std::fputs("orvane-dl --help tells more\n", stderr);
    return ExitCode(ExitStatus::Usage);
  }
  const Invocation& invocation = *parsed.invocation;
  const bool help = std::holds_alternative<ShowHelp>(invocation.command);
  if (help || std::holds_alternative<ShowVersion>(invocation.command)) {
    const bool written = WriteOut(help ? HelpText() : "orvane-dl " ORVANE_VERSION "\n");
    return ExitCode(written ? ExitStatus::Ok : ExitStatus::Failed);
  }

  // The options over the environment over the hosts compiled in.
  const CommonOptions& common = invocation.common;
  orvane::ServiceConfig service = orvane::ServiceFromEnvironment();
  if (common.mainHost) service.mainHost = *common.mainHost;
  if (common.mobileHost) service.mobileHost = *common.mobileHost;
  if (common.retries) {
    // 1, 2, 4 … seconds, each wait twice the one before.
    service.retry.delays.clear();
    for (int retry = 0; retry < *common.retries; ++retry) {
      service.retry.delays.emplace_back(std::chrono::seconds(1LL << retry));
    }
  }
  if (common.speedTime) service.bounds.lowSpeedTime = *common.speedTime;
  if (common.timeout) service.bounds.deadline = *common.timeout;

  std::signal(SIGPIPE, SIG_IGN);  // a closed pipe shows as a failed write instead
  ExitStatus status = ExitStatus::Ok;
  int signal = 0;
  {
    const orvane::http::ClientLibrary clientLibrary;
    StopSignals signals;
    status = Run(invocation.command, service, signals.Token());
    signal = signals.Received();
  }
  if (signal != 0) {
    Note("stopped");
    return StoppedByCode(signal);
  }
  return ExitCode(status);
}
