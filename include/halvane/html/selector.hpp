#pragma once
// The CSS selector subset the page readers use, compiled once and matched without XPath.
//
// Supported, and nothing else:
//   type (`div`, `*`), `.class` (one whole token of the class list), `#id`,
//   `[a]` (present, any value, even empty), `[a='v']` (equal), `[a^='v']` (begins with),
//   `[a*='v']` (contains) — values in single or double quotes, or a bare identifier;
//   compounds of these (`div.tabs__panel[data-name='Annual']`),
//   the descendant (blank) and child (`>`) combinators,
//   `:nth-child(n)` with a positive whole n (1-based among the element's element siblings),
//   comma groups (`td, th`).
// Anything else (other pseudo-classes, `~`, `+`, `|=`, `$=`, escapes, ...) makes compile() throw
// SelectorError naming the selector.
//
// Element and attribute names compare case-insensitively (the parser lower-cases them); classes,
// ids and attribute values compare exactly. An empty value never matches `^=` or `*=`.

#include "halvane/errors.hpp"
#include "halvane/version.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace halvane::html {

/// A selector outside the supported subset, or malformed.
class HALVANE_API SelectorError : public ValueError {
public:
    explicit SelectorError(const std::string& message) : ValueError(message) {}
};

class HALVANE_API Selector {
public:
    struct Attribute {
        enum class Op { exists, equals, prefix, contains };
        std::string name;  // lower case
        Op op = Op::exists;
        std::string value;
    };
    struct Compound {
        std::string tag;  // lower case; empty = any element
        std::vector<std::string> ids;
        std::vector<std::string> classes;
        std::vector<Attribute> attributes;
        std::vector<int> nth_child;  // 1-based positions required
    };
    /// Compounds left to right; combinators[i] joins parts[i] to parts[i+1]: ' ' or '>'.
    struct Complex {
        std::vector<Compound> parts;
        std::vector<char> combinators;
    };

    /// Parses the selector text; throws SelectorError for anything outside the subset.
    [[nodiscard]] static Selector compile(std::string_view text);

    [[nodiscard]] const std::string& text() const { return text_; }
    [[nodiscard]] const std::vector<Complex>& group() const { return group_; }

private:
    std::string text_;
    std::vector<Complex> group_;
};

}  // namespace halvane::html
