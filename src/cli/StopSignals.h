#pragma once
// Ctrl-C (SIGINT), SIGTERM and SIGHUP (the terminal closed) as a stop request, the way the windows'
// stop button and closing them stop a worker: transfers abort, temporary files go, finished files stay.
#include <atomic>
#include <stop_token>
#include <thread>

namespace orvane::cli {

// While it exists, SIGINT, SIGTERM and SIGHUP request a stop through Token() instead of ending the process.
// One at a time; make it before any other thread starts.
class StopSignals {
 public:
  StopSignals();
  ~StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  std::stop_token Token() const { return source_.get_token(); }
  // The first signal received, 0 while none came.
  int Received() const { return received_.load(); }

 private:
  void Watch();

  std::stop_source source_;
  std::atomic<int> received_{0};
  int wake_[2] = {-1, -1};  // ends the watcher
  std::thread watcher_;
};

}  // namespace orvane::cli
