#pragma once
// A forward scan of page text in step with libxml2's HTML parser. From a point where the parser
// stands between tokens, it reads the text token by token by the parser's own rules — comments,
// doctype, processing instructions, end tags, start tags with their attributes (quotes respected)
// — so the start tag behind an element the parser reports is found where the parser stands, never
// by searching backwards through text that quoted values may fill with look-alike tags.

#include "detail/ascii.hpp"

#include <cstddef>
#include <optional>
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
using halvane::detail::iequals;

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
    std::vector<RawAttribute> attributes;  // empty when only counted
    std::size_t attribute_count = 0;
};

/// The first occurrence of a needle at or after a point, remembered: asked from points that never
/// go back, it searches each byte once, however often it is asked.
class NextOccurrence {
public:
    explicit NextOccurrence(std::string_view needle) : needle_(needle) {}
    std::size_t find(std::string_view text, std::size_t from) {
        if (from < from_ || (found_ != std::string_view::npos && from > found_)) {
            found_ = text.find(needle_, from);
            from_ = from;
        }
        return found_;
    }

private:
    std::string_view needle_;
    std::size_t from_ = std::string_view::npos;  // where the last search began; none yet
    std::size_t found_ = std::string_view::npos;
};

class TagScanner {
public:
    explicit TagScanner(std::string_view text) : in_(text) {}

    /// Whether start tags keep their attributes or only count them.
    void keep_attributes(bool keep) { keep_attributes_ = keep; }

    /// The parser stands between tokens at `offset`: after text or a reference, a comment, a
    /// processing instruction, the doctype, or the end tag of a script or style element (whose raw
    /// text is thus never scanned). Later scans start there.
    void resume_at(std::size_t offset);
    /// The parser read a start tag whose '>' or "/>" is at `offset`; later scans start after it.
    void resume_after_tag(std::size_t offset);
    /// Where the next scan starts.
    std::size_t position() const { return pos_; }

    /// What the last scan read: the start tag when it read one (a whole-page reading steps token by
    /// token through next_token()).
    const StartTag* last_start_tag() const { return have_tag_ ? &tag_ : nullptr; }
    /// Reads the token at position() and returns where it began; position() is then after it.
    std::size_t next_token() {
        const std::size_t at = pos_;
        have_tag_ = false;
        if (pos_ < in_.size()) step();
        return at;
    }

    /// The start tag that ends at `offset` — where the parser stands when it reports an element it
    /// read from the markup — or none when nothing is written there (a paragraph the parser made up
    /// around text). Scans from position(); offsets never decrease, so a parse scans each byte of
    /// its text at most once.
    const StartTag* tag_ending_at(std::size_t offset);

    /// Where a name beginning at `i` ends as the parser reads names (at most 100 characters); `i`
    /// itself when no name begins there.
    std::size_t name_end(std::size_t i) const;

private:
    void step();
    void end_tag(std::size_t lt);
    void start_tag(std::size_t lt);
    std::size_t doctype_end(std::size_t i) const;

    std::string_view in_;
    // The ends of comments: a comment ends at the first of the two, so the other may lie far
    // beyond it, or nowhere, and would be searched for again at every comment.
    NextOccurrence comment_close_{"-->"};
    NextOccurrence comment_bang_close_{"--!>"};
    std::size_t pos_ = 0;  // start of the next token
    bool have_tag_ = false;
    bool keep_attributes_ = true;
    StartTag tag_;         // the last start tag read since the scan resumed
};

/// A start tag with more attributes than `CrowdedTags::limit`: where its attributes begin (after
/// the name) and end (its '>' or "/>", or the end of the text), and the attributes as written.
struct CrowdedTag {
    std::size_t lt = 0;
    std::size_t attributes_begin = 0;
    std::size_t end = 0;
    std::string_view name;
    std::vector<RawAttribute> attributes;
};

/// Reads a whole page ahead of the parser, by its rules, for the start tags that hold more than
/// `limit` attributes: the parser compares each attribute's name with every one before it in the
/// tag, so such a tag costs it the square of its length, and the page takes them from it.
///
/// The raw text of script and style runs to the first "</" followed by the element's name in any
/// case. Where the name of that end tag only begins with the element's name (`</scriptx>`), the
/// elements open around decide whether it ends the raw text: the reading waits until the parser
/// has passed it and resolve() says how it went.
class CrowdedTags {
public:
    static constexpr std::size_t limit = 128;

    explicit CrowdedTags(std::string_view text) : in_(text), scan_(text) { scan_.keep_attributes(false); }

    /// The next crowded tag, or none at the end of the text or while waiting.
    std::optional<CrowdedTag> next();
    /// Whether the whole text is read.
    bool done() const { return !waiting_ && scan_.position() >= in_.size(); }
    /// Where the end tag the reading waits at ends; none when not waiting.
    std::optional<std::size_t> waiting_until() const { return waiting_ ? std::optional(wait_end_) : std::nullopt; }
    /// The parser has passed that end tag and stands in raw text (`raw`) or in markup.
    void resolve(bool raw);

private:
    void skip_raw_text();

    std::string_view in_;
    TagScanner scan_;
    std::string_view raw_name_;  // the raw-text element the reading is in; empty in markup
    bool waiting_ = false;
    std::size_t wait_end_ = 0;
};

}  // namespace halvane::html::detail
