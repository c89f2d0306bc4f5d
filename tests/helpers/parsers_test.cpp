#include "halvane/core/parsers.hpp"

#include "core/detail_parsers.hpp"

#include "halvane/core/errors.hpp"
#include "halvane/core/fetchers.hpp"
#include "halvane/endpoints/constants.hpp"
#include "halvane/frame/datetime.hpp"
#include "support/frames.hpp"

#include "support/capture_sink.hpp"
#include "support/fixture_server.hpp"
#include "support/pages.hpp"
#include "support/portal.hpp"
#include "support/pages_board.hpp"
#include "support/pages_prices.hpp"
#include "support/pages_sectors.hpp"
#include "support/sample_market.hpp"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>

namespace halvane::core::parsers {
namespace {

namespace fetchers = halvane::core::fetchers;
using halvane::testing::floats;

using frame::Column;
using frame::DataFrame;
using frame::Dtype;
using frame::Value;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

std::vector<std::string> labels(const DataFrame& df) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < df.num_rows(); ++i) out.push_back(df.index().label(i).as_text());
    return out;
}

std::string board_page(const std::string& head, const std::string& rows) {
    return testing::pages::document("Board", "<table class=\"tbl\"><thead><tr>" + head + "</tr></thead><tbody>" + rows +
                                                 "</tbody></table>");
}

// ---- quote board ----

TEST(QuoteBoard, ReadsTheFixturePortalsBoard) {
    const testing::SampleMarket market(7, 30, 1, 1'736'069'405);
    const auto rows = testing::pages::board_rows(market);
    const DataFrame df = parse_quote_board_html(testing::pages::quote_board_page(rows));

    EXPECT_THAT(df.columns(), ElementsAreArray(QUOTE_BOARD_COLUMNS));
    EXPECT_EQ(df.index().name(), "Symbol");
    ASSERT_EQ(df.num_rows(), rows.size());
    bool saw_tag = false;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto& r = rows[i];
        SCOPED_TRACE(r.symbol);
        EXPECT_EQ(df.index().label(i), Value(r.symbol + r.status));
        saw_tag = saw_tag || !r.status.empty();
        EXPECT_EQ(df.column("Sector").at(i), Value(r.sector));
        EXPECT_EQ(df.column("Listed In").at(i), Value(r.listed_in));
        EXPECT_DOUBLE_EQ(df.column("LCP").float64_data()[i], r.lcp);
        EXPECT_DOUBLE_EQ(df.column("High").float64_data()[i], r.high);
        EXPECT_DOUBLE_EQ(df.column("Current").float64_data()[i], r.current);
        EXPECT_NEAR(df.column("Change").float64_data()[i], r.current - r.lcp, 0.006);
        EXPECT_NEAR(df.column("Change %").float64_data()[i], (r.current - r.lcp) / r.lcp * 100, 0.006);
        EXPECT_EQ(df.column("Volume").at(i), Value(*r.volume));
    }
    EXPECT_TRUE(saw_tag);
    EXPECT_EQ(df.column("Volume").dtype(), Dtype::Int64);
}

class QuoteBoardPortal : public testing::PortalTest {};

