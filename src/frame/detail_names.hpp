#pragma once
// The names a lookup could have used, for the message of its KeyError, worded as the analysis
// functions word theirs: "'Close'. Available columns: ['CLOSE', 'VOLUME', 'OPEN']". The list stops
// after kListedNames names and a name is cut after kListedChars characters, so a table of many or
// long labels (a page's captions) still gives a message of a few lines.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace halvane::frame {
class Index;
}

namespace halvane::frame::detail {

inline constexpr std::size_t kListedNames = 40;
inline constexpr std::size_t kListedChars = 60;
inline constexpr std::size_t kUncounted = static_cast<std::size_t>(-1);

/// A text name quoted as messages quote texts ('CLOSE'); past kListedChars characters its start and
/// "...".
[[nodiscard]] std::string listed_name(std::string_view name);

/// ". Available <what>: [a, b]" of names already in their printed form (listed_name, Value::repr),
/// `total` of them in all (kUncounted: more than are printed, not counted). Past what is shown (at
/// most kListedNames) the list ends with ", ...]", then " (<total> in all)" when counted.
[[nodiscard]] std::string available(std::string_view what, const std::vector<std::string>& printed,
                                    std::size_t total);

/// available() of text names: every one of them counted, the first kListedNames printed.
[[nodiscard]] std::string available_names(std::string_view what, const std::vector<std::string>& names);

/// ". Available labels: [...]" of a row index: its distinct labels (of the first level alone with
/// `first_level`) in order of first appearance, as they print inside a list. The search stops after
/// kScannedRows rows, so a miss in a long index costs little; a list cut short ends with ", ...]".
inline constexpr std::size_t kScannedRows = 10'000;
[[nodiscard]] std::string available_labels(const Index& index, bool first_level);

}  // namespace halvane::frame::detail
