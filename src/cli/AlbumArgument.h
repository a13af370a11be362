#pragma once
// The album an ALBUM argument names: its id, or its address http://HOST/album/ID as the results list
// holds it. orvane-dl reads every album id out of text here.
#include <optional>
#include <string>
#include <string_view>

namespace orvane::cli {

// The id of the album `text` names; nullopt when it names none.
std::optional<std::string> AlbumIdOf(std::string_view text);

// The same for an argument the user typed; nullopt, noted on standard error, when it names no album.
std::optional<std::string> AlbumIdOfArgument(const std::string& argument);

}  // namespace orvane::cli