TEST_F(QuoteBoardPortal, TheSamplePortalServesTheBoard) {
    const testing::SampleMarket market(7, 12, 1, 1'736'069'405);
    testing::install_sample_portal(server(), market);
    const auto text = fetchers::fetch_html(endpoints::constants::QUOTE_BOARD_URL());
    ASSERT_TRUE(text);
    const DataFrame df = parse_quote_board_html(*text);
    ASSERT_EQ(df.num_rows(), market.companies().size());
    for (std::size_t i = 0; i < df.num_rows(); ++i) {
        const auto& c = market.companies()[i];
        EXPECT_EQ(df.index().label(i), Value(c.symbol + c.status));
        EXPECT_EQ(df.column("Sector").at(i), Value(market.sector_name(c.sector)));
        EXPECT_DOUBLE_EQ(df.column("Current").float64_data()[i], c.history.back().close);
    }
}

TEST(QuoteBoard, CellsAreFoundByCaption) {
    const std::string page = board_page(
        "<th>Symbol</th><th>Volume</th><th> change  (%) </th><th>Current</th><th>Extra</th><th>Sector</th>",
        R"(<tr><td data-search="abc"><a class="tbl__symbol" href="/company/ABC">ABC</a><div class="tag">NC</div></td>
               <td>1,234,567</td><td>-0.45%</td><td>1,001.50</td><td>ignored</td><td> Commercial   Banks </td></tr>
           <tr><td><a href="/company/def">DEF</a></td><td>-</td><td>+1.5%</td><td>N/A</td><td>x</td><td></td></tr>)");
    const DataFrame df = parse_quote_board_html(page);
    EXPECT_THAT(labels(df), ElementsAre("ABCNC", "DEF"));
    EXPECT_THAT(df.columns(), ElementsAreArray(QUOTE_BOARD_COLUMNS));
    EXPECT_EQ(df.column("Sector").at(0), Value("Commercial Banks"));
    EXPECT_EQ(df.column("Sector").at(1), Value(""));
    EXPECT_DOUBLE_EQ(df.column("Current").float64_data()[0], 1001.5);
    EXPECT_TRUE(std::isnan(df.column("Current").float64_data()[1]));
    EXPECT_DOUBLE_EQ(df.column("Change %").float64_data()[0], -0.45);
    EXPECT_DOUBLE_EQ(df.column("Change %").float64_data()[1], 1.5);
    // Captions the page lacks give missing values.
    EXPECT_EQ(df.column("Listed In").at(0), Value(""));
    EXPECT_TRUE(std::isnan(df.column("Open").float64_data()[0]));
    // A missing volume keeps the column as floats.
    ASSERT_EQ(df.column("Volume").dtype(), Dtype::Float64);
    EXPECT_DOUBLE_EQ(df.column("Volume").float64_data()[0], 1234567.0);
    EXPECT_TRUE(std::isnan(df.column("Volume").float64_data()[1]));
}

TEST(QuoteBoard, StatusTagsInTheLabel) {
    struct Case {
        const char* what;
        const char* cell;
        const char* label;
    };
    const Case cases[] = {
        {"marker appended", R"(<td data-search="ABC"><div class="tag">XD</div></td>)", "ABCXD"},
        {"first board tag only", R"(<td data-search="ABC"><div class="tag">DC</div><div class="tag">XR</div><div class="tag">NC</div></td>)",
         "ABCXR"},
        {"not doubled", R"(<td data-search="ABCXD"><div class="tag">XD</div></td>)", "ABCXD"},
        {"tag in the link text is kept once", R"(<td><a class="tbl__symbol"><strong>ABC</strong> XD</a></td>)", "ABCXD"},
        {"no tag", R"(<td data-search="ABC"></td>)", "ABC"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const DataFrame df = parse_quote_board_html(board_page("<th>SYMBOL</th>", std::string("<tr>") + c.cell + "</tr>"));
        EXPECT_THAT(labels(df), ElementsAre(c.label));
    }
}

TEST(QuoteBoard, RowsWithoutACodeAreSkippedAndOrderKept) {
    const DataFrame df = parse_quote_board_html(board_page(
        "<th>SYMBOL</th><th>CURRENT</th>",
        "<tr><td>ZZZ</td><td>1</td></tr><tr><td> </td><td>2</td></tr><tr></tr><tr><td>AAA</td><td>3</td></tr>"
        "<tr><td>ZZZ</td><td>4</td></tr>"));
    EXPECT_THAT(labels(df), ElementsAre("ZZZ", "AAA", "ZZZ"));
    EXPECT_THAT(floats(df, "Current"), ElementsAre(1, 3, 4));
}

TEST(QuoteBoard, PagesWithoutTheBoardGiveAnEmptyTable) {
    const std::string no_head = testing::pages::document(
        "x", "<table class=\"tbl\"><tbody><tr><td>ABC</td></tr></tbody></table><table><thead></thead><tbody></tbody></table>");
    for (const std::string& page : {std::string(), std::string("<p>maintenance</p>"), no_head}) {
        const DataFrame df = parse_quote_board_html(page);
        EXPECT_TRUE(df.empty());
        EXPECT_EQ(df.num_rows(), 0u);
        EXPECT_THAT(df.columns(), ElementsAreArray(QUOTE_BOARD_COLUMNS));
        EXPECT_EQ(df.index().name(), "Symbol");
    }
}

TEST(QuoteBoard, FirstCompleteBoardTableIsRead) {
    const std::string page = testing::pages::document(
        "x", "<table class=\"tbl\"><tbody><tr><td>OLD</td></tr></tbody></table>"
             "<table class=\"tbl\"><thead><tr><th>SYMBOL</th></tr></thead><tbody><tr><td>NEW</td></tr></tbody></table>");
    EXPECT_THAT(labels(parse_quote_board_html(page)), ElementsAre("NEW"));
}

TEST(QuoteBoard, OnlyTheBoardsOwnCaptionsAreKnown) {
    struct Case {
        const char* caption;
        const char* column;  // where the value lands, or nullptr for nowhere
    };
    const Case cases[] = {
        {"LCP", "LCP"},           {"PREV", nullptr},          {"Last Close", nullptr}, {"CHANGE (%)", "Change %"},
        {"CHANGE %", "Change %"}, {"%CHANGE", "Change %"},    {" change  % ", "Change %"}, {"CHANGE%", nullptr},
        {"PERCENT CHANGE", nullptr}, {"VOL", nullptr},       {"VOLUME", "Volume"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.caption);
        const DataFrame df = parse_quote_board_html(board_page(std::string("<th>SYMBOL</th><th>") + c.caption + "</th>",
                                                               "<tr><td>ABC</td><td>7</td></tr>"));
        ASSERT_EQ(df.num_rows(), 1u);
        for (const auto name : QUOTE_BOARD_COLUMNS) {
            if (name == "Sector" || name == "Listed In") continue;
            const double v = df.column(name).to_float64()[0];
            if (c.column && name == c.column)
                EXPECT_EQ(v, 7.0) << name;
            else
                EXPECT_TRUE(std::isnan(v)) << name;
        }
    }
}

// Rows against the captions SYMBOL, SECTOR, OPEN, HIGH, LOW, VOLUME.
TEST(QuoteBoard, RowsAreReadOnTheGridOfTheCaptions) {
    struct Case {
        const char* what;
        const char* cells;  // after the symbol cell
        bool kept;
        const char* sector;
        double open, high, low, volume;  // NaN: missing
        const char* symbol = R"(<td data-search="ABC"><div class="tag">XD</div></td>)";
    };
    const double nan = std::nan("");
    const Case cases[] = {
        {"complete", "<td>Banks</td><td>1</td><td>2</td><td>3</td><td>4</td>", true, "Banks", 1, 2, 3, 4},
        {"fifth cell lost", "<td>Banks</td><td>1</td><td>2</td><td>4</td>", false, "", 0, 0, 0, 0},
        {"only the code", "", false, "", 0, 0, 0, 0},
        {"cells past the last caption", "<td>Banks</td><td>1</td><td>2</td><td>3</td><td>4</td><td>5</td><td>6</td>",
         true, "Banks", 1, 2, 3, 4},
        {"one cell over two captions", "<td>Banks</td><td colspan=\"2\">1</td><td>3</td><td>4</td>", true, "Banks", nan,
         nan, 3, 4},
        {"over three captions", "<td colspan=\"3\">Banks</td><td>3</td><td>4</td>", true, "", nan, nan, 3, 4},
        {"last cell over the end", "<td>Banks</td><td>1</td><td>2</td><td colspan=\"2\">3</td>", true, "Banks", 1, 2, nan,
         nan},
        {"short even with a span", "<td>Banks</td><td colspan=\"2\">1</td><td>4</td>", false, "", 0, 0, 0, 0},
        {"colspan one, zero or no number",
         "<td colspan=\"1\">Banks</td><td colspan=\"0\">1</td><td colspan=\"x\">2</td><td colspan=\" 1\">3</td><td>4</td>",
         true, "Banks", 1, 2, 3, 4},
        {"a plus sign", "<td>Banks</td><td colspan=\"+2\">1</td><td>3</td><td>4</td>", true, "Banks", nan, nan, 3, 4},
        {"a span past every caption", "<td colspan=\"99999\">Banks</td>", true, "", nan, nan, nan, nan},
        {"symbol cell over the sector", "<td>1</td><td>2</td><td>3</td><td>4</td>", true, "", 1, 2, 3, 4,
         R"(<td colspan="2" data-search="ABC"><div class="tag">XD</div></td>)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testing::ScopedCapture capture;
        const DataFrame df = parse_quote_board_html(board_page(
            "<th>SYMBOL</th><th>SECTOR</th><th>OPEN</th><th>HIGH</th><th>LOW</th><th>VOLUME</th>",
            std::string("<tr><td>AAA</td><td>Energy</td><td>9</td><td>9</td><td>9</td><td>9</td></tr><tr>") + c.symbol + c.cells +
                "</tr><tr><td>ZZZ</td><td>Energy</td><td>8</td><td>8</td><td>8</td><td>8</td></tr>"));
        const auto debug = capture.messages(spdlog::level::debug);
        if (!c.kept) {
            EXPECT_THAT(labels(df), ElementsAre("AAA", "ZZZ"));
            EXPECT_THAT(floats(df, "Open"), ElementsAre(9, 8));
            ASSERT_EQ(debug.size(), 1u);
            EXPECT_THAT(debug[0], ::testing::StartsWith("Skipping quote board row ABCXD: "));
            continue;
        }
        EXPECT_TRUE(debug.empty());
        ASSERT_THAT(labels(df), ElementsAre("AAA", "ABCXD", "ZZZ"));
        EXPECT_EQ(df.column("Sector").at(1), Value(c.sector));
        const auto same = [](double got, double want) { return std::isnan(want) ? std::isnan(got) : got == want; };
        EXPECT_PRED2(same, floats(df, "Open")[1], c.open);
        EXPECT_PRED2(same, floats(df, "High")[1], c.high);
        EXPECT_PRED2(same, floats(df, "Low")[1], c.low);
        EXPECT_PRED2(same, floats(df, "Volume")[1], c.volume);
        EXPECT_THAT(floats(df, "Low"), ElementsAre(9, ::testing::_, 8));
    }
}

TEST(QuoteBoard, ACaptionOverSeveralColumnsTakesACellOfTheSameWidth) {
    const DataFrame df = parse_quote_board_html(board_page(
        "<th>SYMBOL</th><th colspan=\"2\">OPEN</th><th>LOW</th>",
        "<tr><td>AAA</td><td colspan=\"2\">1</td><td>3</td></tr><tr><td>BBB</td><td>1</td><td>2</td><td>3</td></tr>"
        "<tr><td>CCC</td><td>1</td><td>3</td></tr>"));
    EXPECT_THAT(labels(df), ElementsAre("AAA", "BBB"));
    EXPECT_EQ(floats(df, "Open")[0], 1.0);
    EXPECT_TRUE(std::isnan(floats(df, "Open")[1]));
    EXPECT_THAT(floats(df, "Low"), ElementsAre(3, 3));
}

TEST(QuoteBoard, RecordsEachRowsCodeAndTags) {
    const DataFrame df = parse_quote_board_html(board_page(
        "<th>SYMBOL</th><th>CURRENT</th>",
        R"(<tr><td data-search="ABC"><div class="tag">NC</div></td><td>1</td></tr>
           <tr><td data-search="ABCNC"></td><td>2</td></tr>
           <tr><td data-search="LOST"></td></tr>
           <tr><td> </td><td>3</td></tr>
           <tr><td data-search="DEF"><div class="tag">DC</div><div class="tag">XD</div></td><td>4</td></tr>)"));
    EXPECT_THAT(labels(df), ElementsAre("ABCNC", "ABCNC", "DEFXD"));
    ASSERT_TRUE(df.attrs().contains("symbol_codes"));
    // Each entry ends with its row's digest, which tells the two ABCNC rows apart.
    Json codes = df.attrs()["symbol_codes"];
    const auto digests = halvane::core::parsers::detail::row_digests(df);
    ASSERT_EQ(codes.size(), digests.size());
    for (std::size_t i = 0; i < codes.size(); ++i) {
        EXPECT_EQ(codes[i].items().begin().key(), "symbol");
        EXPECT_EQ(codes[i]["digest"], digests[i]);
        codes[i].erase("digest");
    }
    EXPECT_NE(digests[0], digests[1]);
    EXPECT_EQ(codes, Json::parse(R"([{"symbol": "ABC", "tags": ["NC"]},
                                     {"symbol": "ABCNC", "tags": []},
                                     {"symbol": "DEF", "tags": ["DC", "XD"]}])"));
    const DataFrame none = parse_quote_board_html("<p>maintenance</p>");
    EXPECT_EQ(none.attrs().value("symbol_codes", Json()), Json::array());
}

TEST(OrderBook, RecordsEachRowsCodeAndTagsAsTheBoardDoes) {
    using testing::pages::BidLadderRow;
    const auto row = [](std::string symbol, std::string status, double bid) {
        return BidLadderRow{std::move(symbol), std::move(status), "Some Limited", 100, bid, bid + 0.5, 200};
    };
    const DataFrame df = parse_bidladder_html(
        testing::pages::bid_ladder_page({row("ABC", "NC", 1), row("ABCNC", "", 3), row("DEF", "XD", 4)}));
    EXPECT_THAT(labels(df), ElementsAre("ABCNC", "ABCNC", "DEFXD"));
    Json codes = df.attrs().at("symbol_codes");
    const auto digests = detail::row_digests(df);
    ASSERT_EQ(codes.size(), digests.size());
    for (std::size_t i = 0; i < codes.size(); ++i) {
        EXPECT_EQ(codes[i]["digest"], digests[i]);
        codes[i].erase("digest");
    }
    EXPECT_EQ(codes, Json::parse(R"([{"symbol": "ABC", "tags": ["NC"]},
                                     {"symbol": "ABCNC", "tags": []},
                                     {"symbol": "DEF", "tags": ["XD"]}])"));
    EXPECT_EQ(parse_bidladder_html("<p>closed</p>").attrs().value("symbol_codes", Json()), Json::array());
}

TEST(RecordedCodes, EachRowTakesTheEntryItAgreesWith) {
    // "ABC" tagged NC and the listed "ABCNC" share the label ABCNC; XYZ stands between them.
    const auto read = [](double abc, double abcnc) {
        return parse_quote_board_html(board_page(
            "<th>SYMBOL</th><th>CURRENT</th>",
            fmt::format(R"(<tr><td data-search="ABC"><div class="tag">NC</div></td><td>{}</td></tr>
                           <tr><td data-search="XYZ"></td><td>2</td></tr>
                           <tr><td data-search="ABCNC"></td><td>{}</td></tr>)",
                        abc, abcnc)));
    };
    const DataFrame apart = read(1, 3), alike = read(1, 1);
    const auto reversed = [](const DataFrame& b) { return b.iloc(std::vector<std::size_t>{2, 1, 0}); };
    const auto without_digests = [](DataFrame b) {
        for (auto& entry : b.attrs()["symbol_codes"]) entry.erase("digest");
        return b;
    };
    const auto broken_first = [](DataFrame b) {
        b.attrs()["symbol_codes"][0]["symbol"] = 7;
        return b;
    };
    struct Case {
        const char* what;
        DataFrame table;
        std::vector<std::string> codes;  // "" where the row has no entry
    };
    const Case cases[] = {
        {"as read", apart, {"ABC", "XYZ", "ABCNC"}},
        {"reversed", reversed(apart), {"ABCNC", "XYZ", "ABC"}},
        {"alike in every cell, as read", alike, {"ABC", "XYZ", "ABCNC"}},
        // Moved, the two rows alike in label and cells agree with the entries of two securities.
        {"alike in every cell, moved", alike.iloc(std::vector<std::size_t>{1, 2, 0}), {"XYZ", "", ""}},
        {"a record without digests, as read", without_digests(apart), {"ABC", "XYZ", "ABCNC"}},
        // Without digests a moved row cannot be told: an entry is trusted only at its own place.
        {"a record without digests, moved", without_digests(apart.iloc(std::vector<std::size_t>{1, 0, 2})), {"", "", ""}},
        {"an entry whose code is no text", broken_first(apart), {"", "XYZ", "ABCNC"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto codes = detail::recorded_codes(c.table);
        ASSERT_TRUE(codes);
        std::vector<std::string> got;
        for (const auto& code : *codes) got.emplace_back(code.entry ? code.symbol : "");
        EXPECT_EQ(got, c.codes);
    }
    DataFrame relabelled = apart.reset_index();
    EXPECT_FALSE(detail::recorded_codes(relabelled));  // no text labels to check the entries by
    EXPECT_FALSE(detail::recorded_codes(DataFrame()));
}

TEST(QuoteBoard, RowDigestsFollowTheCellsValues) {
    using halvane::core::parsers::detail::row_digests;
    using halvane::frame::Column;
    using halvane::frame::TextCell;
    const double nan = std::nan("");
    // Rows 0 and 1 hold the same values (an integer and its float, -0.0 and 0.0); every other row
    // differs from row 0 in one cell's value or kind.
    const DataFrame df = DataFrame::from_columns(
        {{"n", Column::float64({5.0, 5.0, 5.5, 5.0, 5.0, nan, 5.0})},
         {"z", Column::float64({0.0, -0.0, 0.0, 0.0, 0.0, 0.0, 0.0})},
         {"t", Column::text({"Banks", "Banks", "Banks", "Bank", "", "Banks", ""},
                            {TextCell::Present, TextCell::Present, TextCell::Present, TextCell::Present,
                             TextCell::Present, TextCell::Present, TextCell::None})}});
    const auto d = row_digests(df);
    EXPECT_EQ(d[0], d[1]);
    for (std::size_t i = 2; i < d.size(); ++i) EXPECT_NE(d[0], d[i]) << i;
    EXPECT_NE(d[4], d[6]);  // an empty text is not a missing one
    const DataFrame ints = DataFrame::from_columns({{"n", Column::int64({5})}, {"z", Column::float64({0.0})},
                                                    {"t", Column::text({"Banks"})}});
    EXPECT_EQ(row_digests(ints)[0], d[0]);
    // Every missing cell is one value: a NaN, an NA of "Int64", a missing text and a missing object.
    const auto one_row = [](Column n, Column t) {
        return row_digests(DataFrame::from_columns({{"n", std::move(n)}, {"t", std::move(t)}}))[0];
    };
    EXPECT_EQ(one_row(Column::float64({nan}), Column::text({""}, {TextCell::None})),
              one_row(Column::nullable_int64({0}, {false}), Column::object({Value()})));
    // The same cells give the same digests in every process and on every build, so metadata that
    // holds them stays reproducible.
    const DataFrame fixed = DataFrame::from_columns(
        {{"Sector", Column::text({"Banks", "Cement and Construction", ""}, {TextCell::Present, TextCell::Present,
                                                                          TextCell::None})},
         {"Current", Column::float64({12.5, -0.0, nan})},
         {"Volume", Column::int64({1000, 0, -7})}});
    EXPECT_EQ(row_digests(fixed),
              (std::vector<std::uint64_t>{14916019120770374763ULL, 8112837659568860487ULL, 8301644486657392674ULL}));
}

// ---- price series ----

class Series : public ::testing::Test {
protected:
    void TearDown() override { endpoints::constants::reset_settings(); }
    static std::int64_t ns(int y, unsigned mo, unsigned d, int h = 0, int mi = 0, int s = 0) {
        return frame::make_timestamp(y, mo, d, h, mi, s).ns;
    }
};

TEST_F(Series, IntradayRowsSortedInTheExchangeZone) {
    endpoints::constants::set_exchange_timezone("Asia/Tashkent");
    const Json data = Json::parse(R"({"status":1,"data":[[1736073000,101.5,300],[1736072700.5,"101.25",200],[1736072400,101,100]]})");
    const auto df = parse_pricetrail_intraday_json(data);
    ASSERT_TRUE(df);
    EXPECT_THAT(df->columns(), ElementsAre("TIMESTAMP", "PRICE", "VOLUME"));
    EXPECT_TRUE(df->index().is_range());
    const Column& t = df->column("TIMESTAMP");
    EXPECT_EQ(t.zone(), "Asia/Tashkent");
    EXPECT_EQ(t.datetime_data()[0], 1'736'072'400'000'000'000);
    EXPECT_EQ(t.datetime_data()[1], 1'736'072'700'500'000'000);
    EXPECT_EQ(frame::date_parts(t.at(0).as_timestamp()).hour, 15);  // 10:20 UTC is 15:20 in Tashkent
    EXPECT_THAT(floats(*df, "PRICE"), ElementsAre(101.0, 101.25, 101.5));
    EXPECT_EQ(df->column("VOLUME").dtype(), Dtype::Int64);
    EXPECT_THAT(floats(*df, "VOLUME"), ElementsAre(100, 200, 300));
}

TEST_F(Series, IntradayFromTheFixturePortal) {
    const testing::SampleMarket market(3, 2, 1, 1'736'069'405);
    const auto& ticks = market.companies()[0].intraday;
    const auto df = parse_pricetrail_intraday_json(Json::parse(testing::pages::intraday_series_json(ticks)));
    ASSERT_TRUE(df);
    ASSERT_EQ(df->num_rows(), ticks.size());
    EXPECT_EQ(df->column("TIMESTAMP").datetime_data()[0], ticks.front().time * 1'000'000'000);
    EXPECT_DOUBLE_EQ(df->column("PRICE").float64_data().back(), ticks.back().price);
}

TEST_F(Series, IntradayColumnForm) {
    const auto df = parse_pricetrail_intraday_json(Json::parse(R"({"data":{"TIMESTAMP":[20,10],"PRICE":[2.0,1.0],"X":["b","a"]}})"));
    ASSERT_TRUE(df);
    EXPECT_THAT(df->columns(), ElementsAre("TIMESTAMP", "PRICE", "X", "VOLUME"));
    EXPECT_EQ(df->column("TIMESTAMP").datetime_data()[0], 10'000'000'000);
    EXPECT_EQ(df->column("X").at(0), Value("a"));
    EXPECT_TRUE(df->column("VOLUME").is_missing(0));
}

TEST_F(Series, EndOfDayRowsNamedCloseVolumeOpen) {
    const testing::SampleMarket market(3, 2, 1, 1'736'069'405);
    const auto& bars = market.companies()[1].history;
    for (const bool ms : {false, true}) {
        SCOPED_TRACE(ms);
        const auto df = parse_pricetrail_eod_json(Json::parse(testing::pages::eod_series_json(bars, ms)));
        ASSERT_TRUE(df);
        EXPECT_THAT(df->columns(), ElementsAre("CLOSE", "VOLUME", "OPEN"));
        EXPECT_EQ(df->index().name(), "DATE");
        EXPECT_TRUE(df->index().is_datetime());
        EXPECT_TRUE(df->index().level().zone().empty());
        ASSERT_EQ(df->num_rows(), bars.size());
        for (std::size_t i = 0; i < bars.size(); ++i) {
            EXPECT_EQ(df->index().level().datetime_data()[i], bars[i].date * 1'000'000'000);
            EXPECT_DOUBLE_EQ(df->column("CLOSE").float64_data()[i], bars[i].close);
            EXPECT_DOUBLE_EQ(df->column("OPEN").float64_data()[i], bars[i].open);
            EXPECT_EQ(df->column("VOLUME").at(i), Value(bars[i].volume));
        }
    }
}

TEST_F(Series, EndOfDayUnitFromTheFirstRow) {
    struct Case {
        const char* what;
        const char* json;
        std::vector<std::int64_t> ns;
    };
    const Case cases[] = {
        {"just above 1e12 is milliseconds", R"({"data":[[1000000000001,1,1,1]]})", {1'000'000'000'001'000'000}},
        {"first row decides for all", R"({"data":[[1700000000000,1,1,1],[1700086400,1,1,1]]})",
         {1'700'086'400'000'000, 1'700'000'000'000'000'000}},
        {"seconds", R"({"data":[[1700086400,1,1,1],[1700000000,1,1,1]]})",
         {1'700'000'000'000'000'000, 1'700'086'400'000'000'000}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto df = parse_pricetrail_eod_json(Json::parse(c.json));
        ASSERT_TRUE(df);
        const auto v = df->index().level().datetime_data();
        EXPECT_EQ(std::vector<std::int64_t>(v.begin(), v.end()), c.ns);
    }
    // Exactly 1e12 is read as seconds, which no date-time holds.
    EXPECT_THROW((void)parse_pricetrail_eod_json(Json::parse(R"({"data":[[1000000000000,1,1,1]]})")), ValueError);
}

TEST_F(Series, EndOfDayRowOfThreeValuesHasNoOpen) {
    const auto df = parse_pricetrail_eod_json(Json::parse(R"({"data":[[86400,10.5,100],[0,9.5,50,9.0]]})"));
    ASSERT_TRUE(df);
    EXPECT_THAT(floats(*df, "CLOSE"), ElementsAre(9.5, 10.5));
    EXPECT_DOUBLE_EQ(df->column("OPEN").float64_data()[0], 9.0);
    EXPECT_TRUE(std::isnan(df->column("OPEN").float64_data()[1]));
}

TEST_F(Series, EndOfDayColumnFormKeepsItsColumns) {
    const auto df = parse_pricetrail_eod_json(Json::parse(
        R"({"data":{"DATE":["2025-01-06","2025-01-03"],"OPEN":[2,1],"HIGH":[3,2],"LOW":[1,0.5],"CLOSE":[2.5,1.5],"VOLUME":[20,10]}})"));
    ASSERT_TRUE(df);
    EXPECT_THAT(df->columns(), ElementsAre("OPEN", "HIGH", "LOW", "CLOSE", "VOLUME"));
    EXPECT_EQ(df->index().name(), "DATE");
    EXPECT_EQ(df->index().level().datetime_data()[0], ns(2025, 1, 3));
    EXPECT_THAT(floats(*df, "CLOSE"), ElementsAre(1.5, 2.5));
}

TEST_F(Series, NoSeries) {
    for (const char* text : {R"({"status":0})", "null", "42", R"([[1,2,3]])", R"({"data":null})"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(parse_pricetrail_intraday_json(Json::parse(text)));
        EXPECT_FALSE(parse_pricetrail_eod_json(Json::parse(text)));
    }
}

TEST_F(Series, EmptySeriesGivesColumnsWithoutRows) {
    const Json empty = Json::parse(R"({"data":[]})");
    const auto intraday = parse_pricetrail_intraday_json(empty);
    ASSERT_TRUE(intraday);
    EXPECT_EQ(intraday->num_rows(), 0u);
    EXPECT_THAT(intraday->columns(), ElementsAre("TIMESTAMP", "PRICE", "VOLUME"));
    const auto eod = parse_pricetrail_eod_json(empty);
    ASSERT_TRUE(eod);
    EXPECT_EQ(eod->num_rows(), 0u);
    EXPECT_THAT(eod->columns(), ElementsAre("CLOSE", "VOLUME", "OPEN"));
    EXPECT_EQ(eod->index().name(), "DATE");
}

TEST_F(Series, MalformedRowsAreValueErrors) {
    for (const char* text : {R"({"data":[[1,2,3],[4,5]]})", R"({"data":[[1,2,3],"x"]})", R"({"data":[["soon",2,3]]})",
                             R"({"data":[[null,2,3]]})"}) {
        SCOPED_TRACE(text);
        EXPECT_THROW((void)parse_pricetrail_intraday_json(Json::parse(text)), ValueError);
        EXPECT_THROW((void)parse_pricetrail_eod_json(Json::parse(text)), ValueError);
    }
}

}  // namespace
}  // namespace halvane::core::parsers
