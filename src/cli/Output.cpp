/*
 * Turns album and track rows from the service into output lines and sends results and notes to
 * their streams. Lines are either tab-separated or one JSON object each, with the service's
 * GB18030 text converted to UTF-8. A request's failure cause becomes a few words. AlbumLine and
 * TrackLine only build text. Callers hand that text to WriteOut, whose false return tells them
 * standard output no longer takes writes.
 */
#include "cli/Output.h"

#include <cstdio>

#include <nlohmann/json.hpp>

#include "cli/AlbumArgument.h"
#include "platform/CodePage.h"

namespace orvane::cli {
namespace {

// GB18030 text from the service as UTF-8 for one tab-separated field: a tab or a line break inside
// would split the line, so every control character becomes a blank.
std::string Field(std::string_view gbk) {
  std::string utf8 = codepage::Gb18030ToUtf8(gbk);
  for (char& c : utf8) {
    // Every byte of a multi-byte UTF-8 sequence is 0x80 or above, so only single-byte controls are
    // replaced and no character is cut.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
  }
  return utf8;
}

std::string JsonLine(const nlohmann::ordered_json& object) {
  // An indent of -1 keeps the object on one line, ensure_ascii false leaves non-ASCII as UTF-8,
  // and the replace handler substitutes invalid UTF-8 instead of throwing.
  return object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

}  // namespace

std::string AlbumLine(const AlbumRow& album, bool json) {
  // An empty id when the link names none; the album's line is still written.
  const std::string id = AlbumIdOf(album.link).value_or("");
  if (json) {
    // JSON escaping already keeps control characters from splitting the line, so these values skip
    // Field; only JSON carries link and cover.
    return JsonLine({{"id", id},
                     {"title", codepage::Gb18030ToUtf8(album.title)},
                     {"plays", codepage::Gb18030ToUtf8(album.plays)},
                     {"tracks", codepage::Gb18030ToUtf8(album.tracks)},
                     {"intro", codepage::Gb18030ToUtf8(album.intro)},
                     {"link", codepage::Gb18030ToUtf8(album.link)},
                     {"cover", codepage::Gb18030ToUtf8(album.cover)}});
  }
  return id + '\t' + Field(album.title) + '\t' + Field(album.plays) + '\t' + Field(album.tracks) + '\t' +
         Field(album.intro) + '\n';
}

std::string TrackLine(long long number, const TrackRow& track, bool json) {
  if (json) {
    return JsonLine({{"number", number},
                     {"title", codepage::Gb18030ToUtf8(track.title)},
                     {"id", codepage::Gb18030ToUtf8(track.id)}});
  }
  return std::to_string(number) + '\t' + Field(track.title) + '\t' + Field(track.id) + '\n';
}

std::string Count(std::size_t count, std::string_view noun) {
  // Count(0, "album") gives "0 albums", Count(1, "album") "1 album", Count(2, "album") "2 albums".
  return std::to_string(count) + " " + std::string(noun) + (count == 1 ? "" : "s");
}

bool WriteOut(std::string_view text) {
  // The write and the flush must both succeed; flushing on every call puts each line out at once,
  // so a closed pipe shows on the call that met it.
  return std::fwrite(text.data(), 1, text.size(), stdout) == text.size() && std::fflush(stdout) == 0;
}

void Note(std::string_view line) {
  const std::string text = "orvane-dl: " + std::string(line) + "\n";
  // Built whole first so the note reaches standard error in one write; its result is not checked.
  std::fwrite(text.data(), 1, text.size(), stderr);
}

std::string DescribeReason(const http::Reason& reason) {
  using http::Cause;
  switch (reason.cause) {
    // The status number is read only in this case.
    case Cause::Status: return "HTTP status " + std::to_string(reason.status);
    case Cause::BadAddress: return "the address is not valid";
    case Cause::CannotConnect: return "cannot connect";
    case Cause::CertificateUntrusted: return "certificate not trusted";
    case Cause::CertificateExpired: return "certificate expired";
    case Cause::CertificateWrongName: return "certificate for another name";
    case Cause::TimedOut: return "timed out";
    case Cause::TooSlow: return "too slow";
    case Cause::NoAnswer: return "no answer";
    case Cause::BrokeOff: return "the answer broke off";
    case Cause::TooLarge: return "the answer is too large";
    case Cause::TooManyRedirects: return "too many redirects";
    case Cause::NotWanted: return "not what was asked for";
    case Cause::NotAPage: return "the answer is not a page of the list";
    case Cause::Encoded: return "compressed, not audio";
    case Cause::NoSpace: return "disk full";
    case Cause::WriteFailed: return "the file could not be written";
    // These two, and any value not listed, fall to the general text after the switch.
    case Cause::None:
    case Cause::Other: break;
  }
  return "the request failed";
}

std::string DescribeFailure(const PagesEnd& end) { return DescribeReason(end.reason); }

}  // namespace orvane::cli
