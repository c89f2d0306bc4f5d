// The page readers' results on a fixed set of generated pages, against digests recorded from the
// readers as they were before their walks were rewritten for speed: every table, label, type, cell,
// attr and index must come out the same. The pages mix what the readers meet (spans of every kind of
// value, nested tables, cells outside rows, header rows of th, missing texts, numbers at the edges of
// the int64 and double ranges, grouping commas, typographic minus signs, entities, comments, white
// space of all kinds, script in cells, board captions in other spellings or order, tags, short rows).
// After an intended change of a reader's result, run with HALVANE_PRINT_DIGESTS=1 and take the lines
// it prints.

#include "halvane/core/parsers.hpp"
#include "halvane/frame/read_html.hpp"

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
    explicit Picker(std::uint64_t seed) : rng_(seed) {}
    std::size_t below(std::size_t n) { return static_cast<std::size_t>(rng_() % n); }
    bool chance(unsigned percent) { return below(100) < percent; }
    template <class T>
    const T& of(const std::vector<T>& items) { return items[below(items.size())]; }

private:
    std::mt19937_64 rng_;
};

const std::vector<std::string> kCellTexts = {
    "", "N/A", "NA", "nan", "None", "-", "1", "+5", "-0", "-0.0", "1.", ".5", "1e5", "1e400", "-1e-400",
    "12345678901234567890", "9223372036854775807", "9223372036854775808", "-9223372036854775808", "1,234",
    "1,234.5", "12,34", ",5", "5,", "abc", "  x  y ", "\xC2\xA0 7 \xC2\xA0", "a\xE2\x80\x83" "b", "&amp;", "&nbsp;3",
    "0x10", "1e", "e5", "--1", "1.2.3", "3%", "\xE2\x88\x92" "4", "\xC3\xA9", "Sector 1", "A", "A.1", "x\ny",
    "<b>1</b>,<i>2</i>", "<span> 1 </span> 2", "<script>9</script>8", "<!-- c -->5", "<br>6", "00123", "inf",
    "NaN", "-nan", "null", "n/a", "  ", "\t", "4.9e-324",
};

std::string random_table(Picker& p, int depth);

std::string random_cell(Picker& p, int depth) {
    const std::string tag = p.chance(75) ? "td" : "th";
    std::string attrs;
    if (p.chance(15)) attrs += fmt::format(" colspan=\"{}\"", p.of<std::string>({"2", "3", " 2", "0", "x", "+2", "-1", "2.5", ""}));
    if (p.chance(10)) attrs += fmt::format(" rowspan=\"{}\"", p.of<std::string>({"2", "3", "0", "x", "5"}));
    std::string body = p.of(kCellTexts);
    if (depth < 2 && p.chance(5)) body += random_table(p, depth + 1);
    return "<" + tag + attrs + ">" + body + (p.chance(10) ? "" : "</" + tag + ">");
}

std::string random_row(Picker& p, int depth) {
    std::string inner;
    for (std::size_t n = p.below(7); n > 0; --n) inner += random_cell(p, depth);
    if (p.chance(5)) inner = "<div>" + inner + "</div>";
    // One draw per statement: the order of draws inside one expression differs between compilers.
    const std::string after = p.of<std::string>({"", "\n", " ", "<!--x-->"});
    const bool closed = p.chance(90);
    return "<tr>" + inner + (closed ? "</tr>" : "") + after;
}

std::string random_section(Picker& p, const char* name, int depth) {
    std::string out = fmt::format("<{}>", name);
    for (std::size_t n = p.below(5); n > 0; --n) out += random_row(p, depth);
    return out + fmt::format("</{}>", name);
}

std::string random_table(Picker& p, int depth) {
    std::string out = "<table>";
    if (p.chance(10)) out += "<td>stray</td>";
    if (p.chance(50)) out += random_section(p, "thead", depth);
    if (p.chance(30))
        for (std::size_t n = p.below(4); n > 0; --n) out += random_row(p, depth);
    if (p.chance(70)) out += random_section(p, "tbody", depth);
    if (p.chance(20)) out += random_section(p, "tfoot", depth);
    if (p.chance(20)) out += random_section(p, "tbody", depth);
    return out + "</table>";
}

std::string random_tables_page(Picker& p) {
    std::string body;
    for (std::size_t n = 1 + p.below(3); n > 0; --n) body += random_table(p, 0);
    if (p.chance(30)) body = "<div class='x'>" + body + "</div>";
    return "<html><body>" + body + "</body></html>";
}

