// The page readers' results on a fixed set of generated pages, against digests recorded from the
// readers as they were before their walks were rewritten for speed: every table, label, type, cell,
// attr and index must come out the same. The pages mix what the readers meet (spans of every kind of
// value, nested tables, cells outside rows, header rows of th, missing texts, numbers at the edges of
// the int64 and double ranges, grouping commas, typographic minus signs, entities, comments, white
// space of all kinds, script in cells, board captions in other spellings or order, tags, short rows).
// The endpoints' readers are checked on pages holding every region they read (statistic items, quote
// sections, tables with and without sections, tabs, cards, profiles, panels), none of them inside
// another of its kind: where a table, row, item or panel holds another of its kind, each is read on
// its own, which is no longer what the nested searches gave.
// After an intended change of a reader's result, run with HALVANE_PRINT_DIGESTS=1 and take the lines
// it prints.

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
#include "halvane/endpoints/reports.hpp"
#include "halvane/endpoints/sectors.hpp"
#include "halvane/endpoints/snapshot.hpp"
#include "halvane/frame/read_html.hpp"
#include "halvane/html/document.hpp"
#include "halvane/util/log.hpp"
#include "support/capture_sink.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

using halvane::frame::DataFrame;

// A fixed stream of choices: the engine is fully specified, and no distribution (whose results differ
// between standard libraries) is used.
class Picker {
public:
    // The seed fixes the whole run of pages, because the engine's output for a given seed is set
    // by the standard. A new seed, or one draw more or less anywhere, changes what every later
    // draw gives.
    explicit Picker(std::uint64_t seed) : rng_(seed) {}
    // Gives 0 to n - 1 and takes exactly one number from the engine. n must not be zero, since the
    // remainder would then be undefined.
    std::size_t below(std::size_t n) { return static_cast<std::size_t>(rng_() % n); }
    // Takes one draw whatever the percentage: chance(30) holds when below(100) gives 0 to 29, so 0
    // never holds and 100 always does.
    bool chance(unsigned percent) { return below(100) < percent; }
    // The vector must not be empty. The result refers into it, so a caller passing a braced list
    // has to copy the string in the same statement, as the temporary vector is gone after it; a
    // reference may be kept only into a vector that lives on.
    template <class T>
    const T& of(const std::vector<T>& items) { return items[below(items.size())]; }

private:
    std::mt19937_64 rng_;
};

// Both the order and the number of entries are part of the recorded results, since an entry is
// picked by the remainder of a draw: adding one text shifts nearly all later picks. Some literals
// are split in two because a hex escape would otherwise swallow a following letter or digit that
// is itself a hex digit.
const std::vector<std::string> kCellTexts = {
    "", "N/A", "NA", "nan", "None", "-", "1", "+5", "-0", "-0.0", "1.", ".5", "1e5", "1e400", "-1e-400",
    "12345678901234567890", "9223372036854775807", "9223372036854775808", "-9223372036854775808", "1,234",
    "1,234.5", "12,34", ",5", "5,", "abc", "  x  y ", "\xC2\xA0 7 \xC2\xA0", "a\xE2\x80\x83" "b", "&amp;", "&nbsp;3",
    "0x10", "1e", "e5", "--1", "1.2.3", "3%", "\xE2\x88\x92" "4", "\xC3\xA9", "Sector 1", "A", "A.1", "x\ny",
    "<b>1</b>,<i>2</i>", "<span> 1 </span> 2", "<script>9</script>8", "<!-- c -->5", "<br>6", "00123", "inf",
    "NaN", "-nan", "null", "n/a", "  ", "\t", "4.9e-324",
};

// Declared ahead because cells and tables build each other: a cell may hold a whole table.
std::string random_table(Picker& p, int depth);

// Builds one cell, which may hold a further table. The depth counts the tables around the
// outermost one, so cells at depth 0 and 1 may nest and those at depth 2 may not: at most three
// tables stand inside one another, which ends the recursion.
std::string random_cell(Picker& p, int depth) {
    const std::string tag = p.chance(75) ? "td" : "th";
    std::string attrs;
    // The list mixes usable spans with zero, signed, fractional, padded, empty and non-numeric
    // ones. The second draw is taken only when the attribute is written.
    if (p.chance(15)) attrs += fmt::format(" colspan=\"{}\"", p.of<std::string>({"2", "3", " 2", "0", "x", "+2", "-1", "2.5", ""}));
    if (p.chance(10)) attrs += fmt::format(" rowspan=\"{}\"", p.of<std::string>({"2", "3", "0", "x", "5"}));
    std::string body = p.of(kCellTexts);
    // At depth 2 the left side is false and no draw is taken, so moving the chance in front of the
    // depth test would change every page after it.
    if (depth < 2 && p.chance(5)) body += random_table(p, depth + 1);
    // One cell in ten has no end tag and is left for the parser to close.
    return "<" + tag + attrs + ">" + body + (p.chance(10) ? "" : "</" + tag + ">");
}

