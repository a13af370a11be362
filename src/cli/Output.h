#pragma once
// What orvane-dl writes: results on standard output, notes and failures on standard error, all
// UTF-8.
#include <string>
#include <string_view>

#include "http/Reason.h"
#include "service/PagesEnd.h"
#include "service/SearchPages.h"
#include "service/TrackListPages.h"

namespace orvane::cli {

// One album as a line: "id, title, plays, tracks, intro" separated by tabs, or a JSON object with
// id, title, plays, tracks, intro, link and cover. Ends in "\n".
std::string AlbumLine(const AlbumRow& album, bool json);
// One track as a line: "number, title, track id" separated by tabs, or a JSON object with number,
// title and id. Ends in "\n".
std::string TrackLine(long long number, const TrackRow& track, bool json);

// "1 album", "2 albums".
std::string Count(std::size_t count, std::string_view noun);

// Writes and flushes standard output; false once it cannot be written (a pipe closed early).
bool WriteOut(std::string_view text);
// "orvane-dl: " + line on standard error.
void Note(std::string_view line);

// Why a page could not be read, in a few words ("HTTP status 503", "cannot connect").
std::string DescribeFailure(const PagesEnd& end);
// Why a page, a record or a track could not be had, in a few words.
std::string DescribeReason(const http::Reason& reason);

}  // namespace orvane::cli
