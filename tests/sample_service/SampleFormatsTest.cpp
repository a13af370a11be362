// The answers of the sample service, cut with the program's own text helpers and markers.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QByteArray>
#include <QImage>

#include <taglib/id3v2framefactory.h>
#include <taglib/mp4file.h>
#include <taglib/mpegfile.h>
#include <taglib/tbytevectorstream.h>
#include <taglib/tpropertymap.h>

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Fetch.h"
#include "SampleService.h"
#include "platform/CodePage.h"
#include "support/Albums.h"
#include "text/TextHelpers.h"

namespace orvane::sample {
namespace {

using testing::Fetch;
using testing::MakeTrack;
using Json = nlohmann::json;

// Markers of the search page (escaped text: \" and \n are two bytes each).
const std::string kNextStart = "rel='nex";
// Each search-page marker is compared byte for byte with the GB18030 copy of the raw JSON body, so
// quotes, spacing (including the two blanks in kTitleStart) and escaped line breaks must match the
// service's output exactly.
const std::string kListStart = "<ul class=\\\"search-album-lists cl\\\">";
const std::string kEntryStart = "sound_ids";
const std::string kLinkStart = "<a href=\\\"";
const std::string kCoverStart = "<img class=\\\"search-album-pic\\\" src='";
const std::string kTitleStart = "class=\\\"search-album-tit elli-multi link4\\\"  >\\n";
const std::string kPlaysStart = "<i class=\\\"iconfont icon-playlight\\\">";
const std::string kTracksStart = "<i class=\\\"iconfont icon-soundslight\\\">";
const std::string kIntroStart = "<p class=\\\"elli c02\\\">";

// Markers of the track-list html (decoded: plain quotes and a line feed).
const std::string kItemStart = "<li class=\"item-block\">\n";
const std::string kItemTitleStart = "<h4 class=\"item-tit elli-s\">";
// The track id is read from after this attribute opening up to the next plain quote.
const std::string kItemIdStart = "<a class=\"col col-r btn-player\" href=\"javascript:;\" sound_id=\"";

// One album entry of the search page, in GB18030 bytes: rawTitle keeps the keyword highlight tags
// for the highlighting checks, and title and intro are the cleaned forms compared with the
// catalogue.
struct Entry {
  std::string link, cover, rawTitle, title, plays, tracks, intro;
};

// The title and introduction cleaning of the search worker.
std::string Clean(const std::string& text) {
  // The pairs turn each highlight opening tag, each closing span tag and each two-byte escaped
  // line break into nothing before trimming, so "<span class=\"c09\">Poems</span>\n" read from the
  // page becomes "Poems".
  return TrimSpaces(ReplaceMany(text, {}, {"<span class=\\\"c09\\\">", ""}, {"</span>", ""}, {"\\n", ""}));
}

// gbk keeps the whole converted body so a test can look for markers that produce no entry; next is
// the text of the next-page link, which the tests expect to be empty on a last page.
struct SearchPage {
  std::string gbk, next;
  std::vector<Entry> entries;
};

// The keyword goes into the path unchanged, so callers percent-encode it themselves; a non-200
// status or a body that is not JSON is recorded as a failure, but the page is still cut and
// returned.
SearchPage LoadSearchPage(const SampleService& service, const std::string& encodedKeyword, int page) {
  const auto fetched = Fetch("http://" + service.Host() + "/search/album/kw/" + encodedKeyword + "/page/" +
                             std::to_string(page) + "/sc/true.ajax");
  EXPECT_EQ(fetched.status, 200);
  // With exceptions turned off, parse returns a discarded value instead of throwing, so a broken
  // body fails this check without ending the test.
  EXPECT_FALSE(Json::parse(fetched.body, nullptr, false).is_discarded()) << "the page is JSON as well";
  SearchPage result;
  // Everything below works on GB18030 bytes, so each expected text elsewhere in the file goes
  // through the same conversion before it is compared.
  result.gbk = UpToZero(codepage::Utf8ToGb18030(fetched.body));
  result.next = TextBetween(result.gbk, kNextStart, "'");
  std::vector<std::string> pieces;
  // Only the text inside the album list is searched; each piece runs from a "sound_ids" marker to
  // the next </li>, and pieces are kept in page order.
  TextBetweenAll(TextBetween(result.gbk, kListStart, "</ul>"), kEntryStart, "</li>", pieces);
  for (const std::string& piece : pieces) {
    Entry entry;
    // The link ends at the first escaped quote after the href opening.
    entry.link = TextBetween(piece, kLinkStart, "\\\"");
    entry.cover = TextBetween(piece, kCoverStart, "' alt");
    // The raw title stops at </a>, so the highlight spans and the trailing escaped line break stay
    // in it until Clean removes them.
    entry.rawTitle = TextBetween(piece, kTitleStart, "</a>");
    entry.title = Clean(entry.rawTitle);
    entry.plays = TextBetween(piece, kPlaysStart, "</i>");
    entry.tracks = TextBetween(piece, kTracksStart, "</i>");
    entry.intro = Clean(TextBetween(piece, kIntroStart, "</p>"));
    result.entries.push_back(entry);
  }
  return result;
}

// Track ids join the album id with 100 + n, so album "101" with three tracks gets 101101, 101102
// and 101103, titled 第1集 to 第3集; every album shows the same play count.
Album MakeAlbum(std::string id, std::string title, std::string intro, int trackCount) {
  Album album{std::move(id), std::move(title), std::move(intro), "1.2万", "", {}, {}};
  for (int n = 1; n <= trackCount; ++n) {
    album.tracks.push_back(MakeTrack(album.id + std::to_string(100 + n), "第" + std::to_string(n) + "集", {}));
  }
  return album;
}

// Album 103 matches the keyword in neither title nor intro, so three of the four albums come back,
// in catalogue order; album 102 matches only through its intro, in capitals.
TEST(SampleSearch, EveryValueIsCutOutExactly) {
  Catalogue catalogue;
  catalogue.albums = {
      MakeAlbum("101", "夜读诗词 Night Poems", "每晚一首, poems at night.", 3),
      MakeAlbum("102", "No keyword here", "An intro that mentions POEMS in capitals.", 0),
      MakeAlbum("103", "Unrelated", "Nothing to see.", 1),
      MakeAlbum("104", "poems poems", "", 2),
  };
  catalogue.albums[1].plays = "";         // no play-count element
  catalogue.albums[3].trackCount = "88";  // shown as given, not counted
  SampleService service(catalogue);

  const SearchPage page = LoadSearchPage(service, "poems", 1);
  // All three matches fit on one page, so no next link is given.
  EXPECT_EQ(page.next, "");
  ASSERT_EQ(page.entries.size(), 3u);
  // Album 102 has no play count and no tracks, so both fields read as given ("" and "0"); album
  // 104 shows its set count of 88 even though it holds only two tracks.
  const struct {
    const Album& album;
    std::string plays, tracks;
  } expected[] = {{catalogue.albums[0], "1.2\xCD\xF2", "3"},  // 1.2万
                  {catalogue.albums[1], "", "0"},
                  {catalogue.albums[3], "1.2\xCD\xF2", "88"}};
  for (std::size_t i = 0; i < 3; ++i) {
    const Entry& entry = page.entries[i];
    const Album& album = expected[i].album;
    EXPECT_EQ(entry.link, "/album/" + album.id) << i;
    EXPECT_EQ(entry.cover, service.CoverUrl(album.id)) << i;
    // The cleaned title must equal the album title exactly, so highlighting may add nothing but
    // the span tags.
    EXPECT_EQ(entry.title, UpToZero(codepage::Utf8ToGb18030(album.title))) << i;
    EXPECT_EQ(entry.intro, UpToZero(codepage::Utf8ToGb18030(album.intro))) << i;
    EXPECT_EQ(entry.plays, expected[i].plays) << i;
    EXPECT_EQ(entry.tracks, expected[i].tracks) << i;
  }
  // The keyword is highlighted in its own letter case wherever it stands.
  EXPECT_EQ(page.entries[0].rawTitle,
            UpToZero(codepage::Utf8ToGb18030("夜读诗词 Night <span class=\\\"c09\\\">Poems</span>")));
  // This title is plain ASCII, so it needs no conversion; both occurrences are wrapped separately.
  EXPECT_EQ(page.entries[2].rawTitle, "<span class=\\\"c09\\\">poems</span> <span class=\\\"c09\\\">poems</span>");
}

// Twenty-three matching albums plus one that does not match, inserted at position 5, are paged ten
// at a time: 10, 10, 3, then an empty page 4; the collected links must run 500 to 522 without
// gaps, so the non-matching album never takes a slot.
TEST(SampleSearch, PagesFollowTheCatalogueAndLinkOnlyWhileMoreFollow) {
  Catalogue catalogue;
  catalogue.albumsPerPage = 10;
  for (int i = 0; i < 23; ++i)
    catalogue.albums.push_back(MakeAlbum(std::to_string(500 + i), "有声书 " + std::to_string(i), "", 1));
  catalogue.albums.insert(catalogue.albums.begin() + 5, MakeAlbum("999", "Other", "", 1));
  SampleService service(catalogue);
  const std::string keyword = "%E6%9C%89%E5%A3%B0%E4%B9%A6";  // 有声书

  std::vector<std::string> links;
  const std::size_t expectedSizes[] = {10, 10, 3, 0};
  for (int page = 1; page <= 4; ++page) {
    const SearchPage loaded = LoadSearchPage(service, keyword, page);
    EXPECT_EQ(loaded.entries.size(), expectedSizes[page - 1]) << page;
    // Page 3 is the last page with entries and page 4 lies past the end, so only pages 1 and 2
    // link onward.
    EXPECT_EQ(loaded.next.empty(), page >= 3) << page;
    for (const Entry& entry : loaded.entries) links.push_back(entry.link);
  }
  ASSERT_EQ(links.size(), 23u);
  for (int i = 0; i < 23; ++i) EXPECT_EQ(links[static_cast<std::size_t>(i)], "/album/" + std::to_string(500 + i));

  // A keyword with no match still returns a well-formed page, with no entries and no next link.
  const SearchPage none = LoadSearchPage(service, "nothing-matches", 1);
  EXPECT_TRUE(none.entries.empty());
  EXPECT_EQ(none.next, "");
  EXPECT_NE(none.gbk.find(kListStart), std::string::npos) << "an empty result still has its list";
}

// Each keyword finds exactly one album: a raw slash, a percent-encoded one in other letter case,
// an encoded "#", encoded Chinese text with an encoded blank, and a keyword that looks like a
// paging suffix.
TEST(SampleSearch, KeywordsArePercentDecodedAndMayHoldSlashes) {
  Catalogue catalogue;
  catalogue.albums = {MakeAlbum("1", "AC/DC live", "", 1), MakeAlbum("2", "C# in depth", "", 1),
                      MakeAlbum("3", "相声 大全", "", 1), MakeAlbum("4", "a/b/page/7/sc/true.ajax", "", 1)};
  SampleService service(catalogue);
  const struct {
    std::string encoded;
    std::string link;
  } cases[] = {
      {"AC/DC", "/album/1"},    {"ac%2Fdc", "/album/1"},
      {"C%23", "/album/2"},     {"%E7%9B%B8%E5%A3%B0%20%E5%A4%A7", "/album/3"},  // 相声 大
      {"b/page/7", "/album/4"},  // only the final /page/N/sc/true.ajax counts
  };
  for (const auto& c : cases) {
    const SearchPage page = LoadSearchPage(service, c.encoded, 1);
    ASSERT_EQ(page.entries.size(), 1u) << c.encoded;
    EXPECT_EQ(page.entries[0].link, c.link) << c.encoded;
  }
}

// next stays at -1 only when LoadTrackList could not read an answer, so a test expecting 0 or more
// catches that case.
struct TrackListPage {
  long long next = -1;
  std::vector<std::pair<std::string, std::string>> tracks;  // title, id (GB18030)
};

// The answer must be JSON with an integer next_page and a string html member; otherwise the body
// is recorded as a failure and an empty page with next -1 is returned. Parsing decodes the html
// member, which is why the item markers use plain quotes.
TrackListPage LoadTrackList(const SampleService& service, const std::string& albumId, int page) {
  const auto fetched =
      Fetch("http://" + service.Host() + "/album/more_tracks?url=%2Falbum%2Fmore_tracks&aid=" + albumId +
            "&page=" + std::to_string(page));
  EXPECT_EQ(fetched.status, 200);
  const Json answer = Json::parse(fetched.body, nullptr, false);
  TrackListPage result;
  if (answer.is_discarded() || !answer["next_page"].is_number_integer() || !answer["html"].is_string()) {
    ADD_FAILURE() << fetched.body;
    return result;
  }
  result.next = answer["next_page"].get<long long>();
  std::vector<std::string> items;
  TextBetweenAll(UpToZero(codepage::Utf8ToGb18030(answer["html"].get<std::string>())), kItemStart, "</li>", items);
  for (const std::string& item : items) {
    // Each item gives a pair of its h4 title and its sound_id value, in page order.
    result.tracks.emplace_back(TextBetween(item, kItemTitleStart, "</h4>"), TextBetween(item, kItemIdStart, "\""));
  }
  return result;
}

// Forty-five tracks at twenty per page give 20, 20 and 5 tracks with next pages 2, 3 and 0; the
// last title holds angle brackets, which must come back byte for byte in the h4 text.
TEST(SampleTrackList, PagesCarryTitlesAndIdsAndCountOn) {
  Catalogue catalogue;
  catalogue.tracksPerPage = 20;
  catalogue.albums = {MakeAlbum("77", "Album", "", 45)};
  catalogue.albums[0].tracks[44].title = "最后一集 <End>";
  SampleService service(catalogue);

  std::vector<std::pair<std::string, std::string>> all;
  const long long expectedNext[] = {2, 3, 0};
  const std::size_t expectedSize[] = {20, 20, 5};
  for (int page = 1; page <= 3; ++page) {
    const TrackListPage loaded = LoadTrackList(service, "77", page);
    EXPECT_EQ(loaded.next, expectedNext[page - 1]);
    EXPECT_EQ(loaded.tracks.size(), expectedSize[page - 1]);
    all.insert(all.end(), loaded.tracks.begin(), loaded.tracks.end());
  }
  ASSERT_EQ(all.size(), 45u);
  for (std::size_t i = 0; i < all.size(); ++i) {
    EXPECT_EQ(all[i].first, UpToZero(codepage::Utf8ToGb18030(catalogue.albums[0].tracks[i].title))) << i;
    EXPECT_EQ(all[i].second, catalogue.albums[0].tracks[i].id) << i;
  }
  // A page past the end and an unknown album both answer 200 with next_page 0 rather than failing.
  EXPECT_EQ(LoadTrackList(service, "77", 4).tracks.size(), 0u);
  EXPECT_EQ(LoadTrackList(service, "77", 4).next, 0);
  EXPECT_EQ(LoadTrackList(service, "no-such-album", 1).next, 0);
}

// Each pair in nextPages gives a page and the next_page it reports: page 1 jumps to 3, page 3
// points at itself, and page 5 reports 0. At two tracks per page, page 3 holds the tracks at index
// 4 and 5.
TEST(SampleTrackList, NextPageCanJumpOrRepeat) {
  Catalogue catalogue;
  catalogue.tracksPerPage = 2;
  catalogue.albums = {MakeAlbum("5", "Album", "", 9)};
  catalogue.albums[0].nextPages = {{1, 3}, {3, 3}, {5, 0}};
  SampleService service(catalogue);

  EXPECT_EQ(LoadTrackList(service, "5", 1).next, 3);
  const TrackListPage third = LoadTrackList(service, "5", 3);
  EXPECT_EQ(third.next, 3);
  ASSERT_EQ(third.tracks.size(), 2u);
  EXPECT_EQ(third.tracks[0].second, catalogue.albums[0].tracks[4].id);
  // Page 4 has no pair, so it reports page + 1.
  EXPECT_EQ(LoadTrackList(service, "5", 4).next, 5) << "pages without an entry keep counting";
  EXPECT_EQ(LoadTrackList(service, "5", 5).next, 0) << "the last page can be cut early";
}

// A serialised album gains tracks between two runs; an album taken off the service answers 404.
TEST(SampleTrackList, TracksCanBeAddedAndAnAlbumCanBeGone) {
  Catalogue catalogue;
  catalogue.albums = {MakeAlbum("6", "Growing 专辑", "", 2), MakeAlbum("7", "Gone 专辑", "", 2)};
  catalogue.albums[1].gone = true;
  SampleService service(catalogue);

  // The added tracks follow the two existing ones, so page 1 lists four tracks and a record is
  // served for the new id.
  EXPECT_TRUE(service.AddTracks("6", {MakeTrack("6103", "第3集"), MakeTrack("6104", "第4集")}));
  EXPECT_FALSE(service.AddTracks("no-such-album", {MakeTrack("1", "x")}));
  const TrackListPage grown = LoadTrackList(service, "6", 1);
  ASSERT_EQ(grown.tracks.size(), 4u);
  EXPECT_EQ(grown.tracks[3].second, "6104");
  EXPECT_EQ(Fetch("http://" + service.Host() + "/tracks/6104.json").status, 200);

  EXPECT_EQ(Fetch("http://" + service.Host() + "/album/more_tracks?url=%2Falbum%2Fmore_tracks&aid=7&page=1").status,
            404);
  // Both album titles contain the keyword, but the gone album is left out of the search results.
  const SearchPage found = LoadSearchPage(service, "%E4%B8%93%E8%BE%91", 1);  // 专辑
  ASSERT_EQ(found.entries.size(), 1u);
  EXPECT_EQ(found.entries[0].link, "/album/6");
}

// Each record echoes the track's title as set, including characters that file systems reject. When
// MakeTrack is given a third argument, album_title carries it unchanged (even path-like text);
// otherwise it carries the album's own title.
TEST(SampleTrackRecord, FieldsAndPlayPathsAsSet) {
  Catalogue catalogue;
  Album album = MakeAlbum("8", "正常专辑", "", 0);
  const std::string nine = "a\\b/c:d*e?f|g<h>i\"j";
  const struct {
    Track track;
    std::string albumTitle;
  } cases[] = {
      {MakeTrack("801", nine, {}), "正常专辑"},
      {MakeTrack("802", "同名", std::string("../x")), "../x"},
      {MakeTrack("803", "同名", std::string("..")), ".."},
      {MakeTrack("804", "第三集", std::string("a/../../b")), "a/../../b"},
      {MakeTrack("805", "第四集", std::string("/etc/orvane")), "/etc/orvane"},
      {MakeTrack("806", "Paid", {}, false, true), "正常专辑"},
      {MakeTrack("807", "Half", {}, true, false), "正常专辑"},
      {MakeTrack("808", "None", {}, false, false), "正常专辑"},
      {MakeTrack("x-9", "Text id", {}), "正常专辑"},
  };
  for (const auto& c : cases) album.tracks.push_back(c.track);
  catalogue.albums = {album};
  SampleService service(catalogue);

  for (const auto& c : cases) {
    const auto fetched = Fetch("http://" + service.Host() + "/tracks/" + c.track.id + ".json");
    ASSERT_EQ(fetched.status, 200) << c.track.id;
    const Json record = Json::parse(fetched.body, nullptr, false);
    ASSERT_FALSE(record.is_discarded()) << fetched.body;
    // The id may come back as a JSON number or as a string; numbers are printed back with
    // to_string, so "801" matches either form, while "x-9" can only be a string.
    EXPECT_EQ(
        record["id"].is_number() ? std::to_string(record["id"].get<long long>()) : record["id"].get<std::string>(),
        c.track.id);
    EXPECT_EQ(record["title"], c.track.title);
    EXPECT_EQ(record["album_title"], c.albumTitle);
    // Each play path appears exactly when its quality flag is set, and its URL is the one AudioUrl
    // builds.
    EXPECT_EQ(record.contains("play_path_64"), c.track.hasHighQuality) << c.track.id;
    EXPECT_EQ(record.contains("play_path_32"), c.track.hasNormalQuality) << c.track.id;
    if (c.track.hasHighQuality) {
      EXPECT_EQ(record["play_path_64"], service.AudioUrl(c.track.id, Quality::High));
    }
    if (c.track.hasNormalQuality) {
      EXPECT_EQ(record["play_path_32"], service.AudioUrl(c.track.id, Quality::Normal));
    }
  }
  // No track has id 404, so its record is not found.
  EXPECT_EQ(Fetch("http://" + service.Host() + "/tracks/404.json").status, 404);
}

// The served bodies must equal the static generator's output for the same id, quality and size,
// and all four must differ from one another, even the two qualities of track 901.
TEST(SampleAudio, BytesMatchTheGeneratorAndDifferPerTrackAndQuality) {
  Catalogue catalogue;
  Album album = MakeAlbum("9", "A", "", 0);
  album.tracks = {MakeTrack("901", "a", {}, true, true, 5000), MakeTrack("902", "b", {}, true, false, 5000),
                  MakeTrack("903", "c", {}, true, true, 10)};
  catalogue.albums = {album};
  SampleService service(catalogue);

  std::set<std::string> seen;
  const struct {
    std::string id;
    Quality quality;
    std::size_t size;
  } served[] = {{"901", Quality::High, 5000},
                {"901", Quality::Normal, 5000},
                {"902", Quality::High, 5000},
                {"903", Quality::High, 10}};
  for (const auto& s : served) {
    const auto fetched = Fetch(service.AudioUrl(s.id, s.quality));
    EXPECT_EQ(fetched.status, 200);
    EXPECT_EQ(fetched.body, SampleService::AudioBytes(s.id, s.quality, s.size)) << s.id;
    EXPECT_EQ(fetched.body.size(), s.size);
    seen.insert(fetched.body);
  }
  EXPECT_EQ(seen.size(), 4u);
  // The set is ordered by bytes, so this checks the header of whichever body sorts first.
  EXPECT_EQ(seen.begin()->substr(0, 4), "RIFF");
  // AudioUrl still builds a URL for a quality the track lacks; the service answers it with 404.
  EXPECT_EQ(Fetch(service.AudioUrl("902", Quality::Normal)).status, 404) << "no normal quality for 902";
}

// 50 × 1024 × 1024 = 52428800 bytes are checked chunk by chunk: FillAudio regenerates each chunk
// at the running offset into a reused buffer, so the whole body is never held in memory.
TEST(SampleAudio, FiftyMegabytesStreamWithoutCopies) {
  constexpr std::size_t kSize = 50u * 1024 * 1024;
  Catalogue catalogue;
  catalogue.albums = {MakeAlbum("10", "Big", "", 0)};
  catalogue.albums[0].tracks = {MakeTrack("1001", "big", {}, true, true, kSize)};
  SampleService service(catalogue);

  std::size_t offset = 0, mismatches = 0;
  std::string expected;
  const auto fetched = Fetch(service.AudioUrl("1001", Quality::High), [&](const char* data, std::size_t n) {
    expected.resize(n);
    SampleService::FillAudio("1001", Quality::High, kSize, offset, expected.data(), n);
    if (expected.compare(0, n, data, n) != 0) ++mismatches;
    offset += n;
  });
  // received counts the bytes passed to the callback, and contentLength comes from the answer's
  // header, so both must equal the generated size.
  EXPECT_EQ(fetched.code, CURLE_OK);
  EXPECT_EQ(fetched.received, kSize);
  EXPECT_EQ(fetched.contentLength, static_cast<long long>(kSize));
  EXPECT_EQ(mismatches, 0u);
}

// With a file set on the track, both qualities serve the file's 300000 bytes unchanged; the
// pattern (i * 7) % 251 makes any shifted or repeated block show up as a mismatch.
TEST(SampleAudio, FileIsStreamedAsItIs) {
  const std::string path = ::testing::TempDir() + "sample_audio_file.bin";
  std::string bytes;
  for (int i = 0; i < 300000; ++i) bytes += static_cast<char>((i * 7) % 251);
  {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
    std::fclose(file);
  }
  Catalogue catalogue;
  catalogue.albums = {MakeAlbum("11", "File", "", 0)};
  Track track = MakeTrack("1101", "file");
  track.audioFile = path;
  catalogue.albums[0].tracks = {track};
  SampleService service(catalogue);
  EXPECT_EQ(Fetch(service.AudioUrl("1101", Quality::High)).body, bytes);
  EXPECT_EQ(Fetch(service.AudioUrl("1101", Quality::Normal)).body, bytes);
  std::remove(path.c_str());
}

// Two MP3 tracks and one MP4 track in two qualities give six bodies, each equal to the generator's
// output and each distinct. TagLib reads each body from an in-memory stream and must find one
// channel, more than 250 ms of audio and no tags.
TEST(SampleAudio, Mp4AndMp3TracksAreUntaggedAudioThatTagLibReads) {
  Catalogue catalogue;
  catalogue.albums = {MakeAlbum("15", "Formats", "", 0)};
  Track mp4 = MakeTrack("1501", "m4a"), mp3 = MakeTrack("1502", "mp3"), other = MakeTrack("1503", "other");
  mp4.format = AudioFormat::Mp4;
  mp3.format = other.format = AudioFormat::Mp3;
  catalogue.albums[0].tracks = {mp4, mp3, other};
  SampleService service(catalogue);

  std::set<std::string> seen;
  for (const Track& track : {mp4, mp3, other}) {
    for (const Quality quality : {Quality::High, Quality::Normal}) {
      const auto fetched = Fetch(service.AudioUrl(track.id, quality));
      EXPECT_EQ(fetched.status, 200);
      EXPECT_EQ(fetched.body, SampleService::AudioBytes(track, quality)) << track.id;
      seen.insert(fetched.body);
      TagLib::ByteVectorStream stream(
          TagLib::ByteVector(fetched.body.data(), static_cast<unsigned int>(fetched.body.size())));
      std::unique_ptr<TagLib::File> file;
      if (track.format == AudioFormat::Mp4) {
        EXPECT_EQ(fetched.contentType, "audio/mp4");
        // An MP4 file has the "ftyp" box type at bytes 4 to 7, after the box size.
        EXPECT_EQ(fetched.body.substr(4, 4), "ftyp");
        file = std::make_unique<TagLib::MP4::File>(&stream);
      } else {
        EXPECT_EQ(fetched.contentType, "audio/mpeg");
        EXPECT_EQ(fetched.body.substr(0, 2), "\xFF\xFB") << "a frame, no ID3 tag";
        file = std::make_unique<TagLib::MPEG::File>(&stream, TagLib::ID3v2::FrameFactory::instance());
      }
      ASSERT_TRUE(file->isValid()) << track.id;
      ASSERT_NE(file->audioProperties(), nullptr) << track.id;
      EXPECT_EQ(file->audioProperties()->channels(), 1) << track.id;
      EXPECT_GT(file->audioProperties()->lengthInMilliseconds(), 250) << track.id;
      EXPECT_TRUE(file->properties().isEmpty()) << track.id << " comes without tags";
    }
  }
  EXPECT_EQ(seen.size(), 6u) << "distinct per track and quality";
}

// Each album's cover decodes as a 140 by 140 PNG, two albums get different images, and an album
// that is not in the catalogue answers 404.
TEST(SampleCover, IsARealPngPerAlbum) {
  Catalogue catalogue;
  catalogue.albums = {MakeAlbum("12", "A", "", 0), MakeAlbum("13", "B", "", 0)};
  SampleService service(catalogue);
  const auto first = Fetch(service.CoverUrl("12"));
  const auto second = Fetch(service.CoverUrl("13"));
  EXPECT_EQ(first.contentType, "image/png");
  const QImage image = QImage::fromData(QByteArray(first.body.data(), static_cast<qsizetype>(first.body.size())));
  ASSERT_FALSE(image.isNull());
  EXPECT_EQ(image.width(), 140);
  EXPECT_EQ(image.height(), 140);
  EXPECT_NE(first.body, second.body);
  EXPECT_EQ(Fetch(service.CoverUrl("14")).status, 404);
}

// The demo catalogue must hold 25 albums and at least one example of each case the flags track: a
// title over 30 GB18030 bytes, an intro of at least 1540 bytes, a track without high quality, an
// album over 40 tracks, each audio format, and a title repeated within one album.
TEST(SampleDemo, CatalogueCoversWhatTheDemoShows) {
  const Catalogue demo = SampleService::Demo();
  EXPECT_EQ(demo.albums.size(), 25u);
  std::set<std::string> ids;
  bool longTitle = false, longIntro = false, paid = false, threePages = false, mp4 = false, mp3 = false;
  bool sameTitles = false;
  for (const Album& album : demo.albums) {
    std::set<std::string> titles;
    // titles is rebuilt for each album, so only a title repeated within the same album sets the
    // flag.
    for (const Track& track : album.tracks) sameTitles = !titles.insert(track.title).second || sameTitles;
    longTitle = longTitle || UpToZero(codepage::Utf8ToGb18030(album.title)).size() > 30;
    longIntro = longIntro || UpToZero(codepage::Utf8ToGb18030(album.intro)).size() >= 1540;
    threePages = threePages || album.tracks.size() > 40;
    EXPECT_FALSE(album.tracks.empty());
    for (const Track& track : album.tracks) {
      // ids spans the whole catalogue, so each track id must be unique across all albums.
      EXPECT_TRUE(ids.insert(track.id).second) << "duplicate id " << track.id;
      paid = paid || !track.hasHighQuality;
      mp4 = mp4 || track.format == AudioFormat::Mp4;
      mp3 = mp3 || track.format == AudioFormat::Mp3;
      EXPECT_LE(track.audioSize, 1100000u);
    }
  }
  EXPECT_TRUE(longTitle && longIntro && paid && threePages && mp4 && mp3 && sameTitles);

  SampleService service(demo);
  const std::string keyword = "%E4%B8%93%E8%BE%91";  // 专辑
  // Searching the demo for 专辑 must span exactly three pages, and the third must still hold
  // entries.
  EXPECT_FALSE(LoadSearchPage(service, keyword, 1).next.empty());
  EXPECT_FALSE(LoadSearchPage(service, keyword, 2).next.empty());
  const SearchPage last = LoadSearchPage(service, keyword, 3);
  EXPECT_TRUE(last.next.empty());
  EXPECT_FALSE(last.entries.empty());
}

}  // namespace
}  // namespace orvane::sample