// A row has 0 to 6 cells, so empty rows occur. The loop draws its count once, in the initializer,
// and not again on each turn.
std::string random_row(Picker& p, int depth) {
    std::string inner;
    for (std::size_t n = p.below(7); n > 0; --n) inner += random_cell(p, depth);
    // Puts a div between the row and its cells, so that the cells are not direct children of the
    // row in the markup.
    if (p.chance(5)) inner = "<div>" + inner + "</div>";
    // One draw per statement: the order of draws inside one expression differs between compilers.
    const std::string after = p.of<std::string>({"", "\n", " ", "<!--x-->"});
    const bool closed = p.chance(90);
    return "<tr>" + inner + (closed ? "</tr>" : "") + after;
}

// A section holds 0 to 4 rows, so a head, body or foot may be empty.
std::string random_section(Picker& p, const char* name, int depth) {
    std::string out = fmt::format("<{}>", name);
    for (std::size_t n = p.below(5); n > 0; --n) out += random_row(p, depth);
    return out + fmt::format("</{}>", name);
}

// Each part is optional and drawn on its own, so a table may come out with nothing in it, with
// rows outside any section, or with several sections of which some are empty.
std::string random_table(Picker& p, int depth) {
    std::string out = "<table>";
    // A cell directly in the table, in no row.
    if (p.chance(10)) out += "<td>stray</td>";
    if (p.chance(50)) out += random_section(p, "thead", depth);
    if (p.chance(30))
        for (std::size_t n = p.below(4); n > 0; --n) out += random_row(p, depth);
    if (p.chance(70)) out += random_section(p, "tbody", depth);
    if (p.chance(20)) out += random_section(p, "tfoot", depth);
    // Placed after the foot, so a table can have two bodies, or a single one that follows its
    // foot.
    if (p.chance(20)) out += random_section(p, "tbody", depth);
    return out + "</table>";
}

std::string random_tables_page(Picker& p) {
    std::string body;
    // One to three tables at the top level; nested ones come on top of these.
    for (std::size_t n = 1 + p.below(3); n > 0; --n) body += random_table(p, 0);
    if (p.chance(30)) body = "<div class='x'>" + body + "</div>";
    return "<html><body>" + body + "</body></html>";
}

