// orvane-sample-service [--port N]: serves the demo catalogue on 127.0.0.1 until SIGINT or SIGTERM.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <string_view>

#include <pthread.h>

#include "SampleService.h"

namespace {
constexpr const char* kUsage = "usage: orvane-sample-service [--port N]\n";
}  // namespace

int main(int argc, char** argv) {
  int port = 0;
  // A trailing "--port" with no value falls through to the unknown-argument branch and exits 2.
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument == "--port" && i + 1 < argc) {
      char* end = nullptr;
      const long value = std::strtol(argv[++i], &end, 10);
      // The end check rejects values such as "80x"; 0 asks for any free port.
      if (*end != '\0' || value < 0 || value > 65535) {
        std::fprintf(stderr, "orvane-sample-service: bad port \"%s\"\n", argv[i]);
        return 2;
      }
      port = static_cast<int>(value);
    } else if (argument == "--help" || argument == "-h") {
      std::printf("%s", kUsage);
      std::printf(
          "Serves a demo catalogue of the Orvane audio service on 127.0.0.1 until SIGINT or SIGTERM,\n"
          "on port N (default 0: a free port), and prints \"listening on 127.0.0.1:PORT\".\n");
      // Exits 1 when the help text cannot be written out.
      return std::fflush(stdout) == 0 ? 0 : 1;
    } else {
      std::fprintf(stderr, "orvane-sample-service: unknown argument \"%s\"\n%s", argv[i], kUsage);
      return 2;
    }
  }

  // Blocked before any thread starts, so that only sigwait below receives them.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  // Writes to a connection the client has closed then fail with an error instead of ending the
  // process.
  std::signal(SIGPIPE, SIG_IGN);

  try {
    orvane::sample::SampleService service(orvane::sample::SampleService::Demo(), port);
    std::printf("listening on %s\n", service.Host().c_str());
    // Flushed at once, because stdout to a pipe is fully buffered and a parent waits for this line
    // to learn the port.
    std::fflush(stdout);
    int received = 0;
    // After the signal, leaving the try block destroys the service, stopping and joining its
    // threads before main returns 0.
    sigwait(&signals, &received);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "orvane-sample-service: %s\n", error.what());
    return 1;
  }
  return 0;
}
