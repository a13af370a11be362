/*
 * Serves canned HTTP answers on a loopback port from one background thread started by the
 * constructor. Loop polls the listener and every connection every 20 ms, appends received bytes to
 * the connection, and hands them to Serve, which cuts whole requests by their blank line and
 * Content-Length. Under the mutex, Serve records each request head and picks the answer by how
 * many heads came before it; SetAnswers replaces the answers and clears the heads, so the count
 * restarts. A connection closes on end of input, a failed send, 200 ms without activity, or after
 * an answer it may not keep. The destructor sets stopping_ and joins the thread.
 */
#include "AnswerServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>
#include <string_view>

namespace orvane::fuzz {
namespace {

// Poll wakes at least this often, so stopping_ and idle limits are seen without traffic.
constexpr int kPollMs = 20;
constexpr auto kIdleLimit = std::chrono::milliseconds(200);

// Lowercases ASCII letters only, so header names match in any case; other bytes stay as they are.
std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::size_t ContentLength(std::string_view head) {
  const std::string lower = Lower(head);
  // The head ends with its last CRLF, so every header follows one; 17 is the length of the
  // searched text, and strtoull skips spaces. A missing or non-numeric value gives 0.
  const std::size_t at = lower.find("\r\ncontent-length:");
  return at == std::string::npos ? 0 : std::strtoull(lower.c_str() + at + 17, nullptr, 10);
}

// An answer whose end the client finds without the connection closing: a Content-Length that
// its body matches exactly, or a chunked body that ends with its last chunk. Any other answer
// closes the connection, so that no client waits out its timeout for bytes that never come.
bool EndsWhereItSays(std::string_view answer) {
  const std::size_t headEnd = answer.find("\r\n\r\n");
  if (headEnd == std::string_view::npos) return false;
  const std::string head = Lower(answer.substr(0, headEnd + 2));
  const std::string_view body = answer.substr(headEnd + 4);
  // The head keeps its final CRLF, so a chunked header on the last line still matches.
  if (head.find("\r\ntransfer-encoding: chunked\r\n") != std::string::npos) return body.ends_with("0\r\n\r\n");
  const std::size_t at = head.find("\r\ncontent-length: ");
  if (at == std::string::npos) return false;
  // 18 is the length of "\r\ncontent-length: " with its space.
  const std::size_t digits = at + 18;
  const std::size_t end = head.find("\r\n", digits);
  const std::string_view length = std::string_view(head).substr(digits, end - digits);
  // Fewer than 10 digits keeps stoul in range; "Content-Length: 5" with body "hello" is true, with
  // "hello!" false.
  return !length.empty() && length.size() < 10 && length.find_first_not_of("0123456789") == std::string_view::npos &&
         std::stoul(std::string(length)) == body.size();
}

bool SendAll(int socket, std::string_view bytes) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL avoids SIGPIPE; with the 2 s send timeout set at accept, a stalled client ends
    // in an error.
    const ssize_t sent = ::send(socket, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

}  // namespace

AnswerServer::AnswerServer() {
  // The zero port in `address` lets the kernel choose one, which getsockname then reads.
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
      ::listen(listener_, 16) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    throw std::runtime_error("cannot listen on loopback");
  }
  port_ = ntohs(address.sin_port);
  thread_ = std::thread([this] { Loop(); });
}

AnswerServer::~AnswerServer() {
  stopping_ = true;
  thread_.join();
  ::close(listener_);
}

void AnswerServer::SetAnswers(std::vector<std::string> answers, bool keepConnections) {
  std::lock_guard lock(mutex_);
  answers_ = std::move(answers);
  keepConnections_ = keepConnections;
  // Cleared heads make the next request take answers_[0].
  heads_.clear();
}

std::vector<std::string> AnswerServer::RequestHeads() const {
  std::lock_guard lock(mutex_);
  return heads_;
}

void AnswerServer::Loop() {
  std::vector<Connection> connections;
  while (!stopping_) {
    // entries[0] is the listener and entries[i + 1] pairs with connections[i].
    std::vector<pollfd> entries{{listener_, POLLIN, 0}};
    for (const Connection& connection : connections) entries.push_back({connection.socket, POLLIN, 0});
    ::poll(entries.data(), entries.size(), kPollMs);
    const auto now = std::chrono::steady_clock::now();
    // Walking backwards keeps indices not yet visited valid after erase.
    for (std::size_t i = connections.size(); i-- > 0;) {
      bool open = now - connections[i].lastActive < kIdleLimit;
      if (entries[i + 1].revents != 0) {
        char buffer[16384];
        const ssize_t got = ::recv(connections[i].socket, buffer, sizeof(buffer), 0);
        if (got > 0) connections[i].pending.append(buffer, static_cast<std::size_t>(got));
        connections[i].lastActive = now;
        // A recv of 0 (peer closed) or an error closes the connection.
        open = got > 0 && Serve(connections[i]);
      }
      if (!open) {
        ::close(connections[i].socket);
        connections.erase(connections.begin() + static_cast<std::ptrdiff_t>(i));
      }
    }
    // Accepted after the connection loop, since `entries` holds only the older ones; the new one
    // is polled next round.
    if ((entries[0].revents & POLLIN) != 0) {
      const int socket = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (socket >= 0) {
        const timeval sendLimit{2, 0};
        ::setsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, &sendLimit, sizeof(sendLimit));
        connections.push_back({socket, {}, std::chrono::steady_clock::now()});
      }
    }
  }
  for (const Connection& connection : connections) ::close(connection.socket);
}

// Each request is read whole (head and Content-Length body) before its answer, so that closing
// afterwards sends no reset.
bool AnswerServer::Serve(Connection& connection) {
  while (true) {
    const std::size_t headEnd = connection.pending.find("\r\n\r\n");
    if (headEnd == std::string::npos) return true;
    // A request's bytes are its head, blank line and Content-Length body.
    const std::size_t size = headEnd + 4 + ContentLength(std::string_view(connection.pending).substr(0, headEnd + 2));
    if (connection.pending.size() < size) return true;
    std::string answer;
    bool keep = false;
    {
      std::lock_guard lock(mutex_);
      // The n-th head takes the n-th answer, capped at the last: with {A, B}, requests get A, B,
      // B. With none the answer is empty, and since that is not self-delimiting the connection is
      // closed.
      if (!answers_.empty()) answer = answers_[std::min(heads_.size(), answers_.size() - 1)];
      heads_.push_back(connection.pending.substr(0, headEnd + 2));
      keep = keepConnections_ && EndsWhereItSays(answer);
    }
    // Drops the served request; the loop then answers any request sent after it.
    connection.pending.erase(0, size);
    if (!SendAll(connection.socket, answer) || !keep) return false;
  }
}

}  // namespace orvane::fuzz