// Builds one board: the captions are first shuffled, then respelled, then one may be dropped, and
// the rows are made to the number of captions left. Each step uses the result of the one before,
// so their order is part of the recorded pages.
std::string random_board_page(Picker& p) {
    std::vector<std::string> captions = {"SYMBOL", "SECTOR",  "LISTED IN", "LCP",        "OPEN",  "HIGH",
                                         "LOW",    "CURRENT", "CHANGE",    "CHANGE (%)", "VOLUME"};
    // A shuffle written out by hand, since std::shuffle may give other orders in another standard
    // library. With 11 captions i runs from 11 down to 2, and slot i - 1 is swapped with one of
    // the slots 0 to i - 1.
    if (p.chance(30))
        for (std::size_t i = captions.size(); i > 1; --i) std::swap(captions[i - 1], captions[p.below(i)]);
    // Each caption takes a draw, but only three of them have other spellings; for the rest a hit
    // changes nothing and takes no second draw.
    for (auto& c : captions) {
        if (!p.chance(30)) continue;
        if (c == "CHANGE (%)") c = p.of<std::string>({"CHANGE %", "%CHANGE", " change  (%) ", "Change(%)"});
        else if (c == "LISTED IN") c = p.of<std::string>({"Listed  In", "LISTED\nIN"});
        else if (c == "SECTOR") c = p.of<std::string>({"sector", "SECTORS"});
    }
    // Leaves 10 of the 11 captions, so any column, the symbol's included, may be missing from the
    // head while the rows still begin with a symbol cell.
    if (p.chance(20)) captions.erase(captions.begin() + static_cast<std::ptrdiff_t>(p.below(captions.size())));
    std::string head;
    for (const auto& c : captions) {
        const bool spanned = p.chance(5);
        const bool header_cell = p.chance(80);
        // The colspan is written without quotes here, unlike the ones in the body cells, and a
        // fifth of the captions stand in td cells inside the head.
        head += fmt::format("<{0}{1}>{2}</{0}>", header_cell ? "th" : "td", spanned ? " colspan=2" : "", c);
    }
    const std::vector<std::string> values = {"1,234.50", "-", "12.5", "\xE2\x88\x92" "3.2", "\xE2\x88\x92" "0.5%", "7%", "abc",
                                             "", " 99 ", "1e3", "5,000,000", "-0", "+3", "1,2,3"};
    std::string rows;
    // 0 to 30 rows, so a board with a head and no rows occurs too.
    for (std::size_t i = p.below(31); i > 0; --i) {
        const std::string symbol = p.of<std::string>({"ABC", "xyz", "A1", "", "ABCXD", "Q.R", "Z-1", "  k "});
        // The empty text is listed twice to double its weight: two picks in six carry no tag. The
        // last entry is a tag written as bare text after the symbol, with no element of its own.
        const std::string tag = p.of<std::string>({"", "", "<div class=\"tag\">XD</div>", "<div class=\"tag\">nc</div>",
                                                   "<div class=\"tag\">XR</div><div class=\"tag\">XD</div>", " XD"});
        const std::string search = p.chance(70) ? fmt::format(" data-search=\"{}\"", symbol) : "";
        // All four forms are built first and one draw chooses among them. The last has the tag
        // text inside the link, so together with a tag drawn above the same row can carry it
        // twice.
        const std::string link = p.of<std::string>(
            {fmt::format("<a class=\"tbl__symbol\" href=\"/company/{0}\"><strong>{0}</strong></a>", symbol),
             fmt::format("<a href=\"/COMPANY/{0}\">{0}</a>", symbol), symbol,
             fmt::format("<a class=\"tbl__symbol\"><strong>{} XD</strong></a>", symbol)});
        std::string row = fmt::format("<tr><td{}>{}{}</td>", search, link, tag);
        // The loop below writes cells - 2 cells after the symbol. With 11 captions, cells is 10,
        // 11 or 12 and the row has 9, 10 or 11 cells in all: full, or up to two short, before any
        // colspan is counted.
        const std::size_t cells = captions.size() - 1 + p.below(3);
        for (std::size_t k = 1; k + 1 < cells; ++k) {
            const std::string span = p.chance(5) ? fmt::format(" colspan=\"{}\"", p.of<std::string>({"2", "0", "x", " 1"})) : "";
            // Text or number is chosen by position, not by caption, so on a shuffled board a
            // numeric caption may stand over sector names and the other way round.
            const std::string text = k > 2 ? p.of(values) : p.of<std::string>({"Sector A", "BRV100, ALLCAP", "", " x  y "});
            row += fmt::format("<{0}{1}>{2}</{0}>", p.chance(90) ? "td" : "th", span, text);
        }
        rows += row + "</tr>" + p.of<std::string>({"", "\n", "<!--c-->"});
    }
    std::string table = "<table class=\"tbl\"><thead><tr>" + head + "</tr></thead><tbody>" + rows + "</tbody></table>";
    // A small table of the same class then comes before the board, so the board is not always the
    // first such table on the page.
    if (p.chance(10)) table = "<table class=\"tbl\"><tbody><tr><td>x</td></tr></tbody></table>" + table;
    return "<html><body><div>" + table + "</div></body></html>";
}

// Writes a frame as text for the digest: sizes and attrs, one line per column, then the index. The
// layout is itself digested, so a changed space or word here alters the recorded values although
// no reader has changed.
void dump(const DataFrame& df, std::string& out) {
    // The board's row digests follow from the cells dumped below; the recorded results predate them.
    halvane::Json attrs = df.attrs();
    // Works on the local copy of the attrs, so the frame itself keeps its digests.
    if (attrs.is_object() && attrs.contains("symbol_codes"))
        for (auto& entry : attrs["symbol_codes"]) entry.erase("digest");
    // The sizes come first so that a frame with no rows or columns still leaves a trace in the
    // text.
    out += fmt::format("rows {} columns {} attrs {}\n", df.num_rows(), df.num_columns(), attrs.dump());
    for (std::size_t c = 0; c < df.num_columns(); ++c) {
        const auto& column = df.column_at(c);
        // The type is written next to the name, so a column whose cells print alike but whose type
        // has changed still gives another digest.
        out += fmt::format("[{}] {}:", df.columns()[c], column.dtype_name());
        for (std::size_t i = 0; i < df.num_rows(); ++i) {
            out += ' ';
            out += column.at(i).repr();
        }
        out += '\n';
    }
    // A plain range index adds nothing to the text. For any other, only the first level is
    // written.
    if (!df.index().is_range())
        for (std::size_t i = 0; i < df.num_rows(); ++i) {
            out += ' ';
            out += df.index().level(0).at(i).repr();
        }
}

