// Every page reader on deeply nested pages: an opening tag (never closed) repeated, then one text.
// Bare pages nest each kind (tables, tables with sections, divs, lists, definition lists, bold runs)
// 100,000 levels deep; marked pages hold 100,000 elements carrying the classes and attributes the
// readers look for, on every element, or on every element with the classes of labels and values only
// at the bottom, so that each search from an outer element runs to the end.
// A reader must finish within a thousand times the linear work of the same page: one walk over the
// parsed tree reading every text and every class list, measured on the same page in the same process,
// in CPU time. A reader whose work grows with the square of the depth does well over ten times that
// bound at these depths, so it cannot pass, while load cannot trip a linear one (the slowest takes
// about a hundred walks). Each reader runs in a child process whose CPU time is limited just above
// the bound, so a runaway reader fails there instead of holding the suite.

#include "halvane/endpoints/company.hpp"
#include "halvane/endpoints/dividends.hpp"
#include "halvane/endpoints/historical.hpp"
#include "halvane/endpoints/sectors.hpp"
#include "halvane/html/document.hpp"
#include "halvane/util/log.hpp"
#include "support/capture_sink.hpp"
#include "support/page_readers.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <ctime>
#include <stdexcept>
#include <string_view>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace ep = halvane::endpoints;
namespace html = halvane::html;

// Sanitized builds run about ten times slower; a fifth of the depth still puts a reader whose work
// grows with its square above the bound.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr std::size_t kDepth = 20'000;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr std::size_t kDepth = 20'000;
#else
constexpr std::size_t kDepth = 100'000;
#endif
#else
constexpr std::size_t kDepth = 100'000;
#endif

constexpr double kBound = 1000.0;

struct Kind {
    const char* name;
    std::vector<const char*> tags;  // one level of nesting
};

const std::vector<Kind>& kinds() {
    static const std::vector<Kind> all = {
        {"table/tr/td", {"table", "tr", "td"}}, {"table/tbody/tr/td", {"table", "tbody", "tr", "td"}},
        {"div", {"div"}},                        {"ul/li", {"ul", "li"}},
        {"dl/dt/dd", {"dl", "dt", "dd"}},        {"b", {"b"}},
    };
    return all;
}

// The classes and attributes one family of pages carries: `outer` on the elements of every level,
// `all` on the innermost (and, in the other marking, on every element).
struct Family {
    const char* name;
    const char* outer;
    const char* all;
    const char* attributes;
    bool cycled_ids = false;  // ids "profile", "equity", "financials" in turn, level by level
};

enum class Marking { bare, everywhere, outer_levels };

std::string opening_tags(const Kind& kind, const Family* family, Marking marking, bool innermost, std::size_t level) {
    std::string attributes;
    if (family != nullptr && marking != Marking::bare) {
        const bool all = marking == Marking::everywhere || innermost;
        attributes = fmt::format(" class=\"{}\"{}", all ? family->all : family->outer, family->attributes);
        if (family->cycled_ids) {
            static const char* const ids[] = {"profile", "equity", "financials"};
            attributes += fmt::format(" id=\"{}\"", ids[level % 3]);
        }
    }
    std::string out;
    for (const char* tag : kind.tags) out += fmt::format("<{}{}>", tag, attributes);
    return out;
}

std::string nested_page(const Kind& kind, const Family* family, Marking marking, std::size_t levels) {
    std::string page = "<html><body>";
    for (std::size_t i = 0; i < levels; ++i) page += opening_tags(kind, family, marking, i + 1 == levels, i);
    return page + "x";
}

// Element nesting below the document, so a kind the parser would flatten is noticed.
std::size_t depth_of(const html::Document& doc) {
    std::size_t deepest = 0;
    std::vector<std::pair<html::Node, std::size_t>> stack = {{doc.root(), 0}};
    while (!stack.empty()) {
        const auto [node, depth] = stack.back();
        stack.pop_back();
        deepest = std::max(deepest, depth);
        for (const auto& child : node.children()) stack.emplace_back(child, depth + 1);
    }
    return deepest;
}

double cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

