// Text taken from a file, made fit to be shown in a message: a hostile file can hold a cell
// of many megabytes, or bytes that a terminal takes as commands.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tavrell {

// The most characters of a file's text that a message quotes.
inline constexpr std::size_t kQuotedCharacters = 80;

// At most kQuotedCharacters characters of the text, then "..." when it is longer. Control
// characters are shown escaped: \n, \r, \t, and \xHH for the others (NUL, ESC, DEL, the
// C1 controls), as is every byte that is not part of valid UTF-8. Other characters are kept.
std::string excerpt(std::string_view text);

}  // namespace tavrell
