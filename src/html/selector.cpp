/*
 * Turns CSS selector text into the structure a Selector holds, in one left-to-right pass of
 * recursive descent. The nesting follows the grammar: a comma-separated group holds complex
 * selectors, each a chain of compounds joined by combinators, and a compound gathers tag, ids,
 * classes, attributes and :nth-child numbers. The parsing methods share one cursor, pos_, and each
 * leaves it just past what it consumed. Input outside the supported subset ends in a
 * SelectorError, so no partial result reaches the caller.
 */
#include "halvane/html/selector.hpp"

#include "html/detail_ascii.hpp"

#include <fmt/format.h>

#include <cctype>

namespace halvane::html {

namespace {

// Bytes from 0x80 up count as identifier characters, so multi-byte UTF-8 names pass through whole.
// The cast matters because std::isalnum is undefined for negative char values.
bool is_ident_char(char c) {
    const auto u = static_cast<unsigned char>(c);
    return std::isalnum(u) || c == '-' || c == '_' || u >= 0x80;
}

class Parser {
public:
    explicit Parser(std::string_view text) : text_(text) {}

    std::vector<Selector::Complex> parse() {
        std::vector<Selector::Complex> group;
        skip_blanks();
        if (at_end()) fail("the selector is empty");
        while (true) {
            group.push_back(complex());
            skip_blanks();
            if (at_end()) break;
            if (peek() != ',') fail(fmt::format("unexpected '{}'", peek()));
            ++pos_;
            skip_blanks();
            // Rejects a trailing comma: "a," stops here rather than yielding a group of one.
            if (at_end()) fail("a selector is missing after ','");
        }
        return group;
    }

private:
    // The reported position is the cursor's zero-based byte offset, so callers place pos_ before
    // failing.
    [[noreturn]] void fail(const std::string& why) const {
        throw SelectorError(fmt::format("Unsupported CSS selector \"{}\": {} at position {}", text_, why, pos_));
    }
    bool at_end() const { return pos_ >= text_.size(); }
    // Returns '\0' at the end, which matches no selector syntax, so callers can compare without a
    // bounds check first.
    char peek() const { return at_end() ? '\0' : text_[pos_]; }
    void skip_blanks() {
        while (!at_end() && detail::is_ascii_blank(text_[pos_])) ++pos_;
    }

    std::string ident(const char* what) {
        const std::size_t start = pos_;
        while (!at_end() && is_ident_char(text_[pos_])) ++pos_;
        if (pos_ == start) {
            if (at_end()) fail(fmt::format("{} is missing", what));
            fail(fmt::format("{} expected, found '{}'", what, peek()));
        }
        return std::string(text_.substr(start, pos_ - start));
    }

    // Keeps parts one longer than combinators: combinators[i] joins parts[i] and parts[i + 1]. "ul
    // > li a" gives three parts with '>' and ' '.
    Selector::Complex complex() {
        Selector::Complex c;
        c.parts.push_back(compound());
        while (true) {
            // Remembering the position shows whether blanks were skipped, since a blank is itself
            // the descendant combinator. "a *" is a descendant pair, while "a*" fails.
            const std::size_t before = pos_;
            skip_blanks();
            // Blanks before a comma or the end are padding, so this test must precede the choice
            // of combinator.
            if (at_end() || peek() == ',') return c;
            char combinator = ' ';
            if (peek() == '>') {
                combinator = '>';
                ++pos_;
                skip_blanks();
            } else if (pos_ == before) {
                fail(fmt::format("unexpected '{}'", peek()));
            }
            if (peek() == '~' || peek() == '+') fail(fmt::format("the combinator '{}' is not supported", peek()));
            if (at_end() || peek() == ',' || peek() == '>') fail("a selector is missing after a combinator");
            c.combinators.push_back(combinator);
            c.parts.push_back(compound());
            // Checked after the push, so 64 compounds pass and the 65th throws.
            if (c.parts.size() > 64) fail("more than 64 compound selectors in a row");
        }
    }