template <class F>
double cpu_time_of(F&& f) {
    const double start = cpu_seconds();
    f();
    return cpu_seconds() - start;
}

// The linear unit of a page: every text and every class list of the tree read once.
std::size_t linear_pass(const html::Document& doc) {
    std::size_t count = doc.text().size();
    for (const auto& element : doc.find_all(html::Match{})) count += element.has_class("\x01") ? 1 : 0;
    return count;
}

double linear_unit(const html::Document& doc) {
    std::vector<double> runs;
    for (int i = 0; i < 3; ++i) runs.push_back(cpu_time_of([&] { (void)linear_pass(doc); }));
    std::sort(runs.begin(), runs.end());
    return runs[1];
}

using Page = halvane::testing::ReaderPage;
using Reader = halvane::testing::PageReader;
using halvane::testing::page_readers;

struct Run {
    bool finished = false;  // within the bound
    double seconds = 0;     // the reader's CPU time, or the bound where it was stopped
};

// The reader in a child process whose CPU time is limited just above the bound.
Run run_bounded(const Reader& reader, const Page& page, double bound) {
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
    const pid_t child = fork();
    if (child < 0) throw std::runtime_error("fork failed");
    if (child == 0) {
        close(fds[0]);
        const rlim_t limit = static_cast<rlim_t>(std::ceil(bound)) + 1;
        const rlimit cpu{limit, limit + 1};
        setrlimit(RLIMIT_CPU, &cpu);
        const double seconds = cpu_time_of([&] { reader.read(page); });
        (void)!write(fds[1], &seconds, sizeof seconds);
        _exit(seconds <= bound ? 0 : 1);
    }
    close(fds[1]);
    double seconds = bound;
    const bool reported = read(fds[0], &seconds, sizeof seconds) == static_cast<ssize_t>(sizeof seconds);
    close(fds[0]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    Run run;
    run.finished = reported && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    run.seconds = reported ? seconds : bound;
    return run;
}

// Every reader on the page within the bound, after each has run once on `small` (what a reader sets
// up on its first use is no part of its reading).
void expect_linear_on(const std::string& text, const std::string& what, std::size_t depth, const std::string& small,
                      bool text_readers) {
    const halvane::testing::QuietEndpoints quiet;
    {
        const auto doc = html::parse(small);
        for (const auto& reader : page_readers()) reader.read({doc, small});
    }
    std::unique_ptr<html::Document> doc;
    const double parse = cpu_time_of([&] { doc = std::make_unique<html::Document>(html::parse(text)); });
    ASSERT_GE(depth_of(*doc), depth) << what;
    const double unit = linear_unit(*doc);
    for (const auto& reader : page_readers()) {
        // A reader of the text parses the page itself, so its bound adds the parse; it runs on the bare
        // and the board's pages only, the others' layouts are not its own.
        if (reader.parses_text && !text_readers) continue;
        const double bound = kBound * unit + (reader.parses_text ? parse : 0.0);
        const Run run = run_bounded(reader, {*doc, text}, bound);
        EXPECT_TRUE(run.finished) << reader.name << " on the " << what << ": " << run.seconds << " s of CPU time, bound "
                                  << bound << " s (a linear pass " << unit << " s)";
    }
}

void expect_linear_readers(const Kind& kind, const Family* family, const std::vector<Marking>& markings,
                           bool text_readers) {
    const std::size_t levels = family ? std::max<std::size_t>(1, kDepth / kind.tags.size()) : kDepth;
    const std::string small = nested_page(kind, family, Marking::everywhere, 20);
    for (const Marking marking : markings)
        expect_linear_on(nested_page(kind, family, marking, levels),
                         fmt::format("{} page, {} x {}{}", family ? family->name : "bare", levels, kind.name,
                                     marking == Marking::outer_levels ? " (inner classes at the bottom)" : ""),
                         levels, small, text_readers);
}

const Kind& kind_named(std::string_view name) {
    for (const auto& kind : kinds())
        if (kind.name == name) return kind;
    throw std::logic_error("no such kind");
}

const std::vector<Marking> kMarked = {Marking::everywhere, Marking::outer_levels};

const Family kQuote{"quote", "stats stats_item quote-section metric tabs__panel",
                    "stats stats_item stats_label stats_value quote-section metric label value tabs__panel",
                    " data-name=\"REG\""};
const Family kFilings{"filings", "profile__items profile__item profile__item--people tbl tabs__panel company__ratios stats_item grid",
                      "profile__items profile__item profile__item--people tbl tabs__panel company__ratios stats_item "
                      "stats_label stats_value grid",
                      " data-name=\"Annual\" href=\"/d/a.pdf\" target=\"_blank\" data-images=\"i.png\"", true};
const Family kIndex{"index", "tbl tabs__panel marketIndices__details stats_item marketIndices__metric topIndices__item",
                    "tbl tabs__panel marketIndices__details stats_item stats_label stats_value numRange marketIndices__metric "
                    "label metric__value topIndices__item topIndices__item__name",
                    " data-name=\"BRV100\" data-low=\"1\""};
const Family kBoard{"board", "tbl", "tbl tag tbl__symbol", " data-search=\"ABC\" href=\"/company/ABC\" data-title=\"ABC Ltd\""};

}  // namespace

