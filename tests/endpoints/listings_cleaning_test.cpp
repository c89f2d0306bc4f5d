// The per-value rules and the cleaning steps of both listings.

#include "endpoints/detail_listings.hpp"
#include "halvane/core/errors.hpp"
#include "halvane/endpoints/clearroster.hpp"
#include "halvane/endpoints/faultroster.hpp"
#include "support/frames.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace cr = halvane::endpoints::clearroster;
namespace fr = halvane::endpoints::faultroster;
namespace frame = halvane::frame;
using frame::Column;
using frame::DataFrame;
using frame::Value;
using halvane::testing::floats;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

namespace {

// Stands for a missing number in inputs and expectations. It equals nothing, itself included, so
// results are checked with isnan instead of EXPECT_EQ.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

/// A raw listing as the loader builds it: text columns, "" in a row's cell read as missing when the
/// row is shorter.
DataFrame raw(const std::vector<std::string>& captions, const std::vector<std::vector<std::string>>& rows) {
    // Each row must have at least as many cells as there are captions, since row[c] is not
    // bounds-checked. The index length comes from rows.size(), so captions without rows give a
    // valid empty table.
    frame::ColumnList columns;
    for (std::size_t c = 0; c < captions.size(); ++c) {
        std::vector<std::string> cells;
        for (const auto& row : rows) cells.push_back(row[c]);
        columns.emplace_back(captions[c], Column::text(std::move(cells)));
    }
    return DataFrame::from_columns(std::move(columns), frame::Index::range(rows.size()));
}

// The caption order is also the cell order in one_row and in the helper that drops one column;
// changing it here means changing both.
const std::vector<std::string> kCaptions = {"Symbol", "Name", "Sector", "ClearingType", "Shares", "Free Float", "Listed In"};

// Varies only the cells that the derived columns depend on; everything else is a plain valid
// listing.
DataFrame one_row(const std::string& shares, const std::string& free_float, const std::string& sector = "CEMENT") {
    return raw(kCaptions, {{"ALPH", "Alpha", sector, "CDS", shares, free_float, "BRV100"}});
}

}  // namespace

// ---- per-value rules ----

TEST(ListingMemberships, LongestCodeAtEachPositionReportedOnceInTheFixedOrder) {
    // The text is scanned left to right and the longest code at each position is consumed whole,
    // so "BRV100PR" never also counts as BRV100. No separator is needed: "ALLCAPHLMALLCAP" splits
    // into two codes. The result follows a fixed order rather than the text's, which is why
    // "HLM30BRV30" gives BRV30 first, and repeats are dropped.
    const struct {
        Value listed_in;
        std::vector<std::string> codes;
    } cases[] = {
        {"ALLCAPHLMALLCAP", {"ALLCAP", "HLMALLCAP"}},
        {"HLMALLCAP", {"HLMALLCAP"}},  // the shorter code inside a longer one is not stated
        {"BRV100PR", {"BRV100PR"}},
        {"HLM30BRV30", {"BRV30", "HLM30"}},
        {"ALLCAPALLCAP", {"ALLCAP"}},
        {"NMI30 BRV100PR-HLM30", {"BRV100PR", "NMI30", "HLM30"}},
        {"BRVALLCAP", {}},  // the portal's other code, matched but not reported
        {"BRV100BRVALLCAP", {"BRV100"}},
        {"BRV100,ALLCAP", {"ALLCAP", "BRV100"}},
        {"allcap hlm30", {}},
        {"", {}},
        {Value(kNaN), {}},
        {Value(), {}},
        {Value(0), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.listed_in.repr());
        EXPECT_EQ(cr::detail::_parse_index_memberships(c.listed_in), c.codes);
        EXPECT_EQ(fr::detail::_parse_index_memberships(c.listed_in), c.codes);
    }
    // Zero is treated as missing and gives an empty list, whereas any other number, such as 5,
    // reaches the text handling and throws.
    EXPECT_THROW(cr::detail::_parse_index_memberships(Value(5)), halvane::TypeError);
}

