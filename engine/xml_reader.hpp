// Reads an XML document as a stream of events, pulling its bytes in pieces as it goes: what
// it holds at any time is the open elements' names, the current tag and at most one piece of
// text, never the document.
// So a part of any size costs memory by what its reader keeps, not by its length.
//
// Element and attribute names are given without their namespace prefix. Texts come with the
// five predefined entities and character references decoded (any other entity reference is
// left as written: no DOCTYPE is ever read, so nothing is expanded), CDATA sections as text
// and line ends as "\n". A document in UTF-16, told by its byte-order mark, is read as UTF-8;
// a declared encoding other than UTF-8 or UTF-16 is refused. Only characters that XML allows
// are taken, as bytes or as references. A document that is not well-formed (an attribute given
// twice or more than 64 of them included) is refused with a Failure naming the part.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/text_encoding.hpp"

namespace tavrell {

class XmlReader {
  public:
    // Fills the buffer with the document's next bytes and returns how many; 0 at its end.
    using Pull = std::function<std::size_t(char* buffer, std::size_t size)>;

    enum class Event { kStart, kEnd, kText, kDone };

    XmlReader(Pull pull, std::string part);

    // The next event. A self-closing element gives kStart then kEnd. A text may come in
    // several kText pieces; whitespace between elements comes as text too.
    Event next();

    // The element just started or ended.
    std::string_view name() const { return name_; }
    // An attribute of the element just started; empty when it has none of that name.
    std::string_view attribute(std::string_view name) const;
    // The piece of text of a kText event.
    const std::string& text() const { return text_; }
    // Elements open around the current position; the root's start is at depth 1.
    std::size_t depth() const { return open_.size(); }

    // Elements open at once, and the longest name and attribute value: documents beyond them
    // are refused.
    static constexpr std::size_t kMostDepth = 256;
    static constexpr std::size_t kMostNameBytes = 256;
    static constexpr std::size_t kMostAttributeBytes = 1 << 20;
    // Attributes of one element: no workbook part needs more.
    static constexpr std::size_t kMostAttributes = 64;

  private:
    int peek();
    int get();
    int get_or_fail(const char* what);
    void expect(std::string_view word);
    [[noreturn]] void refuse(const std::string& reason) const;

    Event read_markup();
    Event read_text();
    Event read_start_tag();
    Event read_end_tag();
    Event read_cdata();
    Event read_cdata_piece();
    void skip_until(std::string_view end, const char* what);
    void read_processing_instruction();
    void check_encoding(const std::string& declaration);
    void add_attribute(const std::string& name, std::string value);
    void skip_declaration();
    std::string read_name();
    void read_attribute_value(std::string& value);
    void append_reference(std::string& out);
    void skip_spaces();

    static constexpr std::size_t kMostDeclarationBytes = 256;

    Pull pull_;
    std::function<bool()> utf16_;  // whether the document is read from UTF-16
    TextChecker characters_;       // of the document, as UTF-8
    bool declaration_seen_ = false;
    std::string part_;
    std::vector<char> buffer_;
    std::size_t at_ = 0;
    std::size_t end_ = 0;
    bool exhausted_ = false;

    std::vector<std::string> open_;  // names as written, prefix included
    bool pending_end_ = false;       // the element just started closed itself
    bool in_cdata_ = false;          // a CDATA section is being read piece by piece
    std::string cdata_held_;
    bool root_seen_ = false;
    std::string name_;
    std::vector<std::pair<std::string, std::string>> attributes_;  // names without prefix
    std::string text_;
};

}  // namespace tavrell
