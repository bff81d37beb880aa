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
    std::size_t at = 0;
    XmlReader xml(
        [&](char* buffer, std::size_t size) {
            std::size_t n = std::min({size, piece, document.size() - at});
            std::memcpy(buffer, document.data() + at, n);
            at += n;
            return n;
        },
        "test.xml");
    std::string line;
    for (auto e = xml.next(); e != XmlReader::Event::kDone; e = xml.next()) {
        if (e == XmlReader::Event::kStart)
            line.append("<").append(xml.name()).append(" id=").append(xml.attribute("id")) += '>';
        else if (e == XmlReader::Event::kEnd)
            line.append("</").append(xml.name()) += '>';
        else
            line += xml.text();
    }
    return line;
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
    const std::string expected =
        "<d id=1&2>a<bAB&e;&unknown c\nd<c id=\"></c>" + long_text + "]]" + long_text + "</d>";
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
    for (char16_t u : std::u16string_view(units)) {
        little += {static_cast<char>(u & 0xFF), static_cast<char>(u >> 8)};
        big += {static_cast<char>(u >> 8), static_cast<char>(u & 0xFF)};
    }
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
    std::string deep;
    for (int i = 0; i < 300; ++i)
        deep += "<a>";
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
    };
    for (const auto& c : cases) {
        std::string message = test::failure_of([&] { events(c.document, 1 << 16); });
        EXPECT_EQ(message, std::string("The workbook is damaged: the part 'test.xml' is not "
                                       "well-formed XML (") +
                               c.reason + ").")
            << c.document.substr(0, 40);
    }
}
