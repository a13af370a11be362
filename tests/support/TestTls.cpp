#include "support/TestTls.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <stdexcept>

namespace orvane::testing {
namespace {

namespace fs = std::filesystem;

struct KeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertFree {
  void operator()(X509* cert) const { X509_free(cert); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Cert = std::unique_ptr<X509, CertFree>;

const char* FileName(Certificate kind) {
  switch (kind) {
    case Certificate::Good: return "good.pem";
    case Certificate::Untrusted: return "untrusted.pem";
    case Certificate::Expired: return "expired.pem";
    case Certificate::OtherName: return "other-name.pem";
  }
  return "good.pem";
}

void AddExtension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  X509V3_set_ctx(&context, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
  if (extension == nullptr) throw std::runtime_error("certificate extension");
  X509_add_ext(cert, extension, -1);
  X509_EXTENSION_free(extension);
}

// A certificate for `key` named `name`, valid from `fromDays` to `toDays` from now, signed by the
// issuer (itself when none).
Cert Make(EVP_PKEY* key, const char* name, const char* altName, long fromDays, long toDays, bool authority,
          X509* issuer, EVP_PKEY* issuerKey, long serial) {
  Cert cert(X509_new());
  // Version value 2 means X.509 v3, which extensions require.
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
  // Validity is relative to now in seconds: -1 and 30 mean valid from yesterday for a month, while
  // Expired's -30 and -1 ended a day ago.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), fromDays * 86400);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), toDays * 86400);
  X509_set_pubkey(cert.get(), key);
  X509_NAME_add_entry_by_txt(X509_get_subject_name(cert.get()), "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(name), -1, -1, 0);
  // With no issuer, the certificate names itself as issuer and is signed with its own key.
  X509* signer = issuer != nullptr ? issuer : cert.get();
  X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));
  // Only the authority is marked critical CA:TRUE, so verifiers accept it as an issuer.
  AddExtension(cert.get(), signer, NID_basic_constraints, authority ? "critical,CA:TRUE" : "CA:FALSE");
  if (altName != nullptr) AddExtension(cert.get(), signer, NID_subject_alt_name, altName);
  X509_sign(cert.get(), issuerKey != nullptr ? issuerKey : key, EVP_sha256());
  return cert;
}

// The private key is written unencrypted after the certificate, so TlsServer reads both from one
// file; the authority's file has no key.
void Write(const fs::path& path, X509* cert, EVP_PKEY* key) {
  FILE* file = std::fopen(path.c_str(), "w");
  if (file == nullptr) throw std::runtime_error("cannot write " + path.string());
  PEM_write_X509(file, cert);
  if (key != nullptr) PEM_write_PrivateKey(file, key, nullptr, nullptr, 0, nullptr, nullptr);
  std::fclose(file);
}

}  // namespace

TestCertificates::TestCertificates(fs::path folder) : folder_(std::move(folder)) {
  const Key authorityKey(EVP_EC_gen("P-256"));
  const Cert authority = Make(authorityKey.get(), "Test Authority", nullptr, -1, 30, true, nullptr, nullptr, 1);
  Write(Authority(), authority.get(), nullptr);
  // All four server files share this key; only their certificates differ.
  const Key key(EVP_EC_gen("P-256"));
  const struct {
    Certificate kind;
    const char* altName;
    long from, to;
    bool self;
  } made[] = {
      {Certificate::Good, "IP:127.0.0.1", -1, 30, false},
      {Certificate::Untrusted, "IP:127.0.0.1", -1, 30, true},
      {Certificate::Expired, "IP:127.0.0.1", -30, -1, false},
      {Certificate::OtherName, "DNS:other.invalid", -1, 30, false},
  };
  long serial = 2;
  for (const auto& m : made) {
    const Cert cert = m.self ? Make(key.get(), "127.0.0.1", m.altName, m.from, m.to, false, nullptr, nullptr, serial++)
                             : Make(key.get(), "127.0.0.1", m.altName, m.from, m.to, false, authority.get(),
                                    authorityKey.get(), serial++);
    Write(Server(m.kind), cert.get(), key.get());
  }
}

fs::path TestCertificates::Server(Certificate kind) const { return folder_ / FileName(kind); }

TlsServer::TlsServer(const fs::path& certificateAndKey, std::string response) : response_(std::move(response)) {
  SSL_CTX* context = SSL_CTX_new(TLS_server_method());
  context_ = context;
  if (context == nullptr || SSL_CTX_use_certificate_chain_file(context, certificateAndKey.c_str()) != 1 ||
      SSL_CTX_use_PrivateKey_file(context, certificateAndKey.c_str(), SSL_FILETYPE_PEM) != 1) {
    throw std::runtime_error("the test TLS server cannot load " + certificateAndKey.string());
  }
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener_, 16) != 0 ||
      ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    throw std::runtime_error("the test TLS server cannot listen");
  }
  port_ = ntohs(address.sin_port);
  thread_ = std::thread([this] { Serve(); });
}

// The flag is set before the listener is shut down, so the serving thread leaves its loop at its
// next check. The context and listener are freed only after the join.
TlsServer::~TlsServer() {
  stopping_ = true;
  ::shutdown(listener_, SHUT_RDWR);
  thread_.join();
  ::close(listener_);
  SSL_CTX_free(static_cast<SSL_CTX*>(context_));
}

std::string TlsServer::Url(const std::string& path) const {
  return "https://127.0.0.1:" + std::to_string(port_) + path;
}

// SO_RCVTIMEO of 5 s bounds each handshake read and each request read, so a silent client cannot
// hold this single serving thread forever.
void TlsServer::Serve() {
  while (!stopping_) {
    pollfd waiting{listener_, POLLIN, 0};
    if (::poll(&waiting, 1, 100) <= 0) continue;
    const int socket = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (socket < 0) continue;
    timeval limit{5, 0};
    ::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    SSL* ssl = SSL_new(static_cast<SSL_CTX*>(context_));
    SSL_set_fd(ssl, socket);
    if (SSL_accept(ssl) == 1) {
      std::string request;
      char buffer[4096];
      // Only the head is read, never a body. If a read fails first, the head stays incomplete and
      // nothing is counted or sent.
      while (request.find("\r\n\r\n") == std::string::npos) {
        const int read = SSL_read(ssl, buffer, sizeof buffer);
        if (read <= 0) break;
        request.append(buffer, static_cast<std::size_t>(read));
      }
      if (request.find("\r\n\r\n") != std::string::npos) {
        // Counted before the write, so Requests() counts heads read whole, whether or not the
        // answer then got through.
        ++requests_;
        SSL_write(ssl, response_.data(), static_cast<int>(response_.size()));
        SSL_shutdown(ssl);
      }
    }
    SSL_free(ssl);
    ::close(socket);
  }
}

}  // namespace orvane::testing
