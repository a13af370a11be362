/*
 * Turns termination signals into a stop request. A watcher thread polls the signal descriptor and
 * a wake pipe, stores the first signal's number and requests a stop on source_. The destructor
 * releases the signals, wakes the watcher through the pipe, joins it, then closes the pipe.
 */
#include "cli/StopSignals.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "platform/TerminationSignals.h"

namespace orvane::cli {

StopSignals::StopSignals() {
  // If the pipe cannot be made, no watcher starts and the signals keep their usual effect.
  if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) return;
  if (!CatchTerminationSignals()) return;  // then the signals end the process as usual
  watcher_ = std::thread([this] { Watch(); });
}

StopSignals::~StopSignals() {
  if (watcher_.joinable()) {
    ReleaseTerminationSignals();
    const unsigned char end = 0;  // tells the watcher to leave
    [[maybe_unused]] const ssize_t ignored = ::write(wake_[1], &end, 1);
    watcher_.join();
  }
  if (wake_[0] >= 0) {
    ::close(wake_[0]);
    ::close(wake_[1]);
  }
}

void StopSignals::Watch() {
  while (true) {
    pollfd readable[2] = {{TerminationSignalFd(), POLLIN, 0}, {wake_[0], POLLIN, 0}};
    if (::poll(readable, 2, -1) < 0 && errno != EINTR) return;
    while (const int signal = TakeTerminationSignal()) {
      int none = 0;
      // Exchanging only from 0 keeps the first signal when several come.
      received_.compare_exchange_strong(none, signal);
      source_.request_stop();
    }
    // Signals are drained before the wake byte is checked, so one arriving alongside it is still
    // recorded.
    if (readable[1].revents != 0) return;
  }
}

}  // namespace orvane::cli
