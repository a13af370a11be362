/*
 * Turns the transport's Failure and the final answer's status into the Cause that is reported,
 * keeping the status beside it. A real non-success status becomes Status: Refused with 404 gives
 * {Status, 404}, while Refused with 200 (an answer refused for its kind) or no status at all gives
 * NotWanted.
 */
#include "http/Reason.h"

namespace orvane::http {

Reason ReasonOf(Failure failure, int status) {
  const auto is = [status](Cause cause) { return Reason{cause, status}; };
  switch (failure) {
    case Failure::None:
    case Failure::Refused: return is(status != 0 && !IsSuccessStatus(status) ? Cause::Status : Cause::NotWanted);
    case Failure::BadAddress: return is(Cause::BadAddress);
    case Failure::CannotConnect: return is(Cause::CannotConnect);
    case Failure::CertificateUntrusted: return is(Cause::CertificateUntrusted);
    case Failure::CertificateExpired: return is(Cause::CertificateExpired);
    case Failure::CertificateWrongName: return is(Cause::CertificateWrongName);
    case Failure::TimedOut: return is(Cause::TimedOut);
    case Failure::TooSlow: return is(Cause::TooSlow);
    case Failure::SendFailed:
    case Failure::NoCompleteHeader: return is(Cause::NoAnswer);
    case Failure::LostInBody: return is(Cause::BrokeOff);
    case Failure::TooLarge: return is(Cause::TooLarge);
    case Failure::TooManyRedirects: return is(Cause::TooManyRedirects);
    case Failure::WriteFailed: return is(Cause::WriteFailed);
    // Set-up, credential and header failures and a cancel all report Other, still carrying the
    // status.
    case Failure::SetupFailed:
    case Failure::Credentials:
    case Failure::BadHeader:
    case Failure::Cancelled: break;
  }
  return is(Cause::Other);
}

}  // namespace orvane::http
