#include <gtest/gtest.h>

#include "engine/message_text.hpp"

using namespace tavrell;

TEST(MessageText, QuotesAtMost80CharactersWithControlsEscaped) {
    struct Case {
        std::string text;
        std::string shown;
    };
    const Case cases[] = {
        {"A1", "A1"},
        {"", ""},
        {std::string(80, 'x'), std::string(80, 'x')},
        {std::string(81, 'x'), std::string(80, 'x') + "..."},
        {std::string("a\0b", 3), "a\\x00b"},
        {"\x1b[2Jcleared", "\\x1B[2Jcleared"},
        {"one\ntwo\tthree\r", "one\\ntwo\\tthree\\r"},
        {"\x7f", "\\x7F"},
        {"\xc2\x9b"
         "31m",
         "\\xC2\\x9B31m"},                                         // the C1 control CSI
        {"\xff\xfe", "\\xFF\\xFE"},                                // not UTF-8
        {"\xe2\x82", "\\xE2\\x82"},                                // a character cut short
        {"\xc0\xaf", "\\xC0\\xAF"},                                // an overlong '/'
        {"Wachstumskurve \xc2\xb5M", "Wachstumskurve \xc2\xb5M"},  // µ is kept
    };
    for (const Case& c : cases)
        EXPECT_EQ(excerpt(c.text), c.shown) << c.text;
    // Characters are counted, not bytes: 80 of the two-byte µ, then the cut.
    std::string micro;
    for (int i = 0; i < 100; ++i)
        micro += "\xc2\xb5";
    EXPECT_EQ(excerpt(micro), micro.substr(0, 160) + "...");
    // An escaped character counts as one: 80 NULs give 320 bytes of escapes.
    EXPECT_EQ(excerpt(std::string(1'000'000, '\0')).size(), 80 * 4 + 3);
}
