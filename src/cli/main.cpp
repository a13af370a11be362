// orvane-dl: the command line of the album downloader, on the same core as the windows.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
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

ExitStatus Run(const Invocation& invocation, const orvane::ServiceConfig& service, const std::stop_token& stop) {
  switch (invocation.command) {
    case Command::Search:
      return RunSearch(invocation, service, stop);
    case Command::Tracks:
      return RunTracks(invocation, service, stop);
    case Command::Download:
      return RunDownload(invocation, service, stop);
    case Command::Update:
      return RunUpdate(invocation, service, stop);
    case Command::Help:
    case Command::Version:
      break;
  }
  return ExitStatus::Usage;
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
  if (invocation.command == Command::Help || invocation.command == Command::Version) {
    const bool written = WriteOut(invocation.command == Command::Help ? HelpText() : "orvane-dl " ORVANE_VERSION "\n");
    return ExitCode(written ? ExitStatus::Ok : ExitStatus::Failed);
  }

  // The options over the environment over the hosts compiled in.
  orvane::ServiceConfig service = orvane::ServiceFromEnvironment();
  if (invocation.mainHost) service.mainHost = *invocation.mainHost;
  if (invocation.mobileHost) service.mobileHost = *invocation.mobileHost;
  if (invocation.retries) {
    // 1, 2, 4 … seconds, each wait twice the one before.
    service.retry.delays.clear();
    for (int retry = 0; retry < *invocation.retries; ++retry) {
      service.retry.delays.emplace_back(std::chrono::seconds(1LL << retry));
    }
  }
  if (invocation.speedTime) service.bounds.lowSpeedTime = *invocation.speedTime;
  if (invocation.timeout) service.bounds.deadline = *invocation.timeout;

  std::signal(SIGPIPE, SIG_IGN);  // a closed pipe shows as a failed write instead
  ExitStatus status = ExitStatus::Ok;
  int signal = 0;
  {
    const orvane::http::ClientLibrary clientLibrary;
    StopSignals signals;
    status = Run(invocation, service, signals.Token());
    signal = signals.Received();
  }
  if (signal != 0) {
    Note("stopped");
    return StoppedByCode(signal);
  }
  return ExitCode(status);
}
