// Page text through the readers of the sector-summary, performers and order-book pages, and the same
// bytes as a performers JSON body: each gives its documented table or one of the library's own errors.
// The order book's record of codes pairs with its rows, also once every row is repeated.

#include "core/detail_parsers.hpp"
#include "halvane/core/codepick.hpp"
#include "halvane/core/errors.hpp"
#include "halvane/core/parsers.hpp"
#include "support.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <iterator>
#include <numeric>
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

/// One entry per row: the code and tags as read, the row's label their board label, the row's digest;
/// as read every row finds its own entry, and with every row repeated both copies keep its code unless
/// another row alike in label and every cell was read as another security.
void check_record(const frame::DataFrame& book) {
    namespace pd = parsers::detail;
    const halvane::Json& codes = book.attrs().at(std::string(parsers::QUOTE_BOARD_CODES));
    const std::size_t n = book.num_rows();
    require(codes.is_array() && codes.size() == n, "one recorded entry per row");
    const auto labels = book.index().level(0).text_data();
    const auto digests = pd::row_digests(book);
    for (std::size_t r = 0; r < n; ++r) {
        halvane::core::codepick::SymbolCell cell{codes[r].at("symbol").get<std::string>(), {}};
        for (const auto& tag : codes[r].at("tags")) cell.tags.push_back(tag.get<std::string>());
        require(pd::board_label(cell) == labels[r], "the label is the board label of the recorded code");
        require(codes[r].at("digest").get<std::uint64_t>() == digests[r], "the entry holds its row's digest");
    }
    const auto own = pd::recorded_codes(book);
    require(own.has_value(), "the reader's record is read");
    for (std::size_t r = 0; r < n; ++r) require((*own)[r].entry == &codes[r], "as read, each row has its own entry");

    std::vector<std::size_t> twice(2 * n);
    std::iota(twice.begin(), twice.begin() + static_cast<std::ptrdiff_t>(n), std::size_t{0});
    std::iota(twice.begin() + static_cast<std::ptrdiff_t>(n), twice.end(), std::size_t{0});
    const frame::DataFrame doubled = book.iloc(twice);
    const auto found = pd::recorded_codes(doubled);
    require(found.has_value(), "the record of repeated rows is read");
    for (std::size_t r = 0; r < n; ++r) {
        const auto& a = (*found)[r];
        const auto& b = (*found)[r + n];
        require((a.entry == nullptr) == (b.entry == nullptr), "both copies of a row read alike");
        if (a.entry) {
            require(a.symbol == codes[r].at("symbol").get_ref<const std::string&>() && b.symbol == a.symbol,
                    "a repeated row keeps its code");
            continue;
        }
        bool twin = false;
        for (std::size_t j = 0; j < n && !twin; ++j)
            twin = j != r && labels[j] == labels[r] && digests[j] == digests[r] &&
                   (codes[j].at("symbol") != codes[r].at("symbol") || codes[j].at("tags") != codes[r].at("tags"));
        require(twin, "a repeated row loses its code only beside a twin of another security");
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
        check_record(book);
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
