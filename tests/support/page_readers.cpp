/*
 * Keeps one table that puts page readers of differing signatures behind a single call shape, so
 * that a caller can loop over them with a page. Each entry takes a ReaderPage, picks the parsed
 * document or the raw text from it, adds whatever fixed argument the reader needs, and drops the
 * result: what counts is whether the call returns or throws. Entries wrapped in tolerant() also
 * absorb the two library errors that count as an answer to an odd page. The others let every
 * exception through to the caller.
 */
#include "support/page_readers.hpp"

#include "endpoints/detail_listings.hpp"
#include "halvane/core/codepick.hpp"
#include "halvane/core/parse.hpp"
#include "halvane/core/parsers.hpp"
#include "halvane/endpoints/announcements.hpp"
#include "halvane/endpoints/benchdossier.hpp"
#include "halvane/endpoints/benchglance.hpp"
#include "halvane/endpoints/bidladder.hpp"
#include "halvane/endpoints/company.hpp"
#include "halvane/endpoints/dividends.hpp"
#include "halvane/endpoints/firmbasics.hpp"
#include "halvane/endpoints/historical.hpp"
#include "halvane/endpoints/indices.hpp"
#include "halvane/endpoints/performers.hpp"
#include "halvane/endpoints/reports.hpp"
#include "halvane/endpoints/sectors.hpp"
#include "halvane/endpoints/snapshot.hpp"
#include "halvane/errors.hpp"
#include "halvane/frame/read_html.hpp"

namespace halvane::testing {

namespace {

namespace ep = halvane::endpoints;
using Page = ReaderPage;

// Runs f and swallows ValueError and TypeError alone. Anything else, such as std::bad_alloc or
// std::out_of_range, still reaches the caller, so a wrapped reader can fail a test. Widening the
// catch would hide such failures.
template <class F>
void tolerant(F&& f) {
    try {
        f();
    } catch (const halvane::ValueError&) {
    } catch (const halvane::TypeError&) {
    }
}

}  // namespace

// The table is a function-local static: built on the first call, with initialization that is safe
// across threads, and alive until the program ends, so callers may keep the reference and pointers
// to its entries.
const std::vector<PageReader>& page_readers() {
    // The entries that read p.text carry a trailing true for parses_text; the rest leave it false
    // and use p.doc. A new entry must set the flag to match the member it reads. The sector
    // constituents reader is listed twice, once with a code and once with a name, because its
    // second argument differs.
    static const std::vector<PageReader> all = {
        {"statistic items", [](const Page& p) { (void)halvane::core::parse::extract_stats_items(p.doc); }},
        {"company quote", [](const Page& p) { (void)ep::company::detail::_extract_comprehensive_quote_data(p.doc, "ABC"); }},
        {"snapshot", [](const Page& p) { (void)ep::snapshot::detail::_extract_snapshot_data(p.doc, "ABC"); }},
        {"fundamentals", [](const Page& p) { (void)ep::firmbasics::detail::_parse_fundamentals_html(p.doc, "ABC"); }},
        {"announcements", [](const Page& p) { (void)ep::announcements::detail::_parse_announcements_html(p.doc, "ABC"); }},
        {"reports", [](const Page& p) { (void)ep::reports::detail::_parse_reports_html(p.doc, "ABC"); }},
        {"dividend summary", [](const Page& p) { (void)ep::dividends::detail::_parse_dividend_summary(p.doc); }},
        {"dividend history", [](const Page& p) { (void)ep::dividends::detail::_parse_dividend_history(p.doc); }},
        {"monthly history", [](const Page& p) { (void)ep::historical::detail::_parse_html_table(p.doc); }},
        {"sector constituents", [](const Page& p) { (void)ep::sectors::detail::_parse_sector_constituents_html(p.doc, "0801"); }},
        {"sector constituents by content",
         [](const Page& p) { (void)ep::sectors::detail::_parse_sector_constituents_html(p.doc, "oil & gas"); }},
        {"sector summary", [](const Page& p) { (void)ep::sectors::detail::_parse_sector_summary_html(p.doc); }},
        {"performers", [](const Page& p) { (void)ep::performers::detail::_parse_performers_html(p.doc, "active"); }},
        {"index constituents", [](const Page& p) { (void)ep::indices::detail::_parse_benchroster_html(p.doc, "BRV100"); }},
        {"indices overview", [](const Page& p) { (void)ep::benchglance::detail::_parse_benchglance_html(p.doc); }},
        {"home page panels", [](const Page& p) { (void)ep::benchglance::detail::_parse_homepage_panels(p.doc); }},
        {"index panel",
         [](const Page& p) {
             // This reader takes a panel element, not a document, so the panel is looked up first.
             // On a page without a BRV100 panel the reader is not called at all.
             for (const auto& panel : p.doc.select(".tabs__panel.marketIndices__details"))
                 if (panel.get("data-name") == "BRV100") {
                     (void)ep::benchdossier::detail::_extract_index_data(panel, "BRV100");
                     // Only the first panel with that name is read, even if an odd page repeats
                     // it.
                     break;
                 }
         }},
        {"order-book symbols", [](const Page& p) { (void)ep::bidladder::detail::_parse_symbols_html(p.doc); }},
        {"listing table", [](const Page& p) { tolerant([&] { (void)ep::detail::read_listing_table(p.doc); }); }},
        {"symbols of a table", [](const Page& p) { (void)halvane::core::codepick::parse_symbols_from_table(p.doc); }},
        {"symbol of a cell", [](const Page& p) { (void)halvane::core::codepick::parse_symbol_from_td(p.doc); }},
        {"tables", [](const Page& p) { tolerant([&] { (void)halvane::frame::read_html(p.doc.root()); }); }},
        {"quote board", [](const Page& p) { tolerant([&] { (void)halvane::core::parsers::parse_quote_board_html(p.text); }); }, true},
        {"index constituents text", [](const Page& p) { tolerant([&] { (void)halvane::core::parsers::parse_benchroster_html(p.text); }); }, true},
        {"order book", [](const Page& p) { tolerant([&] { (void)halvane::core::parsers::parse_bidladder_html(p.text); }); }, true},
        {"sector summary text", [](const Page& p) { tolerant([&] { (void)halvane::core::parsers::parse_sector_summary_html(p.text); }); }, true},
        {"performers text", [](const Page& p) { tolerant([&] { (void)halvane::core::parsers::parse_performers_html(p.text); }); }, true},
    };
    return all;
}

}  // namespace halvane::testing
