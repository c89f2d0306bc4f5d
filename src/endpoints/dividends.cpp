#include "halvane/endpoints/dividends.hpp"

#include "endpoints/detail_dividends.hpp"
#include "halvane/core/fetch.hpp"
#include "halvane/core/utils.hpp"
#include "halvane/endpoints/constants.hpp"
#include "halvane/format/wirekit.hpp"
#include "halvane/frame/convert.hpp"
#include "halvane/html/selector.hpp"
#include "halvane/util/log.hpp"
#include "halvane/util/textforms.hpp"
#include "halvane/util/url.hpp"
#include "html/detail_parts.hpp"
#include "html/detail_walk.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <unordered_map>
#include <functional>
#include <cstdint>
#include <optional>
#include <random>
#include <string_view>
#include <vector>

namespace halvane::endpoints::dividends {

using frame::Value;

namespace {

const util::Logger& logger() {
    static const util::Logger bound = util::unguarded_logger();
    return bound;
}

struct DividendSelectors {
    html::Selector cards = html::Selector::compile(".grid div");
};

const DividendSelectors& css() {
    static const DividendSelectors selectors;
    return selectors;
}

__extension__ using U128 = unsigned __int128;

constexpr std::uint64_t kPrime = (std::uint64_t{1} << 61) - 1;

// The base of the run hashes: drawn once per process, unless a test has set one.
std::atomic<std::uint64_t>& base_for_testing() {
    static std::atomic<std::uint64_t> base{0};
    return base;
}

std::uint64_t hash_base() {
    if (const std::uint64_t set = base_for_testing().load(std::memory_order_relaxed); set != 0) return set % kPrime;
    static const std::uint64_t drawn = std::mt19937_64{std::random_device{}()}() % (kPrime - 512) + 256;
    return drawn;
}

// Hashes of the runs of one text, so that two runs compare in constant time: the polynomial hash of
// every prefix modulo the prime 2^61 - 1, the base drawn once per process. Equal runs always hash
// alike; two different runs of a page of n bytes alike with odds of at most n / 2^61, so runs that
// hash alike are compared (Comparisons) before they count as equal.
class RunHashes {
public:
    explicit RunHashes(std::string_view text) : prefix_(text.size() + 1, 0), power_(text.size() + 1, 1) {
        const std::uint64_t b = hash_base();
        for (std::size_t i = 0; i < text.size(); ++i) {
            prefix_[i + 1] = add(mul(prefix_[i], b), static_cast<unsigned char>(text[i]) + 1U);
            power_[i + 1] = mul(power_[i], b);
        }
    }
    /// Whether the runs of `length` bytes at `a` and at `b` hash alike.
    bool same(std::size_t a, std::size_t b, std::size_t length) const { return of(a, length) == of(b, length); }

private:
    static std::uint64_t add(std::uint64_t a, std::uint64_t b) {
        const std::uint64_t r = a + b;
        return r >= kPrime ? r - kPrime : r;
    }
    static std::uint64_t mul(std::uint64_t a, std::uint64_t b) {
        const U128 p = static_cast<U128>(a) * b;
        return add(static_cast<std::uint64_t>(p & kPrime), static_cast<std::uint64_t>(p >> 61));
    }
    std::uint64_t of(std::size_t begin, std::size_t length) const {
        return add(prefix_[begin + length], kPrime - mul(prefix_[begin], power_[length]));
    }
    std::vector<std::uint64_t> prefix_, power_;
};

// Byte comparisons of runs of one text that lie a given distance apart. What has been found equal is
// kept per distance, so no byte pair is compared twice: cards nested so that each begins with the
// next one's text (a wrapper at every level) compare the text once, not once per level.
class Comparisons {
public:
    explicit Comparisons(std::string_view text) : text_(text) {}

    /// Whether the runs of `length` bytes at `a` and at `b` (a < b) are equal.
    bool equal(std::size_t a, std::size_t b, std::size_t length) {
        auto& known = equal_[b - a];  // start -> end of runs at `a`'s side known equal to theirs at + distance
        const std::size_t d = b - a, end = a + length;
        std::size_t at = a;
        auto next = known.upper_bound(at);
        if (next != known.begin() && std::prev(next)->second > at) at = std::prev(next)->second;
        while (at < end) {
            const std::size_t stop = next != known.end() ? std::min(end, next->first) : end;
            for (; at < stop; ++at)
                if (text_[at] != text_[at + d]) {
                    remember(known, a, at);
                    return false;
                }
            if (at < end && next != known.end()) at = std::max(at, (next++)->second);
        }
        remember(known, a, end);
        return true;
    }

private:
    // Records [begin, end) as equal, merged with the runs it meets.
    static void remember(std::map<std::size_t, std::size_t>& known, std::size_t begin, std::size_t end) {
        if (end <= begin) return;
        auto it = known.upper_bound(begin);
        if (it != known.begin() && std::prev(it)->second >= begin) --it;
        while (it != known.end() && it->first <= end) {
            begin = std::min(begin, it->first);
            end = std::max(end, it->second);
            it = known.erase(it);
        }
        known.emplace(begin, end);
    }

