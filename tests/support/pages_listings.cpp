/*
 * Builds the compliant and non-compliant company listings, with switches that vary the markup for
 * tests of a listing reader. Rows come from the sample market or from the test, and the page looks
 * up each cell by its column's caption. Captions therefore decide both which columns appear and
 * what they hold. The reply wrapper adds the optional compression, and the installer serves the
 * two sample listings.
 */
#include "support/pages_listings.hpp"

#include "support/pages.hpp"

#include "halvane/frame/convert.hpp"

#include <algorithm>
#include <cmath>

namespace halvane::testing::pages {

namespace {

std::string escaped(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    // Each source character is handled once, so the ampersand of an entity just written is not
    // escaped again.
    for (const char c : text) {
        if (c == '&')
            out += "&amp;";
        else if (c == '<')
            out += "&lt;";
        else if (c == '>')
            out += "&gt;";
        else
            out += c;
    }
    return out;
}

const std::string& field(const ListingRow& row, const std::string& caption) {
    // Static because a reference to it is returned; a caption not handled below gets an empty
    // cell.
    static const std::string none;
    if (caption == "Symbol") return row.symbol;
    if (caption == "Name") return row.name;
    if (caption == "Sector") return row.sector;
    if (caption == "Non-Compliance of Orlith Regulations") return row.non_compliance;
    if (caption == "ClearingType") return row.clearing_type;
    if (caption == "Shares") return row.shares;
    if (caption == "Free Float") return row.free_float;
    if (caption == "Listed In") return row.listed_in;
    return none;
}

std::string caption_markup(const std::string& caption, const ListingPage& page) {
    // Escaping comes before the split, otherwise the inserted line breaks would be escaped too and
    // show up as text.
    std::string text = escaped(caption);
    if (caption == page.split_caption) {
        std::string split;
        for (const char c : text) split += c == ' ' ? std::string("<br>") : std::string(1, c);
        text = split;
    }
    const char* cell = page.th_head ? "th" : "td";
    return std::string("<") + cell + ">" + text + "</" + cell + ">";
}

// The board's memberships ("BRV100,HLM30,BRVALLCAP") as a listing writes them: run together.
std::string run_together(const std::string& listed_in) {
    std::string out = listed_in;
    std::erase(out, ',');
    return out;
}

}  // namespace

std::string grouped_count(std::int64_t n) {
    const bool negative = n < 0;
    // Negating as an unsigned number also works for the smallest 64-bit value, whose positive
    // counterpart does not fit the signed type.
    std::string digits = std::to_string(negative ? -static_cast<std::uint64_t>(n) : static_cast<std::uint64_t>(n));
    std::string out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A comma goes in wherever the digits left are a multiple of three: 1234567 has six left
        // at index 1 and three at index 4, giving 1,234,567.
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return negative ? "-" + out : out;
}

std::string listing_page(const std::vector<ListingRow>& rows, const ListingPage& page) {
    std::vector<std::string> captions = page.non_compliant ? kNonCompliantCaptions : kCompliantCaptions;
    // Removed before head and rows are written, so the column disappears from both.
    std::erase(captions, page.missing_caption);
    const std::size_t extras = page.extra_caption.empty() ? 0 : page.extra_twice ? 2 : 1;

    // This navigation table precedes the listing, so a reader cannot simply take the page's first
    // table.
    std::string body =
        "<table class=\"nav\"><tr><td><a href=\"" + kCompliantListingPath + "\">Compliant</a></td><td><a href=\"" +
        kNonCompliantListingPath + "\">Non-Compliant</a></td></tr></table>\n";
    body += std::string("<table class=\"") + (page.tbl ? "tbl listings" : "tbl-listing listings") + "\">\n<thead><tr>";
    for (const auto& caption : captions) body += caption_markup(caption, page);
    for (std::size_t k = 0; k < extras; ++k) body += caption_markup(page.extra_caption, page);
    body += "</tr></thead>\n";
    if (page.tbody) body += "<tbody>\n";
    if (!page.empty_body) {
        for (std::size_t r = 0; r < rows.size(); ++r) {
            std::vector<std::string> cells;
            for (const auto& caption : captions) {
                std::string cell = escaped(field(rows[r], caption));
                // Only the first row gets the inner table, whose own row and cells must not be
                // counted as the listing's.
                if (caption == "Name" && page.nested_table && r == 0)
                    cell += "<table><tr><td>Group</td><td>Holding</td></tr></table>";
                cells.push_back(std::move(cell));
            }
            for (std::size_t k = 0; k < extras; ++k) cells.push_back("note " + std::to_string(r + 1));
            // Drops the last cell, which is an extra note if the page has extra columns and
            // otherwise the last regular field.
            if (r < page.short_rows) cells.pop_back();
            body += "<tr>";
            for (const auto& cell : cells) body += "<td>" + cell + "</td>";
            body += "</tr>\n";
        }
    }
    if (page.tbody) body += "</tbody>\n";
    body += "</table>";
    return document(page.non_compliant ? "Non-compliant companies" : "Compliant companies", body);
}

Reply listing_reply(const std::vector<ListingRow>& rows, const ListingPage& page, bool gzip) {
    Reply reply = Reply::html(listing_page(rows, page));
    if (gzip) reply.encoding = Encoding::gzip;
    return reply;
}

std::vector<ListingRow> listing_rows(const SampleMarket& market, bool non_compliant) {
    static const char* const kClauses[] = {"5.11.1.(a,b,c)", "5.11.2(a)", "5.11.1.(d),5.11.2(b)", "5.19.3"};
    // Share counts in every market-cap class.
    static const std::int64_t kBases[] = {1'200'000'000, 250'000'000, 40'000'000, 6'000'000};
    std::vector<ListingRow> rows;
    const auto& companies = market.companies();
    for (std::size_t i = 0; i < companies.size(); ++i) {
        // Positions 4, 9, 14 and so on are non-compliant and the rest compliant, so each company
        // is in exactly one listing.
        if ((i % 5 == 4) != non_compliant) continue;
        const Company& c = companies[i];
        // Position 5 gives 250,000,000 + 5 * 12,345 = 250,061,725 shares. Its float is 0.2 + 0.05
        // * 5 = 45%, which rounds to 112,527,776.
        const std::int64_t shares = kBases[i % 4] + static_cast<std::int64_t>(i) * 12'345;
        const auto free_float = static_cast<std::int64_t>(
            std::llround(static_cast<double>(shares) * (0.2 + 0.05 * static_cast<double>(i % 7))));
        // Dividing the position by 5 numbers the non-compliant companies 0, 1, 2 and so on, so
        // they take the four clauses in turn.
        rows.push_back({c.symbol, c.name, frame::upper_text(market.sector_name(c.sector)),
                        non_compliant ? kClauses[(i / 5) % 4] : "", "CDS", grouped_count(shares),
                        grouped_count(free_float), run_together(c.listed_in)});
    }
    return rows;
}

void install_listing_routes(FixtureServer& server, const SampleMarket& market) {
    server.route("GET", kCompliantListingPath, listing_reply(listing_rows(market, false)));
    server.route("GET", kNonCompliantListingPath, listing_reply(listing_rows(market, true), {.non_compliant = true}));
}

}  // namespace halvane::testing::pages
