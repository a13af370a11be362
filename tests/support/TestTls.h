#pragma once
// TLS for tests: certificates made on the spot (an authority of the test's own and server
// certificates, good or faulty) and a loopback HTTPS server that answers every request alike.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>

namespace orvane::testing {

enum class Certificate {
  Good,       // signed by the authority, for 127.0.0.1, valid now
  Untrusted,  // signed by itself
  Expired,    // signed by the authority, valid until yesterday
  OtherName,  // signed by the authority, for another name
};

// Writes the authority's certificate (authority.pem) into `folder` once, and the server
// certificate and key of each kind beside it.
class TestCertificates {
 public:
  explicit TestCertificates(std::filesystem::path folder);
  std::filesystem::path Authority() const { return folder_ / "authority.pem"; }
  // The server's certificate and key in one file.
  std::filesystem::path Server(Certificate kind) const;

 private:
  std::filesystem::path folder_;
};

class TlsServer {
 public:
  // Answers each request on a connection of its own with `response` (raw bytes), then closes it.
  TlsServer(const std::filesystem::path& certificateAndKey, std::string response);
  ~TlsServer();
  TlsServer(const TlsServer&) = delete;
  TlsServer& operator=(const TlsServer&) = delete;

  // "https://127.0.0.1:<port>" + path
  std::string Url(const std::string& path = "/") const;
  // Requests read whole (the handshake succeeded).
  std::size_t Requests() const { return requests_; }

 private:
  void Serve();

  void* context_ = nullptr;  // SSL_CTX
  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::string response_;
  std::atomic<bool> stopping_{false};
  std::atomic<std::size_t> requests_{0};
  std::thread thread_;
};

}  // namespace orvane::testing