std::string random_board_page(Picker& p) {
    std::vector<std::string> captions = {"SYMBOL", "SECTOR",  "LISTED IN", "LCP",        "OPEN",  "HIGH",
                                         "LOW",    "CURRENT", "CHANGE",    "CHANGE (%)", "VOLUME"};
    if (p.chance(30))
        for (std::size_t i = captions.size(); i > 1; --i) std::swap(captions[i - 1], captions[p.below(i)]);
    for (auto& c : captions) {
        if (!p.chance(30)) continue;
        if (c == "CHANGE (%)") c = p.of<std::string>({"CHANGE %", "%CHANGE", " change  (%) ", "Change(%)"});
        else if (c == "LISTED IN") c = p.of<std::string>({"Listed  In", "LISTED\nIN"});
        else if (c == "SECTOR") c = p.of<std::string>({"sector", "SECTORS"});
    }
    if (p.chance(20)) captions.erase(captions.begin() + static_cast<std::ptrdiff_t>(p.below(captions.size())));
    std::string head;
    for (const auto& c : captions) {
        const bool spanned = p.chance(5);
        const bool header_cell = p.chance(80);
        head += fmt::format("<{0}{1}>{2}</{0}>", header_cell ? "th" : "td", spanned ? " colspan=2" : "", c);
    }
    const std::vector<std::string> values = {"1,234.50", "-", "12.5", "\xE2\x88\x92" "3.2", "\xE2\x88\x92" "0.5%", "7%", "abc",
                                             "", " 99 ", "1e3", "5,000,000", "-0", "+3", "1,2,3"};
    std::string rows;
    for (std::size_t i = p.below(31); i > 0; --i) {
        const std::string symbol = p.of<std::string>({"ABC", "xyz", "A1", "", "ABCXD", "Q.R", "Z-1", "  k "});
        const std::string tag = p.of<std::string>({"", "", "<div class=\"tag\">XD</div>", "<div class=\"tag\">nc</div>",
                                                   "<div class=\"tag\">XR</div><div class=\"tag\">XD</div>", " XD"});
        const std::string search = p.chance(70) ? fmt::format(" data-search=\"{}\"", symbol) : "";
        const std::string link = p.of<std::string>(
            {fmt::format("<a class=\"tbl__symbol\" href=\"/company/{0}\"><strong>{0}</strong></a>", symbol),
             fmt::format("<a href=\"/COMPANY/{0}\">{0}</a>", symbol), symbol,
             fmt::format("<a class=\"tbl__symbol\"><strong>{} XD</strong></a>", symbol)});
        std::string row = fmt::format("<tr><td{}>{}{}</td>", search, link, tag);
        const std::size_t cells = captions.size() - 1 + p.below(3);
        for (std::size_t k = 1; k + 1 < cells; ++k) {
            const std::string span = p.chance(5) ? fmt::format(" colspan=\"{}\"", p.of<std::string>({"2", "0", "x", " 1"})) : "";
            const std::string text = k > 2 ? p.of(values) : p.of<std::string>({"Sector A", "BRV100, ALLCAP", "", " x  y "});
            row += fmt::format("<{0}{1}>{2}</{0}>", p.chance(90) ? "td" : "th", span, text);
        }
        rows += row + "</tr>" + p.of<std::string>({"", "\n", "<!--c-->"});
    }
    std::string table = "<table class=\"tbl\"><thead><tr>" + head + "</tr></thead><tbody>" + rows + "</tbody></table>";
    if (p.chance(10)) table = "<table class=\"tbl\"><tbody><tr><td>x</td></tr></tbody></table>" + table;
    return "<html><body><div>" + table + "</div></body></html>";
}

void dump(const DataFrame& df, std::string& out) {
    // The board's row digests follow from the cells dumped below; the recorded results predate them.
    halvane::Json attrs = df.attrs();
    if (attrs.is_object() && attrs.contains("symbol_codes"))
        for (auto& entry : attrs["symbol_codes"]) entry.erase("digest");
    out += fmt::format("rows {} columns {} attrs {}\n", df.num_rows(), df.num_columns(), attrs.dump());
    for (std::size_t c = 0; c < df.num_columns(); ++c) {
        const auto& column = df.column_at(c);
        out += fmt::format("[{}] {}:", df.columns()[c], column.dtype_name());
        for (std::size_t i = 0; i < df.num_rows(); ++i) {
            out += ' ';
            out += column.at(i).repr();
        }
        out += '\n';
    }
    if (!df.index().is_range())
        for (std::size_t i = 0; i < df.num_rows(); ++i) {
            out += ' ';
            out += df.index().level(0).at(i).repr();
        }
}

std::uint64_t fnv1a(const std::string& text) {
    std::uint64_t h = 1469598103934665603ULL;
    for (const unsigned char c : text) h = (h ^ c) * 1099511628211ULL;
    return h;
}

struct Outputs {
    std::string page;
    std::string text;
};

std::vector<Outputs> tables_outputs() {
    Picker p(20240601);
    std::vector<Outputs> out;
    for (int i = 0; i < 60; ++i) {
        Outputs o{random_tables_page(p), {}};
        for (const bool keep : {false, true}) {
            const auto tables = halvane::frame::read_html(o.page, {.keep_text = keep});
            o.text += fmt::format("tables {} keep {}\n", tables.size(), keep);
            for (const auto& t : tables) dump(t, o.text);
        }
        out.push_back(std::move(o));
    }
    return out;
}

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

void expect_digests(const std::vector<Outputs>& outputs, const std::vector<std::uint64_t>& expected, const char* what) {
    if (std::getenv("HALVANE_PRINT_DIGESTS") != nullptr) {
        std::string lines;
        for (std::size_t i = 0; i < outputs.size(); ++i) lines += fmt::format("0x{:016x}ULL,{}", fnv1a(outputs[i].text), i % 3 == 2 ? "\n" : " ");
        fmt::print("{}:\n{}\n", what, lines);
    }
    ASSERT_EQ(outputs.size(), expected.size()) << what;
    for (std::size_t i = 0; i < outputs.size(); ++i)
        EXPECT_EQ(fnv1a(outputs[i].text), expected[i]) << what << " page " << i << ":\n" << outputs[i].page << "\n" << outputs[i].text;
}

TEST(ReaderOutputs, TableReaderMatchesItsRecordedResults) {
    const std::vector<std::uint64_t> expected = {
#include "reader_outputs_tables.inc"
    };
    expect_digests(tables_outputs(), expected, "tables");
}

TEST(ReaderOutputs, BoardReaderMatchesItsRecordedResults) {
    const std::vector<std::uint64_t> expected = {
#include "reader_outputs_board.inc"
    };
    expect_digests(board_outputs(), expected, "board");
}

}  // namespace