std::uint64_t fnv1a(const std::string& text) {
    std::uint64_t h = 1469598103934665603ULL;
    // Read as unsigned char, so that bytes from 0x80 up give the same value where plain char is
    // signed and where it is not. The product wraps modulo 2^64, which is defined for unsigned
    // types.
    for (const unsigned char c : text) h = (h ^ c) * 1099511628211ULL;
    return h;
}

// One page with all that was read from it. Only the text is digested; the page is kept to be shown
// when its digest differs.
struct Outputs {
    std::string page;
    std::string text;
};

// One picker serves all 60 pages, so each page depends on the draws of those before it: a change
// that first shows on page 10 may alter 11 to 59 too, but not 0 to 9.
std::vector<Outputs> tables_outputs() {
    Picker p(20240601);
    std::vector<Outputs> out;
    for (int i = 0; i < 60; ++i) {
        Outputs o{random_tables_page(p), {}};
        // Each page is read twice, without and with kept text, into one text, so a single digest
        // covers both readings.
        for (const bool keep : {false, true}) {
            const auto tables = halvane::frame::read_html(o.page, {.keep_text = keep});
            o.text += fmt::format("tables {} keep {}\n", tables.size(), keep);
            for (const auto& t : tables) dump(t, o.text);
        }
        out.push_back(std::move(o));
    }
    return out;
}

// Uses a picker with its own seed, so a change in how the plain tables are generated does not
// disturb the boards.
std::vector<Outputs> board_outputs() {
    Picker p(20240602);
    std::vector<Outputs> out;
    for (int i = 0; i < 60; ++i) {
        Outputs o{random_board_page(p), {}};
        dump(halvane::core::parsers::parse_quote_board_html(o.page), o.text);
        out.push_back(std::move(o));
    }
    return out;
}

// ---- pages of the endpoints' readers ----

const std::vector<std::string> kLabels = {
    "Bid Price", "ASK PRICE", "Bid Volume", "ask volume", "Bid/Ask Price", "Ask Vol.", "bid", "Open", "High", "Change",
    "P/E", "p/e", "Market Cap", "Volume", "Dividend Yield", "Annual Dividend", "Ex-Dividend Date", "Payout Ratio",
    "Payout Frequency", "Dividend Growth", "Sector", "Free Float", "52 Week Range", "", "  ", "Total Assets",
};
const std::vector<std::string> kValues = {
    "1,234.50", "-", "12%", "\xE2\x88\x92" "3.2", "N/A", "", " 7 ", "abc", "-0.5%", "12 - 15", "1,000 \xE2\x80\x94 2,000",
    "2024-01-05", "Jan 5, 2024", "05/01/2024", "0801", "Sector 3", "OIL & GAS", "www.abc.example", "http://x.example/a b",
    "100", "1e3", "\xD9\xA3", "\xC2\xB2", "12.5 (3)", "&amp;", "x\ny", "ABC", "BRV 100",
};
// Includes an empty code, one padded with spaces, and one ending in the letters that also serve as
// a tag.
const std::vector<std::string> kCodes = {"ABC", "xyz", "A1", "", "ABCXD", "Q.R", "BRV100", "  k "};

// Text as the pages write it: plain, or with markup, comments and white space around it.
std::string marked(Picker& p, const std::string& text) {
    // Forms 0 to 4 change the text and 5 to 7 leave it as it is, so three texts in eight stay
    // plain. Exactly one draw is taken in each case.
    const std::size_t form = p.below(8);
    switch (form) {
        case 0: return "<b>" + text + "</b>";
        case 1: return " <span> " + text + " </span> ";
        case 2: return text + "<!-- c -->";
        case 3: return "\n  " + text + "\t";
        case 4: return "<script>9</script>" + text;
        default: return text;
    }
}

std::string label_text(Picker& p) {
    const std::string& text = p.of(kLabels);
    return marked(p, text);
}

std::string value_text(Picker& p) {
    const std::string& text = p.of(kValues);
    return marked(p, text);
}

// Writes 0 to 5 items. About six in ten have the plain shape; the others lack the value, use
// spans, hold the label one level deeper, or put the value before the label.
std::string stats_block(Picker& p) {
    std::string out = "<div class=\"stats\">";
    for (std::size_t n = p.below(6); n > 0; --n) {
        const std::size_t form = p.below(10);
        const std::string label = label_text(p);
        // Drawn even for form 0, which does not use it, so the shape of an item has no effect on
        // the draws that follow.
        const std::string value = value_text(p);
        if (form == 0) out += "<div class=\"stats_item\"><div class=\"stats_label\">" + label + "</div></div>";
        else if (form == 1) out += "<span class=\"stats_item\"><span class=\"stats_label\">" + label + "</span><span class=\"stats_value\">" + value + "</span></span>";
        else if (form == 2) out += "<div class=\"stats_item\"><div><div class=\"stats_label\">" + label + "</div></div><div class=\"stats_value\">" + value + "</div></div>";
        else if (form == 3) out += "<div class=\"stats_item x\"><div class=\"stats_value\">" + value + "</div><div class=\"stats_label\">" + label + "</div></div>";
        else out += "<div class=\"stats_item\"><div class=\"stats_label\">" + label + "</div><div class=\"stats_value\">" + value + "</div></div>";
    }
    return out + "</div>";
}

