/*
 * Converts code points and UTF-16 units to UTF-8, and decides whether UTF-8 text holds nothing but
 * characters XML 1.0 allows. Encoding never refuses: a lone surrogate goes out as three bytes, and
 * the checking half finds it later. check_from() does the walking both for text_fault(), which
 * sees a whole text, and for TextChecker, which carries an unfinished character from one add() to
 * the next. Both stateful classes need finish() after the last input, or a trailing half character
 * goes unnoticed.
 */
#include "engine/text_encoding.hpp"

#include <cstdio>

namespace tavrell {

// The lead byte's high bits tell the sequence length, and each later byte carries six bits.
// U+20AC, for example, takes the three-byte branch and gives E2 82 AC.
void append_utf8(std::string& out, std::uint32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

bool xml_character(std::uint32_t code) {
    if (code < 0x20)
        return code == 0x09 || code == 0x0A || code == 0x0D;
    // Surrogates need their own test because the range test below would let them through.
    if (code >= 0xD800 && code < 0xE000)
        return false;
    return code != 0xFFFE && code != 0xFFFF && code <= 0x10FFFF;
}

namespace {

constexpr long kIncomplete = -2;
constexpr long kInvalid = -1;

// The code point of the UTF-8 sequence at text[at], and its length in `length`; kInvalid for
// bytes that are not UTF-8 (overlong forms, surrogates, beyond U+10FFFF), kIncomplete when the
// text ends inside a sequence that is valid so far.
long decode_utf8(std::string_view text, std::size_t at, std::size_t& length) {
    const auto lead = static_cast<unsigned char>(text[at]);
    if (lead < 0x80) {
        length = 1;
        return lead;
    }
    std::uint32_t code = 0, least = 0;
    // C0 and C1 could begin nothing but overlong forms, and F5 upward would pass U+10FFFF, so they
    // fall to the last branch together with continuation bytes standing where a lead byte should.
    if (lead >= 0xC2 && lead < 0xE0) {
        length = 2, code = lead & 0x1F, least = 0x80;
    } else if (lead >= 0xE0 && lead < 0xF0) {
        length = 3, code = lead & 0x0F, least = 0x800;
    } else if (lead >= 0xF0 && lead < 0xF5) {
        length = 4, code = lead & 0x07, least = 0x10000;
    } else {
        return kInvalid;
    }
    for (std::size_t i = 1; i < length; ++i) {
        if (at + i == text.size())
            return kIncomplete;
        const auto next = static_cast<unsigned char>(text[at + i]);
        if ((next & 0xC0) != 0x80)
            return kInvalid;
        code = code << 6 | (next & 0x3F);
        // Overlong forms, surrogates and values past U+10FFFF are told by the first two bytes.
        if (i == 1 && length == 3 && ((code < 0x20) || (code >= 0x360 && code < 0x380)))
            return kInvalid;
        // With two bytes read, F0 80 gives 0 and F4 90 gives 0x110, both out of range. Refusing
        // here matters for split text: such a start would otherwise count as incomplete and wait
        // for more bytes.
        if (i == 1 && length == 4 && (code < 0x10 || code >= 0x110))
            return kInvalid;
    }
    if (code < least || (code >= 0xD800 && code < 0xE000) || code > 0x10FFFF)
        return kInvalid;
    return static_cast<long>(code);
}

std::string character_fault(std::uint32_t code) {
    char name[16];
    std::snprintf(name, sizeof name, "U+%04X", static_cast<unsigned>(code));
    return std::string("the character ") + name + ", which text may not hold";
}

// The surrogate encoded as if it were a character at text[at] (as a lone UTF-16 unit
// decodes), or nothing.
std::optional<std::uint32_t> surrogate_at(std::string_view text, std::size_t at) {
    if (text.size() - at < 3 || static_cast<unsigned char>(text[at]) != 0xED)
        return std::nullopt;
    const auto second = static_cast<unsigned char>(text[at + 1]),
               third = static_cast<unsigned char>(text[at + 2]);
    if (second < 0xA0 || second > 0xBF || (third & 0xC0) != 0x80)
        return std::nullopt;
    // ED A0 80 gives 0xD000 | 0x20 << 6 | 0, which is 0xD800.
    return 0xD000 | (std::uint32_t{second} & 0x3F) << 6 | (third & 0x3F);
}

// Checks text from `at` on; returns where a character left incomplete begins (text.size()
// when none is), or sets `fault`.
std::size_t check_from(std::string_view text, std::size_t at, std::optional<std::string>& fault) {
    while (at < text.size()) {
        std::size_t length = 1;
        long code = decode_utf8(text, at, length);
        if (code == kIncomplete)
            return at;
        if (code == kInvalid) {
            fault = surrogate_at(text, at) ? character_fault(*surrogate_at(text, at))
                                           : "bytes that are not UTF-8";
            return at;
        }
        if (!xml_character(static_cast<std::uint32_t>(code))) {
            fault = character_fault(static_cast<std::uint32_t>(code));
            return at;
        }
        at += length;
    }
    return at;
}

}  // namespace

std::optional<std::string> text_fault(std::string_view text) {
    std::optional<std::string> fault;
    // Stopping short without a fault means the text ends inside a character, which is an error
    // here since nothing can follow.
    if (check_from(text, 0, fault) != text.size() && !fault)
        fault = "bytes that are not UTF-8";
    return fault;
}

std::optional<std::string> TextChecker::add(std::string_view piece) {
    std::optional<std::string> fault;
    std::size_t at = 0;
    if (!pending_.empty()) {  // complete the split character with the piece's first bytes
        std::size_t taken = 0;
        // Bytes are added one at a time so that pending_ never takes in the start of the next
        // character. Three are enough, as a sequence has at most four bytes and one is already
        // held.
        while (taken < piece.size() && taken < 3) {
            pending_ += piece[taken++];
            std::size_t end = check_from(pending_, 0, fault);
            if (fault)
                return fault;
            if (end == pending_.size()) {
                at = taken;
                pending_.clear();
                break;
            }
        }
        if (!pending_.empty())
            return std::nullopt;  // still incomplete: the piece was that short
    }
    std::size_t end = check_from(piece, at, fault);
    // check_from() stops at the unfinished character, so this keeps at most three bytes, and none
    // when the piece ends on a boundary.
    if (!fault)
        pending_.assign(piece.substr(end));
    return fault;
}

std::optional<std::string> TextChecker::finish() const {
    if (pending_.empty())
        return std::nullopt;
    return std::string("bytes that are not UTF-8");
}

void Utf16Decoder::put(char16_t unit, std::string& out) {
    const bool low = unit >= 0xDC00 && unit < 0xE000;
    if (high_ != 0) {
        if (low) {
            // D83D followed by DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            append_utf8(out, 0x10000 + ((std::uint32_t{high_} - 0xD800) << 10) + (unit - 0xDC00));
            high_ = 0;
            return;
        }
        // The waiting unit got no partner, so it is written first to keep the order. The current
        // unit is then handled afresh and may itself be a high surrogate.
        append_utf8(out, high_);
        high_ = 0;
    }
    if (unit >= 0xD800 && unit < 0xDC00)
        high_ = unit;
    else
        append_utf8(out, unit);
}

void Utf16Decoder::finish(std::string& out) {
    if (high_ != 0)
        append_utf8(out, high_);
    high_ = 0;
}

std::string utf8_of_utf16(std::u16string_view units) {
    std::string out;
    out.reserve(units.size());
    Utf16Decoder decoder;
    for (char16_t unit : units)
        decoder.put(unit, out);
    decoder.finish(out);
    return out;
}

}  // namespace tavrell