TEST(ListingMarketCap, EachThresholdBelongsToTheHigherClass) {
    // The class depends on the number of shares alone, with no price involved. Lower bounds are
    // inclusive at 1,000,000,000, 100,000,000 and 10,000,000, and values are not rounded first:
    // 9,999,999.5 stays Micro Cap. Zero and negatives are Micro Cap; only missing values are
    // Unknown.
    const struct {
        Value shares;
        const char* category;
    } cases[] = {
        {1'000'000'000, "Large Cap"}, {999'999'999, "Mid Cap"},    {100'000'000, "Mid Cap"},
        {99'999'999, "Small Cap"},    {10'000'000, "Small Cap"},   {9'999'999, "Micro Cap"},
        {1e9, "Large Cap"},           {9'999'999.5, "Micro Cap"},  {0, "Micro Cap"},
        {-5, "Micro Cap"},            {Value(kNaN), "Unknown"},    {Value(), "Unknown"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shares.repr());
        EXPECT_EQ(cr::detail::_categorize_market_cap(c.shares), c.category);
        EXPECT_EQ(fr::detail::_categorize_market_cap(c.shares), c.category);
    }
    // Text is not converted here even when it looks like a number, so the counts have to be
    // numeric before this rule runs.
    EXPECT_THROW(cr::detail::_categorize_market_cap(Value("100")), halvane::TypeError);
}

TEST(ListingSectorLabels, TablesFirstThenTheTitleCasedFallback) {
    // The two listings share the fallback but not every table entry, hence two expected labels.
    // The fallback shrinks each run of whitespace to one space without trimming, so "  CEMENT"
    // keeps one leading space. It turns " & " into " and " but leaves "OIL&GAS" alone, and
    // capitalises each letter that follows a non-letter, so "3RD" becomes "3Rd". Tabs,
    // non-breaking spaces and non-ASCII letters take part as well.
    const struct {
        Value sector;
        const char* compliant;
        const char* non_compliant;
    } cases[] = {
        {"CLOSE - END MUTUAL FUND", "Close - End Mutual Fund", "Close-End Mutual Fund"},
        {"CLOSE-END MUTUAL FUND", "Close-End Mutual Fund", "Close-End Mutual Fund"},
        {"INV. BANKS / INV. COS. / SECURITIES COS.", "Investment Banks and Securities", "Investment Banks and Securities"},
        {"PAPER, BOARD & PACKAGING", "Paper, Board and Packaging", "Paper Board and Packaging"},
        {"PAPER BOARD & PACKAGING", "Paper Board and Packaging", "Paper Board and Packaging"},
        {"LEASING COMPANIES", "Leasing Companies", "Leasing Companies"},
        {"SUGAR  &  ALLIED INDUSTRIES", "Sugar and Allied Industries", "Sugar and Allied Industries"},
        {"  CEMENT", " Cement", " Cement"},
        {"CEMENT ", "Cement ", "Cement "},
        {"cement", "Cement", "Cement"},
        {"3RD PARTY", "3Rd Party", "3Rd Party"},
        {"OIL&GAS  /EXPLORATION", "Oil&Gas /Exploration", "Oil&Gas /Exploration"},
        {"ROADS\t/\u00A0BRIDGES", "Roads / Bridges", "Roads / Bridges"},
        {"\u00C9TAT & \u00D6L", "\u00C9tat and \u00D6l", "\u00C9tat and \u00D6l"},
        {"STRA\u1E9EE", "Stra\u00DFe", "Stra\u00DFe"},
        {"", "Unknown", "Unknown"},
        {Value(kNaN), "Unknown", "Unknown"},
        {Value(), "Unknown", "Unknown"},
        {Value(0), "Unknown", "Unknown"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sector.repr());
        EXPECT_EQ(cr::detail::_normalize_sector_name(c.sector), c.compliant);
        EXPECT_EQ(fr::detail::_normalize_sector_name(c.sector), c.non_compliant);
    }
    // As with memberships, zero counts as missing and gives Unknown, but other non-text values
    // throw, true included.
    EXPECT_THROW(cr::detail::_normalize_sector_name(Value(7)), halvane::TypeError);
    EXPECT_THROW(fr::detail::_normalize_sector_name(Value(true)), halvane::TypeError);
}

// Labels may differ only through keys that one table has and the other lacks; a key present in
// both must map to one label.
TEST(ListingSectorLabels, CommonKeysOfTheTwoTablesAgree) {
    std::size_t common = 0;
    for (const auto& [key, label] : fr::detail::sector_mappings)
        for (const auto& [other_key, other_label] : cr::detail::sector_mappings)
            if (key == other_key) {
                ++common;
                EXPECT_EQ(label, other_label) << key;
            }
    // Pinning the count keeps the test from passing with nothing compared. Adding or removing a
    // shared key means updating this number.
    EXPECT_EQ(common, 14u);
}

// ---- cleaning ----

TEST(ListingCleaning, ColumnsInPageOrderDerivedOnesAppendedExtraColumnsUntouched) {
    DataFrame compliant = raw({"Symbol", "Name", "Sector", "ClearingType", "Shares", "Free Float", "Listed In", "Remarks"},
                              {{"ALPH", " Alpha Cement, Ltd. ", "CEMENT", "CDS", "14,973,750", "3,000,000", "ALLCAPBRV100",
                                "  as written  "}});
    // The copy is taken before cleaning, so the comparison below proves that the caller's table is
    // left unmodified.
    const DataFrame before = compliant.copy();
    const DataFrame clean = cr::detail::_clean_clearroster_data(compliant);
    EXPECT_TRUE(compliant.equals(before));
    EXPECT_THAT(clean.columns(), ElementsAre("SYMBOL", "NAME", "SECTOR", "CLEARING_TYPE", "SHARES", "FREE_FLOAT", "LISTED_IN",
                                             "Remarks", "INDEX_MEMBERSHIPS", "FREE_FLOAT_PERCENTAGE", "MARKET_CAP_CATEGORY"));
    // Row entries follow column order, so the numeric positions used below match the list just
    // checked: 4 is SHARES and 9 is FREE_FLOAT_PERCENTAGE.
    const Value::Map row = clean.row(0);
    EXPECT_EQ(row[1].second, Value("Alpha Cement, Ltd."));  // stripped; the comma stays
    EXPECT_EQ(row[2].second, Value("Cement"));
    EXPECT_EQ(clean.column("SHARES").dtype_name(), "int64");
    EXPECT_EQ(row[4].second, Value(14'973'750));
    // "Remarks" has no entry in the column map, so it keeps its caption and even its outer spaces;
    // the stripping applies to NAME.
    EXPECT_EQ(row[7].second, Value("  as written  "));
    EXPECT_EQ(row[8].second, Value(Value::List{"ALLCAP", "BRV100"}));
    // 3,000,000 / 14,973,750 is about 20.0351 percent, which rounds to 20.04.
    EXPECT_EQ(row[9].second, Value(20.04));
    // 14,973,750 lies between ten million and a hundred million shares.
    EXPECT_EQ(row[10].second, Value("Small Cap"));

    DataFrame non_compliant = raw(
        {"Symbol", "Name", "Sector", "Non-Compliance of Orlith Regulations", "ClearingType", "Shares", "Free Float", "Listed In"},
        {{"BETA", "Beta", "CLOSE - END MUTUAL FUND", "5.11.1.(a,b,c) 5.11.2(a)", "CDS", "10", "5", ""}});
    const DataFrame before_nc = non_compliant.copy();
    const DataFrame nc = fr::detail::_clean_faultroster_data(non_compliant);
    EXPECT_TRUE(non_compliant.equals(before_nc));
    EXPECT_THAT(nc.columns(), ElementsAre("SYMBOL", "NAME", "SECTOR", "NON_COMPLIANCE", "CLEARING_TYPE", "SHARES", "FREE_FLOAT",
                                          "LISTED_IN", "INDEX_MEMBERSHIPS", "FREE_FLOAT_PERCENTAGE", "MARKET_CAP_CATEGORY",
                                          "COMPLIANCE_STATUS"));
    const Value::Map nc_row = nc.row(0);
    // The other listing's fallback would give "Close - End Mutual Fund" for this sector, so this
    // value shows that each cleaner uses its own table.
    EXPECT_EQ(nc_row[2].second, Value("Close-End Mutual Fund"));
    EXPECT_EQ(nc_row[3].second, Value("5.11.1.(a,b,c) 5.11.2(a)"));
    // An empty "Listed In" becomes an empty list, not a missing value.
    EXPECT_EQ(nc_row[8].second, Value(Value::List{}));
    EXPECT_EQ(nc_row[11].second, Value("Non-Compliant"));
}

TEST(ListingCleaning, FreeFloatPercentageToTwoDecimalsOnlyOverPositiveShares) {
    // 1 / 800 is exactly 12.5 hundredths of a percent, 0.125, and the tie goes to the even digit,
    // giving 0.12 rather than 0.13. Shares of zero or below give NaN instead of an infinity or a
    // negative percentage, and a text that does not read as a number makes the result NaN too.
    const struct {
        const char* shares;
        const char* free_float;
        double percentage;
    } cases[] = {
        {"800", "1", 0.12},  {"3", "2", 66.67}, {"3", "1", 33.33}, {"4", "1", 25.0},  {"5", "0", 0.0},
        {"0", "5", kNaN},    {"0", "0", kNaN},  {"-10", "5", kNaN}, {"N/A", "5", kNaN}, {"10", "-", kNaN},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.free_float) + " / " + c.shares);
        const auto pct = floats(cr::detail::_clean_clearroster_data(one_row(c.shares, c.free_float)), "FREE_FLOAT_PERCENTAGE");
        ASSERT_EQ(pct.size(), 1u);
        if (std::isnan(c.percentage))
            EXPECT_TRUE(std::isnan(pct[0])) << pct[0];
        else
            EXPECT_EQ(pct[0], c.percentage);
    }
}