TEST(NestedPages, BareTables) { expect_linear_readers(kind_named("table/tr/td"), nullptr, {Marking::bare}, true); }
TEST(NestedPages, BareTablesWithSections) {
    expect_linear_readers(kind_named("table/tbody/tr/td"), nullptr, {Marking::bare}, true);
}
TEST(NestedPages, BareDivs) { expect_linear_readers(kind_named("div"), nullptr, {Marking::bare}, true); }
TEST(NestedPages, BareLists) { expect_linear_readers(kind_named("ul/li"), nullptr, {Marking::bare}, true); }
TEST(NestedPages, BareDefinitionLists) { expect_linear_readers(kind_named("dl/dt/dd"), nullptr, {Marking::bare}, true); }
TEST(NestedPages, BareBoldRuns) { expect_linear_readers(kind_named("b"), nullptr, {Marking::bare}, true); }

TEST(NestedPages, QuoteClassesOnDivs) { expect_linear_readers(kind_named("div"), &kQuote, kMarked, false); }
TEST(NestedPages, QuoteClassesOnTables) { expect_linear_readers(kind_named("table/tbody/tr/td"), &kQuote, kMarked, false); }
TEST(NestedPages, FilingsClassesOnDivs) { expect_linear_readers(kind_named("div"), &kFilings, kMarked, false); }
TEST(NestedPages, FilingsClassesOnTables) { expect_linear_readers(kind_named("table/tbody/tr/td"), &kFilings, kMarked, false); }
TEST(NestedPages, IndexClassesOnDivs) { expect_linear_readers(kind_named("div"), &kIndex, kMarked, false); }
TEST(NestedPages, IndexClassesOnTables) { expect_linear_readers(kind_named("table/tbody/tr/td"), &kIndex, kMarked, false); }
TEST(NestedPages, BoardClassesOnDivs) { expect_linear_readers(kind_named("div"), &kBoard, kMarked, true); }
TEST(NestedPages, BoardClassesOnTables) { expect_linear_readers(kind_named("table/tbody/tr/td"), &kBoard, kMarked, true); }

TEST(NestedPages, DividendCardsAtEveryLevel) {
    // Cards nested in a grid, a label at every level: each card holding a copy of the next (so every
    // level is a wrapper of the one below), and each card wrapping only the innermost one.
    const auto grid = [](std::size_t depth, const std::function<std::string(std::size_t)>& level,
                         const std::string& innermost) {
        std::string page = "<html><body><div class=\"grid\">";
        for (std::size_t i = 0; i < depth; ++i) page += "<div>" + level(i);
        return page + innermost;
    };
    const auto copies = [](std::size_t) { return std::string("Annual Dividend 2"); };
    const auto numbered = [](std::size_t i) { return fmt::format("Dividend Yield 5%#{}", i); };
    const std::string small = grid(20, copies, "");
    expect_linear_on(grid(kDepth, copies, ""), fmt::format("page of {} cards each holding a copy of the next", kDepth),
                     kDepth, small, false);
    expect_linear_on(grid(kDepth, numbered, "<div>Dividend Yield 5%"),
                     fmt::format("page of {} cards each wrapping only the innermost", kDepth), kDepth, small, false);
}

