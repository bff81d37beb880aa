/*
 * Walks the text one UTF-8 sequence at a time and copies or escapes each, stopping at the
 * character limit, so the work stays small however long the text is.
 */
#include "engine/message_text.hpp"

#include <fmt/format.h>

namespace tavrell {

namespace {

// The length of the valid UTF-8 sequence starting at text[at], or 0 when it is not one.
std::size_t sequence_length(std::string_view text, std::size_t at) {
    // A plain char may be signed, and bytes from 0x80 up would then compare as negative.
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned char lead = byte(at);
    // 0x80 to 0xBF only continue a sequence, 0xC0 and 0xC1 could only start overlong forms, and
    // from 0xF5 on the code point would be too large.
    std::size_t length = lead < 0x80                   ? 1
                         : lead >= 0xC2 && lead < 0xE0 ? 2
                         : lead >= 0xE0 && lead < 0xF0 ? 3
                         : lead >= 0xF0 && lead < 0xF5 ? 4
                                                       : 0;
    if (length == 0 || at + length > text.size())
        return 0;
    for (std::size_t i = 1; i < length; ++i)
        if ((byte(at + i) & 0xC0) != 0x80)
            return 0;
    // Overlong forms, surrogates and code points beyond U+10FFFF are not valid either.
    unsigned char second = byte(at + 1 < text.size() ? at + 1 : at);
    // The second byte settles these cases: ED A0 80 would be the surrogate U+D800, so it gives 0,
    // while ED 9F BF is U+D7FF and gives 3.
    if ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second >= 0xA0) ||
        (lead == 0xF0 && second < 0x90) || (lead == 0xF4 && second >= 0x90))
        return 0;
    return length;
}

// Expects one valid, non-empty sequence, so a lead of 0xC2 has its second byte.
bool is_control(std::string_view character) {
    auto first = static_cast<unsigned char>(character[0]);
    if (character.size() == 1)
        return first < 0x20 || first == 0x7F;
    // U+0080 ... U+009F, the C1 controls.
    return first == 0xC2 && static_cast<unsigned char>(character[1]) < 0xA0;
}

std::string escaped(std::string_view character) {
    if (character == "\n")
        return "\\n";
    if (character == "\r")
        return "\\r";
    if (character == "\t")
        return "\\t";
    std::string text;
    // A character of several bytes is escaped byte by byte: U+0085 becomes \xC2\x85.
    for (char c : character)
        text += fmt::format("\\x{:02X}", static_cast<unsigned char>(c));
    return text;
}

}  // namespace

std::string excerpt(std::string_view text) {
    std::string shown;
    std::size_t at = 0;
    // The count is of characters read, not written: 80 NUL bytes give 320 characters of output.
    for (std::size_t count = 0; at < text.size() && count < kQuotedCharacters; ++count) {
        std::size_t length = sequence_length(text, at);
        if (length == 0) {
            shown += escaped(text.substr(at, 1));
            // Only one byte is skipped, so a valid character right after a stray byte is still
            // recognised: FF 41 gives \xFF followed by A.
            ++at;
            continue;
        }
        std::string_view character = text.substr(at, length);
        shown += is_control(character) ? escaped(character) : std::string(character);
        at += length;
    }
    if (at < text.size())
        shown += "...";
    return shown;
}

}  // namespace tavrell