TEST(ListingCleaning, ANumberThatDoesNotReadMakesTheColumnFloat) {
    // One unreadable cell changes the type of the whole column: "N/A" becomes NaN, which int64
    // cannot hold, so SHARES turns float64. FREE_FLOAT reads in full and stays int64, so each
    // column is decided on its own.
    const DataFrame clean = cr::detail::_clean_clearroster_data(
        raw(kCaptions, {{"A", "A", "CEMENT", "CDS", "1,000,000,000", "10", ""},
                        {"B", "B", "CEMENT", "CDS", "N/A", "\u22125", ""},
                        {"C", "C", "CEMENT", "CDS", "2.5", "7", ""}}));
    EXPECT_EQ(clean.column("SHARES").dtype_name(), "float64");
    const auto shares = floats(clean, "SHARES");
    EXPECT_EQ(shares[0], 1e9);
    EXPECT_TRUE(std::isnan(shares[1]));
    EXPECT_EQ(shares[2], 2.5);
    EXPECT_EQ(clean.column("FREE_FLOAT").dtype_name(), "int64");
    EXPECT_EQ(floats(clean, "FREE_FLOAT")[1], -5.0);  // a typographic minus is a minus
    // The unreadable count carries through to Unknown, while its neighbours are still classed from
    // their own values.
    EXPECT_THAT(clean.column("MARKET_CAP_CATEGORY").to_values(),
                ElementsAre(Value("Large Cap"), Value("Unknown"), Value("Micro Cap")));
}

