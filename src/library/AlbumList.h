#pragma once
// A list of albums in a text file, one per line, for downloading many albums in one go.
#include <istream>
#include <string>
#include <vector>

namespace orvane {

struct ListedAlbum {
  int line = 0;  // from 1
  std::string albumId;
};

struct AlbumListError {
  int line = 0;
  std::string text;  // the line as written, blanks around it removed
};

struct AlbumList {
  std::vector<ListedAlbum> albums;     // in file order
  std::vector<AlbumListError> errors;  // lines that name no album, in file order
};

// Each line holds an album id or an album address (see AlbumIdFromArgument), blanks around it
// allowed. Blank lines and lines whose first non-blank character is "#" are skipped; a byte order
// mark before the first line and a carriage return before each line feed are ignored.
AlbumList ReadAlbumList(std::istream& in);

}  // namespace orvane