// The classes of section, item, label and value are drawn apart from one another, so they mix
// freely: an item "metric" may hold a label "name" and a value "stat-value".
std::string quote_section(Picker& p) {
    static const std::vector<std::string> sections = {"quote-section", "market-data", "trading-info", "other"};
    static const std::vector<std::string> items = {"metric", "data-item", "stat", "row"};
    static const std::vector<std::string> labels = {"label", "metric-label", "stat-label", "name"};
    static const std::vector<std::string> values = {"value", "metric-value", "stat-value", "figure"};
    const std::string& section = p.of(sections);
    std::string out = "<div class=\"" + section + "\">";
    for (std::size_t n = p.below(5); n > 0; --n) {
        const std::string& item = p.of(items);
        const std::string& label_class = p.of(labels);
        const std::string& value_class = p.of(values);
        const std::string label = label_text(p);
        const std::string value = value_text(p);
        out += "<div class=\"" + item + "\"><span class=\"" + label_class + "\">" + label + "</span><span class=\"" +
               value_class + "\">" + value + "</span></div>";
    }
    return out + "</div>";
}

// Writes the first cell of a row, with the code as a link, in bold, in a document link's file
// name, or bare. Forms 5 and 6 both give the bare code, two picks in seven.
std::string symbol_cell(Picker& p) {
    const std::string& code = p.of(kCodes);
    const std::size_t form = p.below(7);
    const std::string tag = p.of<std::string>({"", "", "<div class=\"tag\">XD</div>", "<div class=\"tag\">nc</div>", " XR"});
    std::string inner;
    if (form == 0) inner = "<a href=\"/company/" + code + "\" data-title=\" " + code + " Ltd \">" + code + "</a>";
    else if (form == 1) inner = "<a class=\"tbl__symbol\"><strong>" + code + "</strong></a>";
    else if (form == 2) inner = "<b>" + code + "</b>";
    else if (form == 3) inner = "<strong>" + code + "</strong> Ltd";
    else if (form == 4) inner = "<a data-images=\"img" + code + ".png\">i</a><a href=\"/d/" + code + ".pdf\" target=\"_blank\">pdf</a>";
    else inner = code;
    const bool search = p.chance(30);
    // The first piece is made a std::string because two plain literals cannot be joined with +.
    return std::string("<td") + (search ? " data-search=\"" + code + "\"" : "") + ">" + inner + tag + "</td>";
}

// The width counts the symbol cell, so a width of 1 gives that cell alone. The second cell holds a
// label and the later ones values.
std::string data_row(Picker& p, std::size_t width) {
    std::string out = "<tr>" + symbol_cell(p);
    for (std::size_t k = 1; k < width; ++k) {
        const bool header = p.chance(8);
        const std::string text = k == 1 ? label_text(p) : value_text(p);
        out += std::string(header ? "<th>" : "<td>") + text + (header ? "</th>" : "</td>");
    }
    const bool wrapped = p.chance(5);
    // Cuts off the four characters of "<tr>" and opens the row again with a div around its cells;
    // the end tag is added below in either case.
    if (wrapped) out = "<tr><div>" + out.substr(4) + "</div>";
    return out + "</tr>";
}

std::string page_table(Picker& p) {
    const bool tbl = p.chance(60);
    std::string out = tbl ? "<table class=\"tbl\">" : "<table>";
    // Two to eight columns; the rows below are sized from this number.
    const std::size_t width = 2 + p.below(7);
    const bool head = p.chance(60);
    if (head) {
        out += "<thead><tr>";
        for (std::size_t k = 0; k < width; ++k) {
            const bool data_cell = p.chance(15);
            // Captions are drawn one by one with no regard to earlier ones, so a head may repeat a
            // caption, leave some empty or have no symbol column.
            const std::string caption = p.of<std::string>({"SYMBOL", "NAME", "Name", "LCP", "CURRENT", "Change (%)", "% CHANGE",
                                                           "VOLUME", "Ex-Dividend Date", "Cash Amount", "TIME", "", "X"});
            out += std::string(data_cell ? "<td>" : "<th>") + caption + (data_cell ? "</td>" : "</th>");
        }
        out += "</tr></thead>";
    }
    const bool body = p.chance(75);
    if (body) out += "<tbody>";
    for (std::size_t n = p.below(6); n > 0; --n) {
        // The row gets one cell less than this: for a width of 5, cells is 5, 6 or 7 and the row
        // has 4, 5 or 6 cells, so it may be one short or one over.
        const std::size_t cells = width + p.below(3);
        out += data_row(p, cells > 1 ? cells - 1 : 1);
    }
    if (body) out += "</tbody>";
    const bool stray = p.chance(10);
    if (stray) out += "<td>stray</td>";
    return out + "</table>";
}

