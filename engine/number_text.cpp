#include "engine/number_text.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>

#include <fmt/format.h>

namespace tavrell {

namespace {

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// The Unicode spaces beyond ASCII, in UTF-8: next line, no-break space, ogham space mark,
// the spaces U+2000 to U+200A, line and paragraph separators, narrow no-break space,
// medium mathematical space and ideographic space. Spreadsheets carry them in from pasted
// text, where they look like ordinary blanks.
constexpr std::string_view kUnicodeSpaces[] = {"\u0085", "\u00A0", "\u1680", "\u2000", "\u2001",
                                               "\u2002", "\u2003", "\u2004", "\u2005", "\u2006",
                                               "\u2007", "\u2008", "\u2009", "\u200A", "\u2028",
                                               "\u2029", "\u202F", "\u205F", "\u3000"};

// Bytes of the white space that t starts with (or ends with, at_end), 0 for none.
size_t blank_size(std::string_view t, bool at_end) {
    if (t.empty())
        return 0;
    if (is_blank(at_end ? t.back() : t.front()))
        return 1;
    for (std::string_view space : kUnicodeSpaces)
        if (at_end ? t.ends_with(space) : t.starts_with(space))
            return space.size();
    return 0;
}

std::string_view strip(std::string_view t) {
    while (size_t n = blank_size(t, false))
        t.remove_prefix(n);
    while (size_t n = blank_size(t, true))
        t.remove_suffix(n);
    return t;
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// Counts the digits at position i and moves i past them.
size_t skip_digits(std::string_view t, size_t& i) {
    size_t start = i;
    while (i < t.size() && is_digit(t[i]))
        ++i;
    return i - start;
}

}  // namespace

std::string shortest_text(double v) {
    if (std::isnan(v))
        return "nan";
    if (std::isinf(v))
        return v > 0 ? "inf" : "-inf";

    // Shortest round-trip digits in scientific form, e.g. "-1.5e+16".
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    std::string_view sci(buf, res.ptr - buf);
    std::string sign;
    if (sci.front() == '-') {
        sign = "-";
        sci.remove_prefix(1);
    }
    size_t e_pos = sci.find('e');
    std::string digits;
    for (char c : sci.substr(0, e_pos))
        if (c != '.')
            digits += c;
    int exponent = std::atoi(std::string(sci.substr(e_pos + 1)).c_str());

    if (exponent < -4 || exponent >= 16) {
        std::string_view rest = std::string_view(digits).substr(1);
        return fmt::format("{}{}{}{}e{}{:02d}", sign, digits[0], rest.empty() ? "" : ".", rest,
                           exponent < 0 ? '-' : '+', std::abs(exponent));
    }
    int point = exponent + 1;  // digits before the decimal point
    int n = static_cast<int>(digits.size());
    std::string text = sign;
    if (point <= 0) {
        text.append("0.").append(static_cast<size_t>(-point), '0').append(digits);
    } else if (point < n) {
        text.append(digits, 0, point).append(".").append(digits, point);
    } else {
        text.append(digits).append(static_cast<size_t>(point - n), '0').append(".0");
    }
    return text;
}

std::string number_text(const Number& n) {
    if (n.integer && std::isfinite(n.value))
        return fmt::format("{:.0f}", n.value);
    return shortest_text(n.value);
}

std::string fixed_text(double v, int decimals) {
    return fmt::format("{:.{}f}", v, decimals);
}

std::string result_text(const ResultValue& r) {
    return r.is_mark() ? std::string(kFailureMark) : fixed_text(r.amount().value, 1);
}

std::optional<double> read_number(std::string_view text) {
    std::string_view t = strip(text);
    size_t i = 0;
    if (i < t.size() && (t[i] == '+' || t[i] == '-'))
        ++i;
    size_t body = i;
    size_t whole = skip_digits(t, i);
    size_t fraction = 0;
    if (i < t.size() && t[i] == '.') {
        ++i;
        fraction = skip_digits(t, i);
    }
    if (whole + fraction == 0)
        return std::nullopt;
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        if (i < t.size() && (t[i] == '+' || t[i] == '-'))
            ++i;
        if (skip_digits(t, i) == 0)
            return std::nullopt;
    }
    if (i != t.size())
        return std::nullopt;

    double value = 0;
    auto res = std::from_chars(t.data() + body, t.data() + t.size(), value);
    if (res.ec == std::errc::result_out_of_range) {
        // Beyond the range of a double: overflow reads as infinity, underflow as zero.
        value = std::strtod(std::string(t.substr(body)).c_str(), nullptr);
    } else if (res.ec != std::errc()) {
        return std::nullopt;
    }
    return t.front() == '-' ? -value : value;
}

std::optional<long long> read_whole_number(std::string_view text) {
    std::string_view t = strip(text);
    size_t i = 0;
    if (i < t.size() && (t[i] == '+' || t[i] == '-'))
        ++i;
    size_t body = i;
    if (skip_digits(t, i) == 0 || i != t.size())
        return std::nullopt;
    long long value = 0;
    auto res = std::from_chars(t.data() + body, t.data() + t.size(), value);
    if (res.ec != std::errc())
        return std::nullopt;
    return t.front() == '-' ? -value : value;
}

bool is_digits(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), is_digit);
}

TimingText timing_text(std::string_view text) {
    if (!is_digits(text))
        return TimingText::NotDigits;
    const std::string_view digits = text.substr(std::min(text.find_first_not_of('0'), text.size()));
    if (digits.empty())
        return TimingText::Zero;
    // Compared as text, so that no number of digits overflows.
    const std::string largest = std::to_string(kLargestTiming);
    if (digits.size() > largest.size() || (digits.size() == largest.size() && digits > largest))
        return TimingText::TooLarge;
    return TimingText::Usable;
}

std::string trimmed(std::string_view text) {
    return std::string(strip(text));
}

}  // namespace tavrell