    std::string_view text_;
    std::unordered_map<std::size_t, std::map<std::size_t, std::size_t>> equal_;
};

// The stripped text of the cards, made once, and each card's share of it: a div's stripped text is
// the run of stripped pieces that lie inside it, so one walk over each outermost card gives the
// texts of every card inside it too. Cards are the ".grid div" elements with a text, in document
// order, so the cards inside a card are those after it that start before its text ends.
class Cards {
public:
    explicit Cards(const html::Document& soup) {
        struct Div {
            const xmlNode* node;
            std::size_t begin, length;
        };
        std::vector<Div> divs;  // the divs of the walked cards, each card first, in document order
        std::vector<std::size_t> open;  // positions in `divs` of the divs around the walk
        const auto enter = [&](const xmlNode* n) {
            open.push_back(divs.size());
            divs.push_back({n, text_.size(), 0});
        };
        const auto leave = [&] {
            Div& done = divs[open.back()];
            open.pop_back();
            done.length = text_.size() - done.begin;
        };
        // Both lists are in document order: a card inside a walked one is found further along
        // `divs`; any other starts a walk of its own.
        std::size_t k = 0;
        for (const auto& node : soup.select(css().cards)) {
            while (k < divs.size() && divs[k].node != node.raw()) ++k;
            if (k == divs.size()) {
                enter(node.raw());
                html::detail::for_each_piece(
                    node.raw(), [&](std::string_view piece) { text_.append(util::strip(piece)); },
                    [&](xmlNode* n) {
                        if (html::detail::is_element_named(n, "div")) enter(n);
                    },
                    [&](xmlNode* n) {
                        if (html::detail::is_element_named(n, "div")) leave();
                    });
                leave();
            }
            if (divs[k].length > 0) cards_.push_back({divs[k].begin, divs[k].length});
        }
    }
    Cards(const Cards&) = delete;
    Cards& operator=(const Cards&) = delete;

    std::size_t size() const { return cards_.size(); }
    std::string_view text(std::size_t i) const { return std::string_view(text_).substr(cards_[i].begin, cards_[i].length); }

    /// Whether card i is a wrapper of cards of the label: it holds a card of the label (a div
    /// starting with the label and holding more) whose text its own text begins with, so its own text
    /// would run on into the other cards' texts. A card whose value repeats its label holds such a div
    /// too, but its text does not begin with that div's.
    bool wraps_a_card_of(std::size_t i, std::string_view label) const {
        const Run& card = cards_[i];
        const auto inside = [&](std::size_t j) { return j > i && j < cards_.size() && cards_[j].begin < card.begin + card.length; };
        // The card that made the last wrapper one is tried first: the cards around a card often wrap
        // that same card, and each would otherwise scan every card between.
        if (inside(witness_) && cards_[witness_].length > label.size() && begins_with(card, cards_[witness_])) return true;
        for (std::size_t j = i + 1; inside(j); ++j) {
            const Run& inner = cards_[j];
            // The card's text begins with the label, so a div it begins with that is longer than the
            // label starts with it too. One that starts where the card does is where the card's
            // text begins; one further on is compared.
            if (inner.length <= label.size()) continue;
            if (inner.begin == card.begin) return true;
            if (begins_with(card, inner)) {
                witness_ = j;
                return true;
            }
        }
        return false;
    }

private:
    struct Run {
        std::size_t begin, length;
    };
    std::string text_;
    std::vector<Run> cards_;
    // Whether the text of `card` begins with that of `inner`, a card inside it that starts further on.
    bool begins_with(const Run& card, const Run& inner) const {
        if (!hashes_) {
            hashes_.emplace(text_);
            comparisons_.emplace(text_);
        }
        return hashes_->same(card.begin, inner.begin, inner.length) &&
               comparisons_->equal(card.begin, inner.begin, inner.length);
    }

