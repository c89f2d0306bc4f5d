// Page text through the readers of the sector-summary, performers and order-book pages (the order book
// and its symbol list), and the same bytes as a performers JSON body: each gives its documented table
// or one of the library's own errors.

#include "halvane/core/errors.hpp"
#include "halvane/core/parsers.hpp"
#include "halvane/endpoints/bidladder.hpp"
#include "halvane/html/document.hpp"
#include "support.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

using halvane::fuzz::require;
namespace frame = halvane::frame;
namespace parsers = halvane::core::parsers;

namespace {

/// Runs a reader; the library's documented errors are normal results.
template <class F>
void normal_errors(F&& read) {
    try {
        read();
    } catch (const halvane::ValueError&) {
    } catch (const halvane::TypeError&) {
    } catch (const halvane::KeyError&) {
    }
}

void check_performer_tables(const parsers::PerformerTables& tables) {
    require(tables.size() == std::size(parsers::PERFORMER_KEYS), "three performer lists");
    for (std::size_t k = 0; k < tables.size(); ++k) {
        require(tables[k].first == parsers::PERFORMER_KEYS[k], "the lists under their keys, in order");
        const frame::DataFrame& t = tables[k].second;
        if (t.num_columns() == 0) continue;
        for (const char* name : {"PRICE", "CHANGE", "VOLUME"}) require(t.contains(name), "the performer columns");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = halvane::fuzz::text_of(data, size);

    normal_errors([&] {
        const frame::DataFrame book = parsers::parse_bidladder_html(text);
        require(std::equal(book.columns().begin(), book.columns().end(), std::begin(parsers::BIDLADDER_COLUMNS),
                           std::end(parsers::BIDLADDER_COLUMNS)),
                "the five order-book columns in order");
        require(book.index().name() == std::string(parsers::BIDLADDER_INDEX), "the index is SYMBOL");
        const auto bid = book.column("BID_PRICE").float64_data();
        const auto ask = book.column("ASK_PRICE").float64_data();
        const auto spread = book.column("SPREAD").float64_data();
        for (std::size_t r = 0; r < book.num_rows(); ++r) {
            require(!book.index().level(0).text_data()[r].empty(), "every row has its symbol");
            const double want = ask[r] - bid[r];
            require(spread[r] == want || (spread[r] != spread[r] && want != want), "SPREAD is ASK_PRICE - BID_PRICE");
        }
    });
    normal_errors([&] {
        const auto symbols = halvane::endpoints::bidladder::detail::_parse_symbols_html(halvane::html::parse(text));
        if (!symbols) return;
        require(symbols->columns() == std::vector<std::string>{"Symbol", "Name", "Tag"}, "the three symbol-list columns");
        const auto& codes = symbols->column("Symbol").text_data();
        for (const auto& code : codes) require(!code.empty(), "every listed row has its code");
    });
    normal_errors([&] {
        const frame::DataFrame summary = parsers::parse_sector_summary_html(text);
        if (!summary.empty())
            for (std::size_t c = 0; c < summary.num_columns(); ++c)
                require(summary.column_at(c).dtype() == frame::Dtype::Text ||
                            summary.column_at(c).dtype() == frame::Dtype::Float64,
                        "summary cells are texts (or missing)");
    });
    normal_errors([&] { check_performer_tables(parsers::parse_performers_html(text)); });
    normal_errors([&] {
        halvane::Json body;
        try {
            body = halvane::Json::parse(text);
        } catch (const halvane::Json::exception&) {
            return;
        }
        check_performer_tables(parsers::parse_performers_json(body));
    });
    return 0;
}
