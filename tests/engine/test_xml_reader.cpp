/*
 * Runs XmlReader over documents held in memory and compares what it reports with plain strings.
 * events() feeds the reader through a callback that hands out a limited number of bytes per call,
 * and flattens the events into one line. The same document cut into pieces of different sizes must
 * give the same line, wherever a tag, a reference or a character of several bytes is split.
 * Malformed documents take the same path, with the failure's message compared instead, and utf16()
 * turns plain text into input for the encoding checks.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "engine/xml_reader.hpp"
#include "tests/common/xlsx_fixture.hpp"

using namespace tavrell;

namespace {

// The document's events as one line: "<name a=v>", "</name>", texts joined between them. The
// document is pulled `piece` bytes at a time.
std::string events(const std::string& document, std::size_t piece) {
    // The callback holds this position by reference and moves it on, so each call continues where
    // the last one stopped.
    std::size_t at = 0;
    XmlReader xml(
        [&](char* buffer, std::size_t size) {
            // The smallest of the buffer's room, the piece and what is left: 10 bytes in pieces of
            // 7 arrive as 7, 3 and then 0, which marks the end of the input.
            std::size_t n = std::min({size, piece, document.size() - at});
            std::memcpy(buffer, document.data() + at, n);
            at += n;
            return n;
        },
        "test.xml");
    std::string line;
    for (auto e = xml.next(); e != XmlReader::Event::kDone; e = xml.next()) {
        // The id is written for every start tag, so an element without one shows as "<d id=>".
        // Other attributes do not appear in the line.
        if (e == XmlReader::Event::kStart)
            line.append("<").append(xml.name()).append(" id=").append(xml.attribute("id")) += '>';
        else if (e == XmlReader::Event::kEnd)
            line.append("</").append(xml.name()) += '>';
        else
            line += xml.text();
    }
    return line;
}

// The document in UTF-16 with its byte-order mark (or without one); a '~' in the text stands
// for a lone surrogate unit.
std::string utf16(std::string_view text, bool mark = true, bool big = false) {
    std::string out = mark ? (big ? "\xFE\xFF" : "\xFF\xFE") : "";
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Each byte becomes one unit, so the text has to be ASCII for the result to mean the same.
        // The cast keeps a byte above 0x7F from turning into a negative value first.
        unsigned unit = static_cast<unsigned char>(text[i]);
        if (text[i] == '~')
            unit = 0xD800;
        // 'A' is 0x41, so its high byte is 0 and its low byte 0x41: written 41 00 in little-endian
        // order and 00 41 in big-endian order.
        char high = static_cast<char>(unit >> 8), low = static_cast<char>(unit & 0xFF);
        out += big ? std::string{high, low} : std::string{low, high};
    }
    return out;
}

}  // namespace

TEST(XmlReader, GivesTheSameEventsHoweverTheBytesArrive) {
    const std::string long_text(150'000, 'x');
    const std::string document =
        "<?xml version=\"1.0\"?>\r\n<!-- a comment -- with dashes --->"
        "<!DOCTYPE d [<!ENTITY e \"a > b\"> <!ELEMENT d ANY>]>"
        "<x:d xmlns:x=\"urn:x\" x:id='1&amp;2'>a&lt;b&#65;&#x42;&e;&unknown c\r\nd"
        "<x:c id=\"&quot;\"/><![CDATA[" +
        long_text + "]]" + long_text + "]]></x:d>\n";
    // The prolog leaves no trace, though its comment holds dashes and its entity a '>' that must
    // not end the DOCTYPE. Prefixes are dropped, &#65; and &#x42; become A and B, and CR LF
    // becomes one line feed. The entity e is not expanded, and "&unknown" without a semicolon
    // stays as written. The "]]" inside the CDATA section is text, since no '>' follows it.
    const std::string expected =
        "<d id=1&2>a<bAB&e;&unknown c\nd<c id=\"></c>" + long_text + "]]" + long_text + "</d>";
    // 1 << 20 is more than the roughly 300,000 bytes of the document, so only the reader's own
    // buffer limits a read; a piece of 1 puts a break after every byte.
    EXPECT_EQ(events(document, 1 << 20), expected);
    EXPECT_EQ(events(document, 1), expected);
    EXPECT_EQ(events(document, 7), expected);
}

TEST(XmlReader, ReadsUtf8AndUtf16WithTheirByteOrderMarks) {
    // "<d>µ€𝄞</d>": characters of two, three and four bytes in UTF-8 (a surrogate pair in UTF-16).
    const std::string expected = "<d id=>\xC2\xB5\xE2\x82\xAC\xF0\x9D\x84\x9E</d>";
    const std::string utf8 = "\xEF\xBB\xBF<d>\xC2\xB5\xE2\x82\xAC\xF0\x9D\x84\x9E</d>";
    const char16_t units[] = u"<d>\u00B5\u20AC\U0001D11E</d>";
    std::string little = "\xFF\xFE", big = "\xFE\xFF";
    // The view built from the pointer ends before the terminating zero, which would otherwise be
    // encoded as a character.
    for (char16_t u : std::u16string_view(units)) {
        little += {static_cast<char>(u & 0xFF), static_cast<char>(u >> 8)};
        big += {static_cast<char>(u >> 8), static_cast<char>(u & 0xFF)};
    }
    // Pieces of 1 and 3 bytes split UTF-16 units and the surrogate pair, while 1 << 16 delivers
    // the whole document at once.
    for (std::size_t piece : {std::size_t{1}, std::size_t{3}, std::size_t{1} << 16}) {
        EXPECT_EQ(events(utf8, piece), expected) << piece;
        EXPECT_EQ(events(little, piece), expected) << piece;
        EXPECT_EQ(events(big, piece), expected) << piece;
    }
}

TEST(XmlReader, RefusesDocumentsThatAreNotWellFormed) {
    struct Case {
        std::string document;
        const char* reason;
    };
    std::string many_attributes = "<a";
    // a0 to a64 are 65 attributes, one over the limit of 64. The names differ, so the refusal of
    // repeated attributes does not come first.
    for (int i = 0; i < 65; ++i)
        many_attributes += " a" + std::to_string(i) + "=''";
    many_attributes += "/>";
    std::string deep;
    // None of the 300 elements is closed, so the depth limit of 256 has to be reported before the
    // end of the document is.
    for (int i = 0; i < 300; ++i)
        deep += "<a>";
    // Each reason is the part in brackets of the full message. Attributes count as repeated by
    // their name without the prefix, so r and x:r clash. The bytes ED A0 80 decode to 0xD000 +
    // 0x800 = U+D800, a surrogate, which is refused in UTF-8, as a reference and in UTF-16 alike.
    // U+110000 is the first value past the last code point, U+10FFFF.
    const Case cases[] = {
        {"", "it holds no element"},
        {"<a><b></a>", "the end tag 'a' does not match the open element"},
        {"<a><b>", "the element 'b' is not closed"},
        {"<a/>text", "text outside the root element"},
        {"<a/><b/>", "more than one root element"},
        {"<a id=1/>", "an attribute value without quotes"},
        {"<a id='<'/>", "'<' inside an attribute value"},
        {"<" + std::string(300, 'n') + "/>", "a name longer than 256 bytes"},
        {deep, "elements nested more than 256 deep"},
        {"<a><![CDATA[never ends", "the document ends inside a CDATA section"},
        {"<a><!-- never ends", "the document ends inside a comment"},
        {"<a r='1' r='2'/>", "the attribute 'r' given twice"},
        {"<a r='1' x:r='2'/>", "the attribute 'x:r' given twice"},
        {many_attributes, "an element with more than 64 attributes"},
        {"<a>A1&#0;zz</a>", "the character reference '&#0;' does not stand for a character XML allows"},
        {"<a b='&#1;'/>", "the character reference '&#1;' does not stand for a character XML allows"},
        {"<a>&#xD800;</a>",
         "the character reference '&#xD800;' does not stand for a character XML allows"},
        {"<a>&#x110000;</a>",
         "the character reference '&#x110000' does not stand for a character XML allows"},
        {"<a>A1\x01</a>", "the character U+0001, which text may not hold"},
        {std::string("<a>A1\0</a>", 8), "the character U+0000, which text may not hold"},
        {"<a>caf\xE9</a>", "bytes that are not UTF-8"},
        {"<a>\xED\xA0\x80</a>", "the character U+D800, which text may not hold"},
        {"<a>\xC3", "bytes that are not UTF-8"},
        {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a/>",
         "it declares the encoding 'ISO-8859-1'; only UTF-8 and UTF-16 are read"},
        {"<?xml version='1.0' encoding='UTF-16'?><a/>",
         "it declares the encoding 'UTF-16' but is not written in it"},
        {utf16("<a>~</a>"), "the character U+D800, which text may not hold"},
    };
    for (const auto& c : cases) {
        std::string message = test::failure_of([&] { events(c.document, 1 << 16); });
        // Only the first 40 bytes of a document are printed on failure, as some run to hundreds.
        EXPECT_EQ(message, std::string("The workbook is damaged: the part 'test.xml' is not "
                                       "well-formed XML (") +
                               c.reason + ").")
            << c.document.substr(0, 40);
    }
}

TEST(XmlReader, HonoursTheDeclaredEncodingAndKeepsNamespaceDeclarationsApart) {
    const std::string declared = "<?xml version=\"1.0\" encoding=\"%s\"?><d id='\xC2\xB5'/>";
    for (const char* name : {"UTF-8", "utf-8", "US-ASCII"}) {
        std::string document = declared;
        // The "%s" is a plain marker of two characters, replaced by hand. The id holds a two-byte
        // character, which must come through unchanged even under US-ASCII.
        document.replace(document.find("%s"), 2, name);
        EXPECT_EQ(events(document, 5), "<d id=\xC2\xB5></d>") << name;
    }
    // UTF-16 said by the declaration alone, without a byte-order mark, either way round.
    const std::string document = "<?xml version='1.0' encoding='UTF-16'?><d id='1'>x</d>";
    // Without a mark, the byte order shows only in where the zero bytes fall: '<' is 3C 00 here
    // and 00 3C in the next check.
    EXPECT_EQ(events(utf16(document, false), 3), "<d id=1>x</d>");
    EXPECT_EQ(events(utf16(document, false, true), 3), "<d id=1>x</d>");
    EXPECT_EQ(events(utf16(document, true, true), 3), "<d id=1>x</d>");
    // A namespace declared with the prefix "id" is no attribute "id".
    EXPECT_EQ(events("<d xmlns:id='urn:x' id='2'/>", 4), "<d id=2></d>");
    // Both orders are tried, so that neither the first nor the last match for "id" can win by its
    // place.
    EXPECT_EQ(events("<d id='2' xmlns:id='urn:x'/>", 4), "<d id=2></d>");
}
