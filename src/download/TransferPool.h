#pragma once
// Threads for a download's jobs (records and audio alike). Each keeps one HTTP session for its whole
// life, so its connections serve its next job; sessions are never shared between threads. With no
// threads the jobs run on the caller's thread, in Submit, on one session: one job at a time costs
// no hand-off between threads.
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "http/HttpClient.h"

namespace orvane {

class TransferPool {
 public:
  using Job = std::function<void(http::Session& session)>;

  // `first`, when given, is the first thread's session (one the caller used before, such as the track
  // list's, so its connection goes on serving); the caller leaves it alone until the pool has ended.
  explicit TransferPool(int threads, http::Session* first = nullptr);
  // Runs the jobs still queued, then ends and joins the threads.
  ~TransferPool();
  TransferPool(const TransferPool&) = delete;
  TransferPool& operator=(const TransferPool&) = delete;

  // Runs `job` on the first thread that is free; with no threads, at once.
  void Submit(Job job);
  bool Inline() const { return threads_.empty(); }
  // With no threads: the session the jobs run on; nullptr otherwise.
  http::Session* InlineSession() const { return inline_; }

 private:
  void Serve(http::Session& session);

  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<Job> jobs_;
  bool closing_ = false;
  std::optional<http::Session> own_;  // no threads and no session given: the jobs' session
  http::Session* inline_ = nullptr;   // no threads: the jobs' session
  std::vector<std::thread> threads_;  // last: the threads end before what they use
};

}  // namespace orvane