// The captions are fixed and stand in a plain first row, with no head or body section written
// around them.
std::string history_table(Picker& p) {
    std::string out = "<table><tr><th>Date</th><th>Open</th><th>High</th><th>Low</th><th>Close</th><th>Volume</th></tr>";
    for (std::size_t n = p.below(8); n > 0; --n) {
        // Four to eight cells against six captions, so rows run from two short to two over.
        const std::size_t cells = 4 + p.below(5);
        out += "<tr>";
        for (std::size_t k = 0; k < cells; ++k) {
            // The dates include one that is not in the calendar, an empty one and a text that is
            // no date.
            const std::string text = k == 0 ? p.of<std::string>({"2024-01-05", "2024-01-04", "Jan 3, 2024", "x", "", "2024-02-30"})
                                            : p.of<std::string>({"1,234.50", "12", "-", "1e3", "\xE2\x88\x92" "2", "", " 7 ", "5,000,000"});
            out += "<td>" + marked(p, text) + "</td>";
        }
        out += "</tr>";
    }
    return out + "</table>";
}

// Each optional part takes its draw whether it is written or not, but its contents draw only when
// it is, so a change of one percentage shifts all that follows.
std::string tabs_panel(Picker& p) {
    const std::string name = p.of<std::string>({"Overview", "Annual", "Quarterly", "REG", "", "BRV100"});
    const bool details = p.chance(30);
    std::string out = "<div class=\"tabs__panel" + std::string(details ? " marketIndices__details" : "") + "\" data-name=\"" + name + "\">";
    const bool price = p.chance(40);
    if (price) out += "<div class=\"marketIndices__price\">1,234.5 <span>+12.5 (1.02%)</span></div><div class=\"marketIndices__date\">Jan 5</div>";
    const bool stats = p.chance(60);
    if (stats) out += stats_block(p);
    const bool metrics = p.chance(40);
    if (metrics) {
        for (std::size_t n = p.below(4); n > 0; --n) {
            const std::string item = p.of<std::string>({"marketIndices__metric", "index__stat", "metric__item"});
            const std::string label = label_text(p);
            const std::string value = value_text(p);
            out += "<div class=\"" + item + "\"><span class=\"label\">" + label + "</span><span class=\"metric__value\">" + value + "</span></div>";
        }
    }
    const bool range = p.chance(30);
    // This item stands directly in the panel, next to the stats block and not inside it, so no
    // item comes to hold another. Its numbers are given as attributes, with no text in the
    // element.
    if (range) out += "<div class=\"stats_item\"><div class=\"stats_label\">Day Range</div><div class=\"stats_value\"><div class=\"numRange\" data-low=\"1,000\" data-high=\"1,200\" data-current=\"1,100\"></div></div></div>";
    const bool table = p.chance(50);
    if (table) out += page_table(p);
    return out + "</div>";
}

// Form 0 gives label and value apart and then once more joined in a third element; form 1 runs the
// label twice and the value together in one text, with no space before the value; the rest are
// plain pairs.
std::string grid(Picker& p) {
    std::string out = "<div class=\"grid\">";
    for (std::size_t n = p.below(5); n > 0; --n) {
        const std::size_t form = p.below(5);
        const std::string label = p.of<std::string>({"Dividend Yield", "Annual Dividend", "Ex-Dividend Date", "Payout Frequency",
                                                     "Payout Ratio", "Dividend Growth", "dividend yield", "Other"});
        const std::string value = value_text(p);
        if (form == 0) out += "<div><div>" + label + "</div><div>" + value + "</div><div>" + label + " " + value + "</div></div>";
        else if (form == 1) out += "<div>" + label + " " + label + value + "</div>";
        else out += "<div><span>" + label + "</span><b>" + value + "</b></div>";
    }
    return out + "</div>";
}