    mutable std::optional<RunHashes> hashes_;  // both made at the first comparison
    mutable std::optional<Comparisons> comparisons_;
    mutable std::size_t witness_ = static_cast<std::size_t>(-1);  // the card that made the last wrapper one
};

using Reader = std::function<std::optional<frame::DataFrame>(const html::Document&)>;

struct Kind {
    std::string_view subject;  // "summary" or "history"
    std::string_view nothing;  // the warning's text before the symbol
    Reader read;
};

std::optional<Output> dividend_page(std::string_view symbol, std::string_view format, const Kind& kind) {
    const auto& log = logger();
    try {
        const std::string normalized_symbol = core::utils::validate_symbol(symbol);
        log.info(fmt::format("Fetching dividend {} for {}", kind.subject, normalized_symbol));
        const std::string url = constants::quote_site_base_url() + "/quote/orlith/" +
                                util::quote_path_segment(normalized_symbol) + "/dividend/";
        const auto soup = core::fetch::get_html(url);
        if (!soup) {
            log.error("Failed to fetch dividend page for " + normalized_symbol);
            return std::nullopt;
        }
        const auto table = kind.read(*soup);
        if (!table) {
            log.warning(std::string(kind.nothing) + normalized_symbol);
            return std::nullopt;
        }
        frame::DataFrame beautified = core::utils::beautify_dataframe(*table, normalized_symbol);
        // The position index is a row number, not a symbol: the records leave it out.
        if (format == "json") return Output(format::wirekit::records_with_index_or_throw(beautified.reset_index(true)));
        return Output(std::move(beautified));
    } catch (const std::exception& e) {
        log.error(fmt::format("Error fetching dividend {} for {}: {}", kind.subject, symbol, e.what()));
        return std::nullopt;
    }
}

}  // namespace

namespace detail {

std::optional<frame::DataFrame> _parse_dividend_summary(const html::Document& soup) {
    const Cards cards(soup);
    Value::Map summary;
    for (const auto label : labels) {
        for (std::size_t i = 0; i < cards.size(); ++i) {
            const std::string_view text = cards.text(i);
            if (!text.starts_with(label) || cards.wraps_a_card_of(i, label)) continue;
            summary.emplace_back(label, Value(util::strip(frame::replace_all(text, label, ""))));
            break;
        }
    }
    if (summary.empty()) return std::nullopt;
    return frame::DataFrame::from_row(summary);
}

std::optional<frame::DataFrame> _parse_dividend_history(const html::Document& soup) {
    // Tables and cells are each read from their own content (html/detail_parts.hpp): the header cells
    // of a nested table are that table's. The rows are every row inside a tbody below the table, a
    // nested table's rows on their own, so a row holding a nested table takes neither its cells nor
    // its text.
    namespace parts = html::detail;
    xmlNode* table = nullptr;
    std::vector<xmlNode*> header_cells;
    for (const auto& candidate : soup.find_all("table")) {
        parts::all_own(candidate.raw(), parts::is_table, [](const xmlNode* n) { return parts::is_element_named(n, "th"); },
                       header_cells);
        if (std::any_of(header_cells.begin(), header_cells.end(),
                        [](xmlNode* th) { return parts::cell_stripped_text(th) == headers[0]; })) {
            table = candidate.raw();
            break;
        }
    }
    if (table == nullptr) return std::nullopt;
    std::vector<std::vector<Value>> rows;
    std::vector<xmlNode*> trs, tds;
    parts::table_rows(table, trs, parts::Rows::every, /*in_body=*/true);
    for (xmlNode* tr : trs) {
        parts::row_data_cells(tr, tds);
        std::vector<Value> cells;
        for (xmlNode* td : tds) cells.emplace_back(parts::cell_stripped_text(td));
        if (!cells.empty()) rows.push_back(std::move(cells));
    }
    if (rows.empty()) return std::nullopt;
    const std::size_t width = std::min(rows.front().size(), std::size(headers));
    // Cells past the columns are cut: one extra cell must not cost the history.
    for (auto& row : rows)
        if (row.size() > width) row.resize(width);
    return frame::DataFrame::from_rows(rows, std::vector<std::string>(std::begin(headers), std::begin(headers) + width));
}

void set_card_hash_base_for_testing(std::optional<std::uint64_t> base) {
    base_for_testing().store(base.value_or(0), std::memory_order_relaxed);
}

}  // namespace detail

std::optional<Output> get_dividend_info(std::string_view symbol, std::string_view format) {
    return dividend_page(symbol, format, {"summary", "No dividend summary parsed for ", detail::_parse_dividend_summary});
}

std::optional<Output> get_dividend_history(std::string_view symbol, std::string_view format) {
    return dividend_page(symbol, format, {"history", "No dividend history found for ", detail::_parse_dividend_history});
}

}  // namespace halvane::endpoints::dividends