TEST(NestedParts, ARowOrTableInACellIsReadOnItsOwnNotWithTheCell) {
    const halvane::testing::QuietEndpoints quiet;
    using halvane::frame::Value;
    // A figure beside a table nested in its label cell: the label cell's own text is the label, the
    // nested row is read once, with its own table.
    const auto quote = ep::company::detail::_extract_bid_ask_data(html::parse(
        "<table><tr><td>Bid Price<table><tr><td>Ask Price</td><td>2</td></tr></table></td><td>1</td></tr></table>"));
    ASSERT_TRUE(quote);
    EXPECT_EQ(Value(*quote), Value(Value::Map{{"BID_PRICE", Value(1)}, {"ASK_PRICE", Value(2)}}));

    // A note in a table inside a date cell, and a layout table around the history.
    const auto history = ep::historical::detail::_parse_html_table(html::parse(
        "<table><tr><td><table>"
        "<tr><td>2024-01-05<table><tr><td>note</td></tr></table></td><td>1</td><td>2</td><td>3</td><td>4</td><td>5</td></tr>"
        "<tr><td>2024-01-04</td><td>6</td><td>7</td><td>8</td><td>9</td><td>10</td></tr>"
        "</table></td><td>a</td><td>b</td><td>c</td><td>d</td><td>e</td></tr></table>"));
    ASSERT_EQ(history.num_rows(), 2u);
    EXPECT_EQ(history.column("OPEN").at(0), Value(6));
    EXPECT_EQ(history.column("OPEN").at(1), Value(1));

    // A tip in a table inside a cell of the dividend history: a row of its own after the payment
    // holding it, not part of that payment's amount.
    const auto dividends = ep::dividends::detail::_parse_dividend_history(html::parse(
        "<table><thead><tr><th>Ex-Dividend Date</th><th>Cash Amount</th></tr></thead><tbody>"
        "<tr><td>2024-03-01</td><td>0.50<table><tbody><tr><td>tip</td></tr></tbody></table></td></tr>"
        "<tr><td>2023-09-01</td><td>0.40</td></tr></tbody></table>"));
    ASSERT_TRUE(dividends);
    EXPECT_EQ(dividends->columns(), (std::vector<std::string>{"Ex-Dividend Date", "Cash Amount"}));
    ASSERT_EQ(dividends->num_rows(), 3u);
    EXPECT_EQ(dividends->column("Ex-Dividend Date").at(0), Value("2024-03-01"));
    EXPECT_EQ(dividends->column("Cash Amount").at(0), Value("0.50"));
    EXPECT_EQ(dividends->column("Ex-Dividend Date").at(1), Value("tip"));
    EXPECT_EQ(dividends->column("Ex-Dividend Date").at(2), Value("2023-09-01"));

    // A company's name with a table of details inside: the details' row is a member of its own, and
    // the name keeps only its own text.
    const auto members = ep::sectors::detail::_parse_sector_constituents_html(
        html::parse("<table><tr><td>summary</td></tr></table><table><tr><th>SYMBOL</th><th>NAME</th><th>LCP</th></tr>"
                    "<tr><td>ABC</td><td>Alpha Co<table><tr><td>XYZ</td><td>listed 1990</td></tr></table></td><td>12</td></tr>"
                    "</table>"),
        "0801");
    ASSERT_TRUE(members);
    ASSERT_EQ(members->num_rows(), 2u);
    EXPECT_EQ(members->index().label(0), Value("ABC"));
    EXPECT_EQ(members->column("COMPANY_NAME").at(0), Value("Alpha Co"));
    EXPECT_EQ(members->index().label(1), Value("XYZ"));
    EXPECT_EQ(members->column("COMPANY_NAME").at(1), Value("listed 1990"));
}
