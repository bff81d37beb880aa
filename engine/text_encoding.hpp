// Text as the program holds it: UTF-8 of characters that XML 1.0 allows, whichever file it came
// from. The readers decode UTF-16 and check their texts here, so that every output (the report's
// XML, the summary, the analysis file) receives the same, valid text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tavrell {

// Appends the UTF-8 encoding of a code point. A surrogate code point is encoded as it stands
// and so gives bytes that are not valid UTF-8, which text_fault() then finds.
void append_utf8(std::string& out, std::uint32_t code);

// Whether XML 1.0 allows this character in a document: tab, line feed, carriage return and
// everything from U+0020 up except the surrogates, U+FFFE and U+FFFF.
bool xml_character(std::uint32_t code);

// Why this text cannot be held ("bytes that are not UTF-8", "the character U+0001"), or
// nothing when it is valid UTF-8 of XML characters only.
std::optional<std::string> text_fault(std::string_view text);

// Checks a text that arrives in pieces; a character may be split between two of them.
class TextChecker {
  public:
    // The fault of the text so far, or nothing; the bytes of a character not yet complete
    // wait for the next piece.
    std::optional<std::string> add(std::string_view piece);
    // The fault of a text that ends here (a character left incomplete), or nothing.
    std::optional<std::string> finish() const;

  private:
    std::string pending_;  // the first bytes of a character split between pieces
};

// UTF-16 code units to UTF-8, one unit at a time; a surrogate without its partner is kept as
// it stands (see append_utf8), so that the text is refused where it is checked.
class Utf16Decoder {
  public:
    void put(char16_t unit, std::string& out);
    // Ends the text: a high surrogate still waiting for its partner is written alone.
    void finish(std::string& out);

  private:
    char16_t high_ = 0;  // a high surrogate waiting for its low partner; 0 when none
};

// UTF-16 code units as UTF-8.
std::string utf8_of_utf16(std::u16string_view units);

}  // namespace tavrell
