#include "cli/Listing.h"

#include <cerrno>

#include "album/LoadTrackList.h"
#include "cli/AlbumArgument.h"
#include "cli/Output.h"
#include "platform/CodePage.h"
#include "search/SearchAlbums.h"

namespace orvane::cli {
namespace {

// Writes each page's lines as soon as it is cut, notes the pages on standard error and keeps how
// the list ended.
class PagePrinter {
 public:
  // `list` names the list in notes ("search results"), `rowNoun` one of its rows ("album").
  PagePrinter(const std::stop_token& stop, std::string list, std::string rowNoun)
      : stop_(stop), list_(std::move(list)), rowNoun_(std::move(rowNoun)) {}

  // False stops the worker: a stop was requested, or standard output takes nothing more.
  bool Alive() const { return !stop_.stop_requested() && !writeFailed_; }

  bool Page(long long page, std::size_t rows, const std::string& lines) {
    if (!Alive()) return false;
    if (!lines.empty() && !WriteOut(lines)) {
      writeFailed_ = true;
      writeErrno_ = errno;
      return false;
    }
    rows_ += rows;
    Note(list_ + " page " + std::to_string(page) + ": " + Count(rows, rowNoun_));
    return true;
  }

  void End(const PagesEnd& end) {
    end_ = end;
    switch (end.kind) {
      case PagesEnd::Kind::Complete: Note(Count(rows_, rowNoun_)); break;
      case PagesEnd::Kind::Capped:
        Note(Count(rows_, rowNoun_) + "; stopped at page " + std::to_string(end.page) +
             ", the most this program reads");
        break;
      case PagesEnd::Kind::Failed:
        Note(list_ + " page " + std::to_string(end.page) + " could not be read: " + DescribeFailure(end));
        break;
    }
  }

  ExitStatus Status() const {
    if (writeFailed_) {
      // A reader that has had enough (a closed pipe) is no failure worth a word.
      if (writeErrno_ != EPIPE) Note("standard output cannot be written");
      return ExitStatus::Failed;
    }
    return end_ && end_->kind != PagesEnd::Kind::Failed ? ExitStatus::Ok : ExitStatus::Failed;
  }

 private:
  const std::stop_token& stop_;
  std::string list_;
  std::string rowNoun_;
  std::size_t rows_ = 0;
  std::optional<PagesEnd> end_;  // none when stopped
  bool writeFailed_ = false;
  int writeErrno_ = 0;
};

class SearchPrinter final : public SearchView {
 public:
  SearchPrinter(const std::stop_token& stop, bool json) : printer_(stop, "search results", "album"), json_(json) {}

  bool Loading(int) override { return printer_.Alive(); }
  bool PageRead(int page, const std::vector<AlbumRow>& albums) override {
    std::string lines;
    for (const AlbumRow& album : albums) lines += AlbumLine(album, json_);
    return printer_.Page(page, albums.size(), lines);
  }
  void Finished(const PagesEnd& end) override { printer_.End(end); }
  ExitStatus Status() const { return printer_.Status(); }

 private:
  PagePrinter printer_;
  bool json_;
};

class TrackPrinter final : public TrackListView {
 public:
  TrackPrinter(const std::stop_token& stop, bool json) : printer_(stop, "track list", "track"), json_(json) {}

  bool Loading(long long) override { return printer_.Alive(); }
  bool PageRead(long long page, const std::vector<TrackRow>& tracks) override {
    std::string lines;
    for (const TrackRow& track : tracks) lines += TrackLine(++number_, track, json_);
    return printer_.Page(page, tracks.size(), lines);
  }
  void Finished(const PagesEnd& end) override { printer_.End(end); }
  ExitStatus Status() const { return printer_.Status(); }

 private:
  PagePrinter printer_;
  bool json_;
  long long number_ = 0;  // numbers run on across pages
};

}  // namespace

ExitStatus RunSearch(const SearchOptions& options, const ServiceConfig& service, const std::stop_token& stop) {
  SearchPrinter printer(stop, options.json);
  SearchAlbums(printer, service, codepage::Utf8ToGb18030(options.keyword), stop);
  return printer.Status();
}

ExitStatus RunTracks(const TracksOptions& options, const ServiceConfig& service, const std::stop_token& stop) {
  const std::optional<std::string> albumId = AlbumIdOfArgument(options.album);
  if (!albumId) return ExitStatus::Usage;
  TrackPrinter printer(stop, options.json);
  LoadTrackList(printer, service, *albumId, stop);
  return printer.Status();
}

}  // namespace orvane::cli
