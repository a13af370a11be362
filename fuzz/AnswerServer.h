#pragma once
// A loopback HTTP server for fuzzing: answers the n-th request since the last SetAnswers with the
// n-th answer (the last one repeats). It closes a connection after each answer, or keeps it for
// the client's next request when asked and the answer ends where its header says; a kept
// connection silent for a moment is closed, so that a client that reads an answer differently never
// waits out its timeout. One thread serves every connection; every wait is bounded.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace orvane::fuzz {

class AnswerServer {
 public:
  AnswerServer();
  ~AnswerServer();
  AnswerServer(const AnswerServer&) = delete;
  AnswerServer& operator=(const AnswerServer&) = delete;

  std::uint16_t port() const { return port_; }
  // The answers for the next requests; forgets the requests received so far.
  void SetAnswers(std::vector<std::string> answers, bool keepConnections);
  // The head of every request received since SetAnswers, up to its blank line.
  std::vector<std::string> RequestHeads() const;

 private:
  struct Connection {
    int socket;
    std::string pending;
    std::chrono::steady_clock::time_point lastActive;
  };
  void Loop();
  // Answers the complete requests in `connection`; false when it is to be closed.
  bool Serve(Connection& connection);

  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;
  std::vector<std::string> answers_;
  bool keepConnections_ = false;
  std::vector<std::string> heads_;
  std::thread thread_;
};

}  // namespace orvane::fuzz
