#include "halvane/endpoints/dividends.hpp"

#include "halvane/core/fetch.hpp"
#include "halvane/core/utils.hpp"
#include "halvane/endpoints/constants.hpp"
#include "halvane/format/wirekit.hpp"
#include "halvane/frame/convert.hpp"
#include "halvane/html/selector.hpp"
#include "halvane/util/log.hpp"
#include "halvane/util/url.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <functional>

namespace halvane::endpoints::dividends {

using frame::Value;

namespace {

const util::Logger& logger() {
    static const util::Logger bound = util::unguarded_logger();
    return bound;
}

struct DividendSelectors {
    html::Selector cards = html::Selector::compile(".grid div");
    html::Selector rows = html::Selector::compile("tbody tr");
};

const DividendSelectors& css() {
    static const DividendSelectors selectors;
    return selectors;
}

struct Card {
    html::Node node;
    std::string text;
};

// A wrapper of cards: it holds a card of the label (a div starting with the label and holding more)
// whose text its own text begins with, so its own text would run on into the other cards' texts.
// A card whose value repeats the label holds such a div too, but its text does not begin with it.
bool wraps_a_card_of(const Card& card, std::string_view label) {
    for (const auto& div : card.node.find_all("div")) {
        const std::string text = div.stripped_text();
        if (text.size() > label.size() && text.starts_with(label) && card.text.starts_with(text)) return true;
    }
    return false;
}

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
    std::vector<Card> cards;
    for (const auto& node : soup.select(css().cards)) {
        std::string text = node.stripped_text();
        if (!text.empty()) cards.push_back({node, std::move(text)});
    }
    Value::Map summary;
    for (const auto label : labels) {
        for (const auto& card : cards) {
            if (!card.text.starts_with(label) || wraps_a_card_of(card, label)) continue;
            summary.emplace_back(label, Value(html::strip(frame::replace_all(card.text, label, ""))));
            break;
        }
    }
    if (summary.empty()) return std::nullopt;
    return frame::DataFrame::from_row(summary);
}

std::optional<frame::DataFrame> _parse_dividend_history(const html::Document& soup) {
    std::optional<html::Node> table;
    for (const auto& candidate : soup.find_all("table")) {
        const auto ths = candidate.find_all("th");
        if (std::any_of(ths.begin(), ths.end(), [](const html::Node& th) { return th.stripped_text() == headers[0]; })) {
            table = candidate;
            break;
        }
    }
    if (!table) return std::nullopt;
    std::vector<std::vector<Value>> rows;
    for (const auto& tr : table->select(css().rows)) {
        std::vector<Value> cells;
        for (const auto& td : tr.find_all("td")) cells.emplace_back(td.stripped_text());
        if (!cells.empty()) rows.push_back(std::move(cells));
    }
    if (rows.empty()) return std::nullopt;
    const std::size_t width = std::min(rows.front().size(), std::size(headers));
    // Cells past the columns are cut: one extra cell must not cost the history.
    for (auto& row : rows)
        if (row.size() > width) row.resize(width);
    return frame::DataFrame::from_rows(rows, std::vector<std::string>(std::begin(headers), std::begin(headers) + width));
}

}  // namespace detail

std::optional<Output> get_dividend_info(std::string_view symbol, std::string_view format) {
    return dividend_page(symbol, format, {"summary", "No dividend summary parsed for ", detail::_parse_dividend_summary});
}

std::optional<Output> get_dividend_history(std::string_view symbol, std::string_view format) {
    return dividend_page(symbol, format, {"history", "No dividend history found for ", detail::_parse_dividend_history});
}

}  // namespace halvane::endpoints::dividends