TEST(ListingCleaning, AFailingStepEndsTheCleaningWithTheTableOfTheStepsBefore) {
    // Builds a one-row listing lacking the named caption. A name that matches nothing, such as the
    // empty text used further down, keeps every column.
    const auto without = [](const std::string& caption) {
        std::vector<std::string> captions;
        std::vector<std::string> row;
        const std::vector<std::string> cells = {"ALPH", " Alpha ", "CEMENT", "CDS", "1,000", "500", "BRV100"};
        for (std::size_t i = 0; i < kCaptions.size(); ++i)
            if (kCaptions[i] != caption) {
                captions.push_back(kCaptions[i]);
                row.push_back(cells[i]);
            }
        return raw(captions, {row});
    };
    // The step counts show the order of work: renaming first, sector second, name fourth,
    // memberships fifth, and the percentage sixth. Without "Sector" only the renaming is done.
    // Without "Shares" five steps finish, so INDEX_MEMBERSHIPS is present but the percentage and
    // the class are not. Reordering the steps changes what survives a failure, so this table must
    // follow.
    const struct {
        const char* missing;
        int steps;
        std::vector<std::string> columns;
    } cases[] = {
        {"Sector", 1, {"SYMBOL", "NAME", "CLEARING_TYPE", "SHARES", "FREE_FLOAT", "LISTED_IN"}},
        {"Name", 3, {"SYMBOL", "SECTOR", "CLEARING_TYPE", "SHARES", "FREE_FLOAT", "LISTED_IN"}},
        {"Listed In", 4, {"SYMBOL", "NAME", "SECTOR", "CLEARING_TYPE", "SHARES", "FREE_FLOAT"}},
        {"Shares", 5, {"SYMBOL", "NAME", "SECTOR", "CLEARING_TYPE", "FREE_FLOAT", "LISTED_IN", "INDEX_MEMBERSHIPS"}},
        {"Free Float", 5, {"SYMBOL", "NAME", "SECTOR", "CLEARING_TYPE", "SHARES", "LISTED_IN", "INDEX_MEMBERSHIPS"}},
    };
    // The final flag is false for the listing without a status column; the test for captions
    // without rows passes true and gets COMPLIANCE_STATUS.
    const halvane::endpoints::detail::ListingRules rules{cr::detail::column_mapping, &cr::detail::_normalize_sector_name,
                                                         false};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.missing);
        const DataFrame input = without(c.missing);
        const auto cleaned = halvane::endpoints::detail::clean_listing(input, rules);
        EXPECT_EQ(cleaned.steps_completed, c.steps);
        EXPECT_THAT(cleaned.table.columns(), ElementsAreArray(c.columns));
        // The public cleaner returns the same partial table and gives no sign that it stopped
        // early; only clean_listing exposes the step count.
        EXPECT_TRUE(cr::detail::_clean_clearroster_data(input).equals(cleaned.table));
    }
    // What ran stays done: after "Sector" is missing the counts are still texts; after "Shares" is
    // missing FREE_FLOAT is a number and NAME is stripped.
    EXPECT_EQ(cr::detail::_clean_clearroster_data(without("Sector")).column("SHARES").at(0), Value("1,000"));
    // A missing count column does not stop the number conversion itself, which still handles
    // FREE_FLOAT. The failure comes later, where the percentage needs both columns.
    const DataFrame no_shares = cr::detail::_clean_clearroster_data(without("Shares"));
    EXPECT_EQ(no_shares.column("FREE_FLOAT").at(0), Value(500));
    EXPECT_EQ(no_shares.column("NAME").at(0), Value("Alpha"));

    // A value of the wrong kind stops its step too; the non-compliant list then lacks its status.
    DataFrame odd_sector = without("");
    // The number makes the sector rule throw; the exception is absorbed, and the column set stays
    // as it was after renaming, with nothing derived.
    odd_sector.set("Sector", Column::object({Value(5)}));
    EXPECT_THAT(cr::detail::_clean_clearroster_data(odd_sector).columns(),
                ElementsAre("SYMBOL", "NAME", "SECTOR", "CLEARING_TYPE", "SHARES", "FREE_FLOAT", "LISTED_IN"));
    DataFrame odd_listed = without("");
    // Here the memberships rule throws instead. The status is the last column to be added, so any
    // earlier failure leaves it out.
    odd_listed.set("Listed In", Column::object({Value(5)}));
    const auto stopped = fr::detail::_clean_faultroster_data(odd_listed);
    EXPECT_FALSE(stopped.contains("INDEX_MEMBERSHIPS"));
    EXPECT_FALSE(stopped.contains("COMPLIANCE_STATUS"));
}

