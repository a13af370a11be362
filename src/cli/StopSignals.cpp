#include "cli/StopSignals.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace orvane::cli {
namespace {

int g_writeEnd = -1;

// Only async-signal-safe work here: the watcher thread reads the pipe.
void OnSignal(int signal) {
  const int savedErrno = errno;
  const auto byte = static_cast<unsigned char>(signal);
  [[maybe_unused]] const ssize_t ignored = ::write(g_writeEnd, &byte, 1);
  errno = savedErrno;
}

void SetHandler(void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGINT, &action, nullptr);
  ::sigaction(SIGTERM, &action, nullptr);
}

}  // namespace

StopSignals::StopSignals() {
  if (::pipe2(pipe_, O_CLOEXEC | O_NONBLOCK) != 0) return;  // then the signals end the process as usual
  g_writeEnd = pipe_[1];
  watcher_ = std::thread([this] { Watch(); });
  SetHandler(OnSignal);
}

StopSignals::~StopSignals() {
  if (pipe_[0] < 0) return;
  SetHandler(SIG_DFL);
  const unsigned char end = 0;  // tells the watcher to leave
  [[maybe_unused]] const ssize_t ignored = ::write(pipe_[1], &end, 1);
  watcher_.join();
  g_writeEnd = -1;
  ::close(pipe_[0]);
  ::close(pipe_[1]);
}

void StopSignals::Watch() {
  while (true) {
    pollfd readable{pipe_[0], POLLIN, 0};
    if (::poll(&readable, 1, -1) < 0 && errno != EINTR) return;
    unsigned char byte = 0;
    while (::read(pipe_[0], &byte, 1) == 1) {
      if (byte == 0) return;
      int none = 0;
      received_.compare_exchange_strong(none, byte);
      source_.request_stop();
    }
  }
}

}  // namespace orvane::cli
