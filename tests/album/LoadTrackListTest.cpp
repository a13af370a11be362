// The track list as every face loads it, against the sample service: bounded however long the
// service makes it.
#include "album/LoadTrackList.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "SamplePages.h"
#include "SampleService.h"
#include "platform/CodePage.h"
#include "support/Albums.h"

namespace orvane {
namespace {

using sample::Album;
using sample::SampleService;
using sample::Track;
using testing::MakeTrack;

class CollectingView final : public TrackListView {
 public:
  bool Loading(long long) override { return true; }
  bool PageRead(long long, const std::vector<TrackRow>& tracks) override {
    rows.insert(rows.end(), tracks.begin(), tracks.end());
    return true;
  }
  void Finished(const PagesEnd& pagesEnd) override { end = pagesEnd; }

  std::vector<TrackRow> rows;
  std::optional<PagesEnd> end;
};

Album MakeAlbum(std::string id, std::vector<Track> tracks) {
  Album album;
  album.id = std::move(id);
  album.title = "Album " + album.id;
  album.tracks = std::move(tracks);
  return album;
}

// Pages of 20 rows, 10 bytes of title and 6 of id each: a cap ends the list after the page that
// reaches it, and no cap ends a list that ends by itself.
TEST(TrackListWorkerTest, AListEndsCappedOnceItHoldsTheMostRowsOrBytes) {
  std::vector<Track> tracks;
  for (int n = 1; n <= 100; ++n)
    tracks.push_back(MakeTrack(std::to_string(910000 + n), "Track " + std::to_string(1000 + n)));
  const Album album = MakeAlbum("91", std::move(tracks));
  SampleService service({.albums = {album}});
  struct Case {
    const char* name;
    std::size_t maxRows, maxBytes;
    PagesEnd::Kind kind;
    std::size_t rows;
  };
  for (const Case& c : std::vector<Case>{{"no cap reached", 100, 1600, PagesEnd::Kind::Complete, 100},
                                         {"rows", 30, 1 << 20, PagesEnd::Kind::Capped, 40},
                                         {"rows at a page's end", 40, 1 << 20, PagesEnd::Kind::Capped, 40},
                                         {"bytes", 100000, 700, PagesEnd::Kind::Capped, 60}}) {
    SCOPED_TRACE(c.name);
    ServiceConfig config{service.Host(), service.Host()};
    config.maxTrackRows = c.maxRows;
    config.maxTrackListBytes = c.maxBytes;
    CollectingView view;
    LoadTrackList(view, config, album.id, {});
    ASSERT_TRUE(view.end.has_value());
    EXPECT_EQ(view.end->kind, c.kind);
    EXPECT_EQ(view.rows.size(), c.rows);
  }
}

// A title of any length is cut on a character boundary; the id and the rows around it stay whole.
TEST(TrackListWorkerTest, ALongTitleIsCutOnACharacterBoundary) {
  std::string title;
  for (int n = 0; n < 1500; ++n) title += "长";  // two bytes each in GB18030, three in UTF-8
  const Album album = MakeAlbum("92", {MakeTrack("9201", "A" + title), MakeTrack("9202", "Short")});
  SampleService service({.albums = {album}});
  CollectingView view;
  LoadTrackList(view, {service.Host(), service.Host()}, album.id, {});
  ASSERT_EQ(view.rows.size(), 2u);
  const std::string whole = codepage::Utf8ToGb18030("A" + title);
  EXPECT_EQ(view.rows[0].title.size(), kMaxTrackTitleBytes - 1);  // "A" and 511 characters
  EXPECT_EQ(view.rows[0].title, whole.substr(0, kMaxTrackTitleBytes - 1));
  EXPECT_EQ(view.rows[0].id, "9201");
  EXPECT_EQ(view.rows[1].title, "Short");
}

// A service that cuts a title between the two halves of a character writes a surrogate escape
// alone: the row reads "?" there, and the list goes on.
TEST(TrackListWorkerTest, ATitleCutInsideACharacterKeepsItsPage) {
  const Album album =
      MakeAlbum("93", {MakeTrack("9301", "Cut@@"), MakeTrack("9302", "##Tail"), MakeTrack("9303", "Whole")});
  SampleService service({.albums = {album}});
  std::string page = sample::pages::TrackListPage(album, 1, 20);
  page.replace(page.find("@@"), 2, "\\ud83d");
  page.replace(page.find("##"), 2, "\\udc00");
  service.SetRaw("/album/more_tracks?url=%2Falbum%2Fmore_tracks&aid=93&page=1",
                 {.contentType = "application/json", .body = page});
  CollectingView view;
  LoadTrackList(view, {service.Host(), service.Host()}, album.id, {});
  ASSERT_TRUE(view.end);
  EXPECT_EQ(view.end->kind, PagesEnd::Kind::Complete);
  ASSERT_EQ(view.rows.size(), 3u);
  EXPECT_EQ(view.rows[0].title, "Cut?");
  EXPECT_EQ(view.rows[1].title, "?Tail");
  EXPECT_EQ(view.rows[2].title, "Whole");
}

}  // namespace
}  // namespace orvane