TEST(ListingCleaning, CaptionsWithoutRowsGiveEveryColumnAndNoRows) {
    const auto cleaned = halvane::endpoints::detail::clean_listing(
        raw({"Symbol", "Name", "Sector", "Non-Compliance of Orlith Regulations", "ClearingType", "Shares", "Free Float",
             "Listed In"},
            {}),
        {fr::detail::column_mapping, &fr::detail::_normalize_sector_name, true});
    // With the status flag set there are eight steps in all. The twelve columns are the eight
    // given captions plus four derived ones, so the shape does not depend on having rows.
    EXPECT_EQ(cleaned.steps_completed, 8);
    EXPECT_EQ(cleaned.table.num_rows(), 0u);
    EXPECT_EQ(cleaned.table.num_columns(), 12u);
    EXPECT_EQ(cleaned.table.columns().back(), "COMPLIANCE_STATUS");
}

TEST(ListingCleaning, OnlyExactCaptionsOfTheModulesMapAreRenamed) {
    // Lower-case "listed in" is a different caption and stays as it is, so it cannot collide with
    // the renamed LISTED_IN. The non-compliance caption belongs to the other listing's map and is
    // left alone here.
    const DataFrame clean = cr::detail::_clean_clearroster_data(
        raw({"Symbol", "Name", "Sector", "Non-Compliance of Orlith Regulations", "ClearingType", "Shares", "Free Float",
             "Listed In", "listed in"},
            {{"A", "A", "CEMENT", "5.19.3", "CDS", "1", "1", "HLM30", "BRV30"}}));
    EXPECT_THAT(clean.columns(), ElementsAre("SYMBOL", "NAME", "SECTOR", "Non-Compliance of Orlith Regulations",
                                             "CLEARING_TYPE", "SHARES", "FREE_FLOAT", "LISTED_IN", "listed in",
                                             "INDEX_MEMBERSHIPS", "FREE_FLOAT_PERCENTAGE", "MARKET_CAP_CATEGORY"));
    // Memberships are read from LISTED_IN alone; had the look-alike column been used, the answer
    // would be BRV30.
    EXPECT_EQ(clean.column("INDEX_MEMBERSHIPS").at(0), Value(Value::List{"HLM30"}));
}
