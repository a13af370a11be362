#pragma once
// Why a request, a fetch or a save came to nothing, kept so that the faces can say it.
#include "http/HttpClient.h"

namespace orvane::http {

enum class Cause {
  None,
  Status,                // an answer whose status is no success (see Reason::status)
  BadAddress,            // the address or a redirect target cannot be used
  CannotConnect,         // name not resolved, connection refused or not made in time, TLS failed
  CertificateUntrusted,  // the server's certificate: not signed by a trusted authority
  CertificateExpired,    // expired or not valid yet
  CertificateWrongName,  // for another name
  TimedOut,              // silent too long, or past the deadline
  TooSlow,               // bytes came, too few of them for too long
  NoAnswer,              // no answer, or none that is HTTP
  BrokeOff,              // the answer broke off or was shorter than announced
  TooLarge,              // the answer is larger than anything of its kind may be
  TooManyRedirects,
  NotWanted,    // an answer of the wrong kind: a text page for audio, no record
  NotAPage,     // an answer that is no page of the list asked for
  Encoded,      // compressed with an encoding never asked for
  NoSpace,      // the disk or quota is full
  WriteFailed,  // the file could not be written
  Other,
};

struct Reason {
  Cause cause = Cause::None;
  int status = 0;  // of the answer that came, 0 when none did
  bool operator==(const Reason&) const = default;
};

// The reason of an exchange that failed, or of an answer that was not taken: one with a status that
// is no success tells it, any other was not what was asked for.
Reason ReasonOf(Failure failure, int status);

}  // namespace orvane::http
