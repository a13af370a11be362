/*
 * CatchTerminationSignals creates the pipe once and installs OnSignal for all three signals; the
 * caller waits on TerminationSignalFd and drains one byte per signal with TakeTerminationSignal;
 * ReleaseTerminationSignals restores the default actions.
 */
#include "platform/TerminationSignals.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace orvane {
namespace {

int g_pipe[2] = {-1, -1};
constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Only async-signal-safe work here.
void OnSignal(int signal) {
  const int savedErrno = errno;
  const auto byte = static_cast<unsigned char>(signal);
  // The write end is non-blocking, so when the pipe is full the byte is dropped instead of
  // stalling the handler.
  [[maybe_unused]] const ssize_t ignored = ::write(g_pipe[1], &byte, 1);
  errno = savedErrno;
}

void SetHandlers(void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (const int signal : kSignals) ::sigaction(signal, &action, nullptr);
}

}  // namespace

bool CatchTerminationSignals() {
  if (g_pipe[0] < 0 && ::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return false;
  SetHandlers(OnSignal);
  return true;
}

int TerminationSignalFd() { return g_pipe[0]; }

int TakeTerminationSignal() {
  unsigned char byte = 0;
  while (true) {
    // An empty pipe makes the non-blocking read fail with EAGAIN, which returns 0, as a missing
    // pipe does.
    const ssize_t n = g_pipe[0] < 0 ? 0 : ::read(g_pipe[0], &byte, 1);
    if (n == 1) return byte;
    if (n < 0 && errno == EINTR) continue;
    return 0;
  }
}

void ReleaseTerminationSignals() { SetHandlers(SIG_DFL); }

}  // namespace orvane
