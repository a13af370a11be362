// Certificates the client refuses, each with its own reason, and never asked for again.
#include "http/HttpFetch.h"

#include "support/RawHttpServer.h"
#include "support/ScratchFolder.h"
#include "support/TestTls.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

using testing::Certificate;

TEST(TlsTest, ARefusedCertificateSaysWhyAndIsNotRetried) {
  testing::ScratchFolder scratch("tls");
  const testing::TestCertificates certificates(scratch.path());
  struct Case {
    std::string name;
    Certificate certificate;
    http::Cause cause;  // None: the body comes
  };
  const std::vector<Case> cases = {
      {"trusted", Certificate::Good, http::Cause::None},
      {"signed by itself", Certificate::Untrusted, http::Cause::CertificateUntrusted},
      {"expired", Certificate::Expired, http::Cause::CertificateExpired},
      {"for another name", Certificate::OtherName, http::Cause::CertificateWrongName},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TlsServer server(certificates.Server(c.certificate), testing::Response("200 OK", "secret"));
    int waits = 0;
    const http::RetryPolicy retry{.delays = {std::chrono::milliseconds(1)},
                                  .wait = [&waits](std::chrono::milliseconds, const std::stop_token&) {
                                    ++waits;
                                    return true;
                                  }};
    http::Reason reason;
    const std::optional<std::string> body =
        FetchBytes(server.Url("/"),
                   {.reason = &reason, .retry = &retry, .trustedCertificates = certificates.Authority().string()});
    EXPECT_EQ(reason.cause, c.cause);
    EXPECT_EQ(body.value_or("none"), c.cause == http::Cause::None ? "secret" : "none");
    EXPECT_EQ(waits, 0);
    EXPECT_EQ(server.Requests(), c.cause == http::Cause::None ? 1u : 0u);
  }
}

}  // namespace
}  // namespace orvane
