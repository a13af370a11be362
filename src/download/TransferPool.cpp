/*
 * Runs download jobs on worker threads that each own an HTTP session, or inline on one session
 * when no threads are asked for. Submit queues a job, and Serve on each thread takes jobs in order
 * until the pool closes.
 */
#include "download/TransferPool.h"

namespace orvane {

TransferPool::TransferPool(int threads, http::Session* first) {
  if (threads <= 0) {
    inline_ = first != nullptr ? first : &own_.emplace();
    return;
  }
  threads_.reserve(static_cast<std::size_t>(threads));
  for (int i = 0; i < threads; ++i) {
    if (i == 0 && first != nullptr) {
      threads_.emplace_back([this, first] { Serve(*first); });
    } else {
      threads_.emplace_back([this] {
        http::Session session;
        Serve(session);
      });
    }
  }
}

TransferPool::~TransferPool() {
  {
    std::lock_guard lock(mutex_);
    closing_ = true;
  }
  ready_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

void TransferPool::Submit(Job job) {
  if (Inline()) {
    job(*inline_);
    return;
  }
  {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
  }
  ready_.notify_one();
}

void TransferPool::Serve(http::Session& session) {
  while (true) {
    Job job;
    {
      std::unique_lock lock(mutex_);
      ready_.wait(lock, [this] { return closing_ || !jobs_.empty(); });
      // Returns only once the queue is empty, so jobs queued before closing still run.
      if (jobs_.empty()) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    job(session);
  }
}

}  // namespace orvane