// Three parts: a description, 0 to 3 items of which some carry a link, and a table of 0 to 3
// people with the title in bold.
std::string profile(Picker& p) {
    std::string out = "<div id=\"profile\"><div class=\"profile__item profile__item--decription\"><p>" + value_text(p) + "</p></div>";
    out += "<div class=\"profile__items\">";
    for (std::size_t n = p.below(4); n > 0; --n) {
        const bool link = p.chance(30);
        const std::string text = value_text(p);
        out += "<div class=\"profile__item\"><p>" + text + "</p>" + (link ? "<a href=\"https://abc.example\">site</a>" : "") + "</div>";
    }
    out += "</div><div class=\"profile__item profile__item--people\"><table class=\"tbl\"><tbody>";
    for (std::size_t n = p.below(4); n > 0; --n) {
        const std::string title = label_text(p);
        const std::string name = value_text(p);
        out += "<tr><td><strong>" + title + "</strong></td><td>" + name + "</td></tr>";
    }
    return out + "</tbody></table></div></div>";
}

// Writes 0 to 3 items with no element around them, so the result may be an empty string.
std::string top_indices(Picker& p) {
    std::string out;
    for (std::size_t n = p.below(4); n > 0; --n) {
        const std::string& code = p.of(kCodes);
        const std::string value = value_text(p);
        const std::string change = p.of<std::string>({"+12.5", "\xE2\x88\x92" "3", "(1.2%)", "", "x"});
        // The same change text is used for both fields, with a percent sign added to the second:
        // "(1.2%)" becomes "(1.2%)%", and an empty change becomes a lone "%".
        out += "<div class=\"topIndices__item\"><div class=\"topIndices__item__name\">" + code + "</div><div class=\"topIndices__item__val\">" +
               value + "</div><div class=\"topIndices__item__change\">" + change + "</div><div class=\"topIndices__item__changep\">" +
               change + "%</div></div>";
    }
    return out;
}

// Joins 2 to 8 regions in drawn order. The same kind may come up more than once, so a page can
// hold several elements with the id "profile" or "equity".
std::string endpoint_page(Picker& p) {
    std::string body;
    for (std::size_t n = 2 + p.below(7); n > 0; --n) {
        const std::size_t region = p.below(9);
        switch (region) {
            case 0: body += stats_block(p); break;
            case 1: body += quote_section(p); break;
            case 2: body += page_table(p); break;
            case 3: body += history_table(p); break;
            case 4: body += tabs_panel(p); break;
            case 5: body += "<div id=\"equity\">" + stats_block(p) + "</div>"; break;
            case 6: body += grid(p); break;
            case 7: body += profile(p); break;
            default: body += top_indices(p); break;
        }
    }
    const bool financials = p.chance(20);
    // Wraps the whole page body, so every region on it then lies inside the financials element.
    if (financials) body = "<div id=\"financials\" class=\"company__ratios\">" + body + "</div>";
    return "<html><body>" + body + "</body></html>";
}

// Writes "none" for no frame, which keeps it apart from an empty frame, whose sizes are written as
// 0.
void dump(const std::optional<DataFrame>& df, std::string& out) {
    if (!df) {
        out += "none\n";
        return;
    }
    dump(*df, out);
    out += '\n';
}

// The map is put into a Value to use its repr; no map gives "none", as with frames.
void dump(const std::optional<halvane::frame::Value::Map>& map, std::string& out) {
    out += map ? halvane::frame::Value(*map).repr() : "none";
    out += '\n';
}

