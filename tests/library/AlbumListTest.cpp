// Album lists as a user writes them: ids and addresses, comments, blank lines and lines of nothing.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "library/AlbumList.h"

namespace orvane {
namespace {

// One parsing case: the input text, then the album ids and the rejected lines expected from it,
// each paired with its 1-based line number.
struct Case {
  const char* name;
  std::string text;
  std::vector<std::pair<int, std::string>> albums;  // line, album id
  std::vector<std::pair<int, std::string>> errors;  // line, text
};

TEST(AlbumList, ReadsIdsAndAddressesAndReportsEveryOtherLineByNumber) {
  const Case cases[] = {
      {"empty", "", {}, {}},
      {"ids and addresses",
       "200002\nhttp://www.orvane.invalid/album/200003/\nhttps://m.orvane.invalid/album/7",
       {{1, "200002"}, {2, "200003"}, {3, "7"}},
       {}},
      {"comments and blank lines", "# my serials\n\n   \n\t# indented comment\n42\n", {{5, "42"}}, {}},
      {"blanks around, CRLF and a byte order mark", "\xEF\xBB\xBF 11 \r\n\t12\t\r\n", {{1, "11"}, {2, "12"}}, {}},
      {"lines that name no album",
       "1\nalbum 2\n#\n3 # a note\nhttp://www.orvane.invalid/track/9\n-4\nhttp:///album/5\n6",
       {{1, "1"}, {8, "6"}},
       {{2, "album 2"},
        {4, "3 # a note"},
        {5, "http://www.orvane.invalid/track/9"},
        {6, "-4"},
        {7, "http:///album/5"}}},
      {"a byte order mark counts on the first line only",
       "1\n\xEF\xBB\xBF"
       "2",
       {{1, "1"}},
       {{2,
         "\xEF\xBB\xBF"
         "2"}}},
  };
  // Each text is read through an istringstream. Both lists are compared whole as (line, text)
  // pairs, so order and numbering must match exactly.
  for (const Case& c : cases) {
    std::istringstream in(c.text);
    const AlbumList list = ReadAlbumList(in);
    std::vector<std::pair<int, std::string>> albums;
    for (const ListedAlbum& album : list.albums) albums.emplace_back(album.line, album.albumId);
    std::vector<std::pair<int, std::string>> errors;
    for (const AlbumListError& error : list.errors) errors.emplace_back(error.line, error.text);
    EXPECT_EQ(albums, c.albums) << c.name;
    EXPECT_EQ(errors, c.errors) << c.name;
  }
}

}  // namespace
}  // namespace orvane
