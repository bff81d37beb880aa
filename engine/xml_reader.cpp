/*
 * Turns a pulled stream of bytes into start, end and text events, and throws a Failure at the
 * first rule the document breaks. Bytes pass from the caller's Pull through DocumentBytes, which
 * makes UTF-8 of them, into buffer_, where peek() has them checked before a parsing method sees
 * them. next() chooses a method by the coming character, after two flags an earlier call may have
 * left: in_cdata_ and pending_end_. Start tags push onto open_, and end tags must match its top.
 * name_, attributes_ and text_ are reused, so a caller takes what it needs from them before the
 * next call.
 */
#include "engine/xml_reader.hpp"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>

#include "engine/byte_order.hpp"
#include "engine/message_text.hpp"
#include "engine/values.hpp"

namespace tavrell {

namespace {

constexpr std::size_t kBufferBytes = 1 << 16;
// A text piece stops growing once it reaches this size. The test comes before each character, so a
// reference decoded last can carry the piece a few bytes past it.
constexpr std::size_t kTextPieceBytes = 1 << 16;

// Takes an int so that the -1 peek() gives at the document's end can be passed straight in; it
// counts as no space, which is what stops skip_spaces() there.
bool is_space(int c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The document's end (a negative c) also ends a name, so the loop in read_name() stops there and
// leaves the caller's next get_or_fail() to refuse the document.
bool ends_name(int c) {
    return c < 0 || is_space(c) || c == '/' || c == '>' || c == '=' || c == '<';
}

// The result is a view into the argument: "x:row" gives "row" from the same bytes. Callers that
// keep it copy it into a string of their own.
std::string_view without_prefix(std::string_view name) {
    auto colon = name.rfind(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// The character a reference such as "#65", "#x41" or "amp" stands for; -1 when unknown.
long long referenced_character(std::string_view name) {
    if (name == "lt")
        return '<';
    if (name == "gt")
        return '>';
    if (name == "amp")
        return '&';
    if (name == "quot")
        return '"';
    if (name == "apos")
        return '\'';
    if (name.size() < 2 || name[0] != '#')
        return -1;
    bool hex = name[1] == 'x';
    std::string_view digits = name.substr(hex ? 2 : 1);
    if (digits.empty())
        return -1;
    // "#x41" goes 4, then 4 * 16 + 1 = 65, the letter A; "#65" goes 6, then 6 * 10 + 5 = 65.
    long long code = 0;
    for (char c : digits) {
        int d = c >= '0' && c <= '9'          ? c - '0'
                : hex && c >= 'a' && c <= 'f' ? c - 'a' + 10
                : hex && c >= 'A' && c <= 'F' ? c - 'A' + 10
                                              : -1;
        if (d < 0)
            return -1;
        code = code * (hex ? 16 : 10) + d;
        // Tested after each digit, so that code is at most 0x10FFFF before the next multiplication
        // and a long run of digits cannot overflow it.
        if (code > 0x10FFFF)
            return -1;
    }
    return code;
}

}  // namespace

namespace {

// The document's bytes as UTF-8, whatever its byte-order mark says: a UTF-8 mark is dropped,
// a document in UTF-16 (little or big endian, told by its mark or, without one, by the zero
// bytes of its first "<?") is transcoded as it arrives.
class DocumentBytes {
  public:
    explicit DocumentBytes(XmlReader::Pull pull) : pull_(std::move(pull)) {}

    // Means something only after the first read, as start() sets order_ then; before that it is
    // false.
    bool utf16() const { return order_ != Order::kUtf8; }

    // Has the shape of XmlReader::Pull: up to `size` bytes, and 0 at the end. A short count does
    // not mean the end.
    std::size_t operator()(char* out, std::size_t size) {
        if (!started_)
            start();
        if (order_ == Order::kUtf8) {
            // The bytes start() pulled to look at are handed out first. After them the source
            // fills the caller's buffer directly, with no copy through raw_.
            if (at_ == raw_.size())
                return pull_(out, size);
            std::size_t n = std::min(size, raw_.size() - at_);
            std::memcpy(out, raw_.data() + at_, n);
            at_ += n;
            return n;
        }
        while (decoded_.size() < size && unit_available())
            decoder_.put(unit(), decoded_);
        // Still too few bytes after the loop means that the source has run out, so the decoder is
        // told that no more units follow.
        if (decoded_.size() < size)
            decoder_.finish(decoded_);
        // One unit can add several UTF-8 bytes, so decoded_ may hold more than was asked for; the
        // rest stays for the next call.
        std::size_t n = std::min(size, decoded_.size());
        std::memcpy(out, decoded_.data(), n);
        decoded_.erase(0, n);
        return n;
    }

  private:
    enum class Order { kUtf8, kLittle, kBig };

    // Reads up to `count` unread raw bytes in all; false when the document has fewer.
    bool have(std::size_t count) {
        // Used bytes are dropped first, which makes at_ zero and lets raw_.size() be compared with
        // `count` directly.
        raw_.erase(0, at_);
        at_ = 0;
        char buffer[4096];
        while (raw_.size() < count) {
            std::size_t n = pull_(buffer, sizeof buffer);
            if (n == 0)
                return false;
            raw_.append(buffer, n);
        }
        return true;
    }

    void start() {
        started_ = true;
        // The result is not needed: a document of fewer than four bytes is simply matched against
        // the marks with what there is.
        have(4);
        std::string_view head(raw_);
        if (head.starts_with("\xEF\xBB\xBF")) {
            at_ = 3;
        } else if (head.starts_with("\xFF\xFE") || head.starts_with("\xFE\xFF")) {
            order_ = head[0] == '\xFF' ? Order::kLittle : Order::kBig;
            at_ = 2;
        } else if (head.starts_with(std::string_view("<\0?\0", 4))) {
            // Without a mark at_ stays 0, since these four bytes are the document's own "<?" and
            // must still be decoded. Their length is given above because a plain literal would end
            // at its first zero byte.
            order_ = Order::kLittle;
        } else if (head.starts_with(std::string_view("\0<\0?", 4))) {
            order_ = Order::kBig;
        }
    }

    // The test on raw_ comes first so that have(), which moves the remaining bytes to the front,
    // runs only when less than a whole unit is left.
    bool unit_available() { return at_ + 2 <= raw_.size() || have(2); }

    char16_t unit() {
        auto a = static_cast<unsigned char>(raw_[at_]),
             b = static_cast<unsigned char>(raw_[at_ + 1]);
        at_ += 2;
        return utf16_unit(a, b, order_ == Order::kBig);
    }

    XmlReader::Pull pull_;
    bool started_ = false;
    Order order_ = Order::kUtf8;
    std::string raw_;  // bytes pulled and not yet used, from at_ on
    std::size_t at_ = 0;
    Utf16Decoder decoder_;
    std::string decoded_;
};

}  // namespace

XmlReader::XmlReader(Pull pull, std::string part)
    : part_(std::move(part)), buffer_(kBufferBytes) {
    // std::function needs copyable callables, so both lambdas share one DocumentBytes by pointer.
    // It has to be the same object: utf16_ reports the byte order that reading through pull_ found
    // out.
    auto bytes = std::make_shared<DocumentBytes>(std::move(pull));
    pull_ = [bytes](char* buffer, std::size_t size) { return (*bytes)(buffer, size); };
    utf16_ = [bytes] { return bytes->utf16(); };
}

void XmlReader::refuse(const std::string& reason) const {
    throw Failure("The workbook is damaged: the part '" + excerpt(part_) +
                  "' is not well-formed XML (" + reason + ").");
}

// Looks at the next byte without taking it, refilling buffer_ when it is used up. The result is 0
// to 255, or -1 at the end; the cast to unsigned char keeps a byte such as 0xFF from looking like
// -1.
int XmlReader::peek() {
    if (at_ == end_) {
        // Once the end was met, neither the source nor the character check is called again,
        // however often peek() is.
        if (exhausted_)
            return -1;
        end_ = pull_(buffer_.data(), buffer_.size());
        at_ = 0;
        // The check sees each refill as a whole before a byte of it is parsed, so a bad character
        // may be refused ahead of a markup error that stands earlier in the same buffer.
        auto fault = end_ == 0 ? characters_.finish()
                               : characters_.add(std::string_view(buffer_.data(), end_));
        if (fault)
            refuse(*fault);
        if (end_ == 0) {
            exhausted_ = true;
            return -1;
        }
    }
    return static_cast<unsigned char>(buffer_[at_]);
}

int XmlReader::get() {
    int c = peek();
    if (c >= 0)
        ++at_;
    return c;
}

int XmlReader::get_or_fail(const char* what) {
    int c = get();
    if (c < 0)
        refuse(std::string("the document ends inside ") + what);
    return c;
}

// Takes the characters as it compares them; a mismatch ends the reading, so nothing has to be put
// back.
void XmlReader::expect(std::string_view word) {
    for (char w : word)
        if (get_or_fail("a tag") != static_cast<unsigned char>(w))
            refuse("unexpected characters in markup");
}

void XmlReader::skip_spaces() {
    while (is_space(peek()))
        get();
}

// The argument must be a name without prefix, as the keys are stored: "r:id" is found as "id". An
// attribute given as empty and one not given look the same to the caller.
std::string_view XmlReader::attribute(std::string_view name) const {
    for (const auto& [n, v] : attributes_)
        if (n == name)
            return v;
    return {};
}

XmlReader::Event XmlReader::next() {
    if (in_cdata_)
        return read_cdata_piece();
    // A self-closing tag was reported as kStart with its element still on open_, so depth()
    // counted it. The second half of the pair pops it here, and name_ still holds its name.
    if (pending_end_) {
        pending_end_ = false;
        open_.pop_back();
        return Event::kEnd;
    }
    for (;;) {
        // Inside this loop kDone from a reading method means that there was nothing to report, and
        // the loop goes on. The caller gets kDone only from the branch below, at the end of a
        // complete document.
        int c = peek();
        if (c < 0) {
            if (!open_.empty())
                refuse("the element '" + excerpt(open_.back()) + "' is not closed");
            if (!root_seen_)
                refuse("it holds no element");
            return Event::kDone;
        }
        Event e = Event::kDone;
        if (c != '<') {
            e = read_text();
        } else {
            get();
            e = read_markup();
        }
        if (e != Event::kDone)
            return e;
    }
}

// After a '<': a tag, a CDATA section, or something skipped (kDone then stands for nothing).
XmlReader::Event XmlReader::read_markup() {
    int c = peek();
    if (c == '/')
        return read_end_tag();
    if (c == '?') {
        read_processing_instruction();
        return Event::kDone;
    }
    if (c != '!')
        return read_start_tag();
    get();
    if (peek() == '-') {
        // Both dashes are taken here, before the search for the end begins, so they cannot also
        // serve as the first two characters of "-->".
        expect("--");
        skip_until("-->", "a comment");
        return Event::kDone;
    }
    if (peek() == '[')
        return read_cdata();
    skip_declaration();
    return Event::kDone;
}

XmlReader::Event XmlReader::read_text() {
    text_.clear();
    while (text_.size() < kTextPieceBytes) {
        int c = peek();
        if (c < 0 || c == '<')
            break;
        get();
        if (c == '&') {
            append_reference(text_);
        } else if (c == '\r') {
            // "\r\n" and a lone "\r" both become one "\n". A reference such as "&#13;" goes
            // through append_reference() instead and keeps its carriage return.
            if (peek() == '\n')
                get();
            text_ += '\n';
        } else {
            text_ += static_cast<char>(c);
        }
    }
    if (open_.empty()) {
        for (char t : text_)
            if (!is_space(static_cast<unsigned char>(t)))
                refuse("text outside the root element");
        return Event::kDone;  // whitespace around the root: nothing to report
    }
    return Event::kText;
}

void XmlReader::append_reference(std::string& out) {
    std::string name;
    // The bound keeps a stray '&' from swallowing the text after it. The character that stops the
    // loop is left unread, so a '<' or '&' is still seen as markup by the caller.
    while (name.size() < 12) {
        int c = peek();
        if (c < 0 || c == ';' || c == '<' || c == '&' || is_space(c))
            break;
        name += static_cast<char>(get());
    }
    // Without the ';' the code stays -1, so "&lt " is kept as written and "&#65 " is refused. For
    // an unknown "&foo;" the output gets "&foo" here, and the ';' follows as an ordinary
    // character.
    long long code = peek() == ';' ? referenced_character(name) : -1;
    if (name.starts_with('#') && (code < 0 || !xml_character(static_cast<std::uint32_t>(code))))
        refuse("the character reference '&" + excerpt(name) + (code < 0 ? "" : ";") +
               "' does not stand for a character XML allows");
    if (code < 0) {  // an entity this reader does not know: kept as written
        out += '&';
        out += name;
        return;
    }
    get();
    append_utf8(out, static_cast<std::uint32_t>(code));
}

std::string XmlReader::read_name() {
    std::string name;
    while (!ends_name(peek())) {
        // Tested before the byte is added: a name of kMostNameBytes is taken, one byte more is
        // refused.
        if (name.size() == kMostNameBytes)
            refuse("a name longer than " + std::to_string(kMostNameBytes) + " bytes");
        name += static_cast<char>(get());
    }
    if (name.empty())
        refuse("a tag without a name");
    return name;
}

// Reads from the opening quote through the matching one; the other kind of quote is plain text
// inside the value.
void XmlReader::read_attribute_value(std::string& value) {
    int quote = get_or_fail("a tag");
    if (quote != '"' && quote != '\'')
        refuse("an attribute value without quotes");
    for (int c = get_or_fail("an attribute value"); c != quote;
         c = get_or_fail("an attribute value")) {
        if (c == '<')
            refuse("'<' inside an attribute value");
        if (value.size() >= kMostAttributeBytes)
            refuse("an attribute value longer than " + std::to_string(kMostAttributeBytes) +
                   " bytes");
        if (c == '&')
            append_reference(value);
        else
            value += is_space(c) ? ' ' : static_cast<char>(c);
    }
}

XmlReader::Event XmlReader::read_start_tag() {
    // An empty stack after a root was seen means that the root has closed, so this tag would begin
    // a second one.
    if (root_seen_ && open_.empty())
        refuse("more than one root element");
    std::string full = read_name();
    // name_ takes a copy, since `full` is moved onto open_ below.
    name_ = without_prefix(full);
    attributes_.clear();
    for (;;) {
        skip_spaces();
        int c = get_or_fail("a tag");
        if (c == '>')
            break;
        if (c == '/') {
            if (get_or_fail("a tag") != '>')
                refuse("'/' inside a tag");
            // The element is still pushed below like any other; next() pops it when it reports the
            // kEnd.
            pending_end_ = true;
            break;
        }
        // Stepping back is possible because get() has just moved at_ forward in this same buffer;
        // a refill happens only inside peek(), and none came between.
        at_--;  // the attribute's first letter, still in the buffer
        std::string attribute = read_name();
        skip_spaces();
        if (get_or_fail("a tag") != '=')
            refuse("an attribute without a value");
        skip_spaces();
        std::string value;
        read_attribute_value(value);
        add_attribute(attribute, std::move(value));
    }
    if (open_.size() >= kMostDepth)
        refuse("elements nested more than " + std::to_string(kMostDepth) + " deep");
    open_.push_back(std::move(full));
    root_seen_ = true;
    return Event::kStart;
}

// An attribute may be given once, and names are compared without their prefixes, as
// attribute() looks them up so. Namespace declarations keep their whole names (an "xmlns:r"
// is no attribute "r").
void XmlReader::add_attribute(const std::string& name, std::string value) {
    if (attributes_.size() == kMostAttributes)
        refuse("an element with more than " + std::to_string(kMostAttributes) + " attributes");
    // "r:id" is stored as "id", while "xmlns:r" stays whole.
    std::string key(name.starts_with("xmlns") ? std::string_view(name) : without_prefix(name));
    for (const auto& attribute : attributes_)
        if (attribute.first == key)
            refuse("the attribute '" + excerpt(name) + "' given twice");
    attributes_.emplace_back(std::move(key), std::move(value));
}

XmlReader::Event XmlReader::read_end_tag() {
    get();  // the '/'
    std::string full = read_name();
    skip_spaces();
    if (get_or_fail("a tag") != '>')
        refuse("unexpected characters in the end tag of '" + excerpt(full) + "'");
    // Names are compared with their prefixes, so "x:row" is not closed by "row", although both
    // would be reported as "row".
    if (open_.empty() || open_.back() != full)
        refuse("the end tag '" + excerpt(full) + "' does not match the open element");
    open_.pop_back();
    name_ = without_prefix(full);
    return Event::kEnd;
}

XmlReader::Event XmlReader::read_cdata() {
    expect("[CDATA[");
    if (open_.empty())
        refuse("a CDATA section outside the root element");
    in_cdata_ = true;
    return read_cdata_piece();
}

// The section's text in pieces; the last two bytes of a full piece wait for the next one, as
// they may begin its end "]]>".
XmlReader::Event XmlReader::read_cdata_piece() {
    // The two bytes held back from the last piece begin this one, so an end split as "]]" and ">"
    // is still recognised. In that case the piece is empty, and a caller must accept a kText
    // without text.
    text_ = std::move(cdata_held_);
    cdata_held_.clear();
    for (;;) {
        text_ += static_cast<char>(get_or_fail("a CDATA section"));
        if (text_.size() >= 3 && text_.compare(text_.size() - 3, 3, "]]>") == 0) {
            text_.resize(text_.size() - 3);
            in_cdata_ = false;
            return Event::kText;
        }
        // At 65538 bytes, 65536 are handed out and two are held; in_cdata_ stays set, so next()
        // comes straight back here.
        if (text_.size() >= kTextPieceBytes + 2) {
            cdata_held_ = text_.substr(text_.size() - 2);
            text_.resize(text_.size() - 2);
            return Event::kText;
        }
    }
}

// Keeps a window of the last end.size() characters and compares it after each one, so "--->" also
// ends a comment: the window goes from "---" to "-->".
void XmlReader::skip_until(std::string_view end, const char* what) {
    std::string tail;
    while (tail != end) {
        tail += static_cast<char>(get_or_fail(what));
        if (tail.size() > end.size())
            tail.erase(0, 1);
    }
}

// A processing instruction, skipped; the XML declaration at the document's start says which
// encoding the document is in, and only UTF-8 and UTF-16 are read.
void XmlReader::read_processing_instruction() {
    const bool first = !root_seen_ && !declaration_seen_;
    declaration_seen_ = true;
    std::string head;
    std::string tail;
    while (tail != "?>") {
        char c = static_cast<char>(get_or_fail("a processing instruction"));
        tail += c;
        if (tail.size() > 2)
            tail.erase(0, 1);
        // The whole instruction is read, but only its start is kept, so a long one costs no
        // memory. The '?' was only peeked at by read_markup(), which is why head begins with it.
        if (head.size() < kMostDeclarationBytes)
            head += c;
    }
    // The space after "?xml" tells the declaration from an instruction such as "?xml-stylesheet",
    // whose fifth character is '-'.
    if (first && head.starts_with("?xml") && head.size() > 4 && is_space(head[4]))
        check_encoding(head);
}

void XmlReader::check_encoding(const std::string& declaration) {
    auto at = declaration.find("encoding");
    if (at == std::string::npos)
        return;
    // Steps over the eight letters of "encoding", then over the '=' and the spaces around it, to
    // the opening quote. A declaration that names no encoding is accepted.
    at += 8;
    while (at < declaration.size() && (is_space(declaration[at]) || declaration[at] == '='))
        ++at;
    if (at >= declaration.size() || (declaration[at] != '"' && declaration[at] != '\''))
        return;
    const auto end = declaration.find(declaration[at], at + 1);
    const std::string name =
        declaration.substr(at + 1, end == std::string::npos ? 0 : end - at - 1);
    std::string lower;
    for (char c : name)
        lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower.starts_with("utf-16") || lower == "ucs-2") {
        // The bytes read so far have already settled the byte order. A document that names UTF-16
        // but was read as UTF-8 contradicts itself and is refused.
        if (!utf16_())
            refuse("it declares the encoding '" + excerpt(name) + "' but is not written in it");
        return;
    }
    if (lower != "utf-8" && lower != "utf8" && lower != "us-ascii" && lower != "ascii")
        refuse("it declares the encoding '" + excerpt(name) + "'; only UTF-8 and UTF-16 are read");
}

// A DOCTYPE or another declaration, with its internal subset: skipped whole, never read.
void XmlReader::skip_declaration() {
    // A '>' ends the declaration only outside quotes and brackets: in "<!DOCTYPE a [<!ENTITY b
    // 'c>'>]>" the first is quoted, the second is inside the brackets, and the third ends it.
    int brackets = 0;
    int quote = 0;
    for (;;) {
        int c = get_or_fail("a declaration");
        if (quote != 0) {
            if (c == quote)
                quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '[') {
            ++brackets;
        } else if (c == ']') {
            --brackets;
        } else if (c == '>' && brackets <= 0) {
            return;
        }
    }
}

}  // namespace tavrell