// Runs every endpoint reader over each of 150 pages and joins their results in one text, each
// under its reader's name. A digest that differs thus tells only the page; the name in the printed
// text leads to the reader.
std::vector<Outputs> endpoint_outputs() {
    namespace ep = halvane::endpoints;
    // Named, so that it lives until the function returns; an unnamed temporary would be gone
    // before the first page.
    const halvane::testing::QuietEndpoints quiet;
    Picker p(20240603);
    std::vector<Outputs> out;
    for (int i = 0; i < 150; ++i) {
        Outputs o{endpoint_page(p), {}};
        // Parsed once and shared by all the readers below, so a reader that altered the tree would
        // also change the results of those after it.
        const auto soup = halvane::html::parse(o.page);
        std::string& t = o.text;
        // The result's type picks the dump overload. The text is reached through a reference into
        // o, so all reading has to be done before o is moved into the list.
        const auto read = [&](const char* reader, const auto& result) {
            t += reader;
            t += ": ";
            dump(result, t);
        };
        // Wrapped in an optional to reach the dump overloads that take one and end with a line
        // break.
        read("stats", std::optional(halvane::core::parse::extract_stats_items(soup)));
        read("bid/ask", ep::company::detail::_extract_bid_ask_data(soup));
        read("additional", ep::company::detail::_extract_additional_quote_data(soup));
        read("quote", ep::company::detail::_extract_comprehensive_quote_data(soup, "ABC"));
        read("snapshot", ep::snapshot::detail::_extract_snapshot_data(soup, "ABC"));
        read("fundamentals", ep::firmbasics::detail::_parse_fundamentals_html(soup, "ABC"));
        read("announcements", ep::announcements::detail::_parse_announcements_html(soup, "ABC"));
        read("reports", ep::reports::detail::_parse_reports_html(soup, "ABC"));
        read("dividend summary", ep::dividends::detail::_parse_dividend_summary(soup));
        read("dividend history", ep::dividends::detail::_parse_dividend_history(soup));
        read("history", std::optional(ep::historical::detail::_parse_html_table(soup)));
        // "0801" and "Sector 3" occur among the page values as they stand and "oil & gas" in other
        // case, while "0802" and "QQQ" are not among them, so codes without a match are covered
        // too.
        for (const char* code : {"0801", "0802", "Sector 3", "oil & gas", "QQQ"})
            read(code, ep::sectors::detail::_parse_sector_constituents_html(soup, code));
        read("overview", ep::benchglance::detail::_parse_benchglance_html(soup));
        read("home panels", ep::benchglance::detail::_parse_homepage_panels(soup));
        read("constituents", ep::indices::detail::_parse_benchroster_html(soup, "BRV100"));
        // Each panel is read on its own and adds its own entry; a page without panels adds
        // nothing.
        for (const auto& panel : soup.select(".tabs__panel")) {
            const auto data = ep::benchdossier::detail::_extract_index_data(panel, "BRV100");
            read("panel", ep::benchdossier::detail::_create_index_dataframe(data, "BRV100"));
        }
        t += "codes:";
        // Each cell is written as its symbol, a bar and its tags joined by commas, so a tag taken
        // for part of the symbol shows up as a difference.
        for (const auto& cell : halvane::core::codepick::parse_symbols_from_table(soup))
            t += " " + cell.symbol + "|" + fmt::format("{}", fmt::join(cell.tags, ","));
        t += '\n';
        read("symbols", ep::bidladder::detail::_parse_symbols_html(soup));
        out.push_back(std::move(o));
    }
    return out;
}

// Compares page by page, in order. Printing does not replace the comparison: a run that prints new
// digests still fails wherever they differ from the recorded ones.
void expect_digests(const std::vector<Outputs>& outputs, const std::vector<std::uint64_t>& expected, const char* what) {
    // It is enough that the variable is set; its value is not looked at.
    if (std::getenv("HALVANE_PRINT_DIGESTS") != nullptr) {
        std::string lines;
        // Three digests to a line, each with 16 hex digits, leading zeros kept, and a comma after
        // it, in the form an initializer list takes.
        for (std::size_t i = 0; i < outputs.size(); ++i) lines += fmt::format("0x{:016x}ULL,{}", fnv1a(outputs[i].text), i % 3 == 2 ? "\n" : " ");
        fmt::print("{}:\n{}\n", what, lines);
    }
    // A fatal check, which leaves this function at once, so the loop below cannot read past the
    // end of the shorter list.
    ASSERT_EQ(outputs.size(), expected.size()) << what;
    // These checks are not fatal, so one run shows every page that differs, with its source and
    // the text read from it.
    for (std::size_t i = 0; i < outputs.size(); ++i)
        EXPECT_EQ(fnv1a(outputs[i].text), expected[i]) << what << " page " << i << ":\n" << outputs[i].page << "\n" << outputs[i].text;
}

// The recorded digests are pasted between the braces from their own file, where a trailing comma
// is allowed. There must be 60 of them, in page order.
TEST(ReaderOutputs, TableReaderMatchesItsRecordedResults) {
    const std::vector<std::uint64_t> expected = {
#include "reader_outputs_tables.inc"
    };
    expect_digests(tables_outputs(), expected, "tables");
}

// Needs 60 digests as well, one for each generated board.
TEST(ReaderOutputs, BoardReaderMatchesItsRecordedResults) {
    const std::vector<std::uint64_t> expected = {
#include "reader_outputs_board.inc"
    };
    expect_digests(board_outputs(), expected, "board");
}

// Needs 150 digests, each covering the output of all the endpoint readers on one page, so an
// intended change in a single reader can alter many of them.
TEST(ReaderOutputs, EndpointReadersMatchTheirRecordedResults) {
    const std::vector<std::uint64_t> expected = {
#include "reader_outputs_endpoints.inc"
    };
    expect_digests(endpoint_outputs(), expected, "endpoints");
}

}  // namespace