    Selector::Compound compound() {
        Selector::Compound part;
        bool any = false;
        if (peek() == '*') {
            ++pos_;
            any = true;
        } else if (is_ident_char(peek())) {
            // Tags are lowercased here, whereas ids and classes keep their case. A type name can
            // only come first: in "[x]div" the loop below stops at 'd' and complex() rejects it.
            part.tag = detail::ascii_lower(ident("a type name"));
            any = true;
        }
        while (!at_end()) {
            const char c = peek();
            if (c == '#') {
                ++pos_;
                part.ids.push_back(ident("an id"));
            } else if (c == '.') {
                ++pos_;
                part.classes.push_back(ident("a class name"));
            } else if (c == '[') {
                part.attributes.push_back(attribute());
            } else if (c == ':') {
                part.nth_child.push_back(pseudo());
            } else {
                break;
            }
            any = true;
        }
        if (!any) {
            if (at_end()) fail("a selector is missing");
            fail(fmt::format("unexpected '{}'", peek()));
        }
        return part;
    }

    Selector::Attribute attribute() {
        ++pos_;  // '['
        skip_blanks();
        Selector::Attribute a;
        a.name = detail::ascii_lower(ident("an attribute name"));
        skip_blanks();
        if (peek() == ']') {
            ++pos_;
            return a;
        }
        if (peek() == '=') {
            a.op = Selector::Attribute::Op::equals;
            ++pos_;
        } else if ((peek() == '^' || peek() == '*') && pos_ + 1 < text_.size() && text_[pos_ + 1] == '=') {
            a.op = peek() == '^' ? Selector::Attribute::Op::prefix : Selector::Attribute::Op::contains;
            pos_ += 2;
        } else if (at_end()) {
            fail("']' is missing");
        } else {
            fail(fmt::format("the attribute operator at '{}' is not supported", peek()));
        }
        skip_blanks();
        if (peek() == '\'' || peek() == '"') {
            const char quote = peek();
            ++pos_;
            const std::size_t start = pos_;
            while (!at_end() && text_[pos_] != quote) {
                if (text_[pos_] == '\\') fail("escapes are not supported");
                ++pos_;
            }
            if (at_end()) fail("the closing quote is missing");
            a.value = std::string(text_.substr(start, pos_ - start));
            ++pos_;
        } else {
            // An unquoted value needs at least one identifier character; an empty value must be
            // written with quotes.
            a.value = ident("an attribute value");
        }
        skip_blanks();
        if (peek() != ']') {
            if (at_end()) fail("']' is missing");
            fail(fmt::format("unexpected '{}' in an attribute selector", peek()));
        }
        ++pos_;
        return a;
    }

    int pseudo() {
        ++pos_;  // ':'
        const std::size_t start = pos_;
        while (!at_end() && is_ident_char(text_[pos_])) ++pos_;
        const std::string name = detail::ascii_lower(text_.substr(start, pos_ - start));
        if (name != "nth-child") {
            // Moves back to the colon so the error points at the start of the pseudo-class.
            pos_ = start - 1;
            fail(fmt::format("the pseudo-class ':{}' is not supported", name));
        }
        if (peek() != '(') fail("'(' is missing after :nth-child");
        ++pos_;
        skip_blanks();
        const std::size_t digits = pos_;
        while (!at_end() && std::isdigit(static_cast<unsigned char>(text_[pos_]))) ++pos_;
        // Nine digits reach at most 999999999, which fits a 32-bit int, so std::stoi cannot
        // overflow. For "2n+1" the scan stops at 'n' and the ')' test rejects it.
        if (pos_ == digits || pos_ - digits > 9) fail(":nth-child takes a positive whole number only");
        const int n = std::stoi(std::string(text_.substr(digits, pos_ - digits)));
        skip_blanks();
        if (peek() != ')') fail(":nth-child takes a positive whole number only");
        ++pos_;
        // Catches zero, including forms such as "000", since child positions count from 1.
        if (n < 1) fail(":nth-child takes a positive whole number only");
        return n;
    }

    std::string_view text_;
    std::size_t pos_ = 0;
};

}  // namespace

Selector Selector::compile(std::string_view text) {
    Selector s;
    s.text_ = std::string(text);
    // The parser only views the caller's text during this statement; names and values are copied
    // into strings, so the result doesn't depend on that buffer.
    s.group_ = Parser(text).parse();
    return s;
}

}  // namespace halvane::html
