#pragma once
// A forward scan of page text in step with libxml2's HTML parser. From a point where the parser
// stands between tokens, it reads the text token by token by the parser's own rules — comments,
// doctype, processing instructions, end tags, start tags with their attributes (quotes respected)
// — so the start tag behind an element the parser reports is found where the parser stands, never
// by searching backwards through text that quoted values may fill with look-alike tags.

#include <cstddef>
#include <string_view>
#include <vector>

namespace halvane::html::detail {

/// The blanks of libxml2's tokeniser (space, tab, LF, CR; not form feed).
inline bool is_parser_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

/// Offset of the first non-blank at or after `i`.
inline std::size_t skip_parser_blanks(std::string_view text, std::size_t i) {
    while (i < text.size() && is_parser_blank(text[i])) ++i;
    return i;
}

/// ASCII letters compare case-insensitively.
bool iequals(std::string_view a, std::string_view b);

/// One attribute as written: its name (the parser lower-cases it) and its raw value text, between
/// the quotes or unquoted, references not decoded.
struct RawAttribute {
    std::string_view name;
    std::string_view value;
    bool has_value = false;
};

/// A start tag as written.
struct StartTag {
    std::size_t end = 0;    // offset of the '>' or "/>" that closes it, or the end of the text
    std::string_view name;  // as written, at most as long as the parser reads names (100)
    std::vector<RawAttribute> attributes;
};

class TagScanner {
public:
    explicit TagScanner(std::string_view text) : in_(text) {}

    /// The parser stands between tokens at `offset`: after text or a reference, a comment, a
    /// processing instruction, the doctype, or the end tag of a script or style element (whose raw
    /// text is thus never scanned). Later scans start there.
    void resume_at(std::size_t offset);
    /// The parser read a start tag whose '>' or "/>" is at `offset`; later scans start after it.
    void resume_after_tag(std::size_t offset);
    /// Where the next scan starts.
    std::size_t position() const { return pos_; }

    /// The start tag that ends at `offset` — where the parser stands when it reports an element it
    /// read from the markup — or none when nothing is written there (a paragraph the parser made up
    /// around text). Scans from position(); offsets never decrease, so a parse scans each byte of
    /// its text at most once.
    const StartTag* tag_ending_at(std::size_t offset);

private:
    void step();
    std::size_t name_end(std::size_t i) const;
    void end_tag(std::size_t lt);
    void start_tag(std::size_t lt);
    std::size_t doctype_end(std::size_t i) const;

    std::string_view in_;
    std::size_t pos_ = 0;  // start of the next token
    bool have_tag_ = false;
    StartTag tag_;         // the last start tag read since the scan resumed
};

}  // namespace halvane::html::detail
