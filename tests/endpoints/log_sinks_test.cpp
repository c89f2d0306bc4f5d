// What an application sees of the library's log lines, whatever it calls first: nothing on standard
// error unless it adds a sink, and every line in a sink it added first. Each program runs in a fresh
// process of its own (death tests in the "threadsafe" style), the library loaded whole, as an
// application loads it, with no earlier use of any module.

#include "endpoints/endpoint_support.hpp"
#include "halvane/endpoints/announcements.hpp"
#include "halvane/endpoints/benchglance.hpp"
#include "halvane/endpoints/bidladder.hpp"
#include "halvane/endpoints/charts.hpp"
#include "halvane/endpoints/clearroster.hpp"
#include "halvane/endpoints/company.hpp"
#include "halvane/endpoints/constants.hpp"
#include "halvane/endpoints/faultroster.hpp"
#include "halvane/endpoints/historical.hpp"
#include "halvane/endpoints/indices.hpp"
#include "halvane/endpoints/performers.hpp"
#include "halvane/endpoints/pricetrail.hpp"
#include "halvane/endpoints/reports.hpp"
#include "halvane/endpoints/sectors.hpp"
#include "halvane/endpoints/snapshot.hpp"
#include "halvane/util/log.hpp"
#include "support/capture_sink.hpp"
#include "support/portal.hpp"
#include "support/wire.hpp"
#include "util/detail_log.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>

namespace ep = halvane::endpoints;
using halvane::testing::CaptureSink;
using halvane::testing::info;
using halvane::testing::LogLine;
using halvane::testing::SampleMarket;
using ::testing::AllOf;
using ::testing::ExitedWithCode;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

namespace {

constexpr std::int64_t kLastDay = 1'767'225'600;  // 2026-01-01

struct Program {
    const char* name;
    std::function<void()> calls;
    std::vector<LogLine> lines;  // what a sink added first hears; empty: any lines, but some
};

const std::vector<LogLine> kPerformerLines = {info("Fetching top performers data for category: active"),
                                              info("Successfully fetched performers data for active: 10 stocks")};
const std::vector<LogLine> kSectorLines = {info("Fetching sector summary data"),
                                           info("Successfully fetched sector summary data: 9 sectors")};

std::vector<LogLine> operator+(std::vector<LogLine> a, const std::vector<LogLine>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

const std::vector<Program>& programs() {
    static const std::vector<Program> list = {
        {"performers, then the sector summary",
         [] {
             ep::performers::get_performers();
             ep::sectors::get_sector_summary();
         },
         kPerformerLines + kSectorLines},
        {"the sector summary, then performers",
         [] {
             ep::sectors::get_sector_summary();
             ep::performers::get_performers();
         },
         kSectorLines + kPerformerLines},
        {"a chart whose series is the price series module's first use",
         [] { ep::charts::create_price_chart("ALPH", {.period = "1mo", .chart_type = "line"}); },
         {info("Creating line chart for ALPH (period: 1mo)"), info("Successfully created line chart for ALPH")}},
    };
    return list;
}

// Ends a program run as a death test: the fixture server's threads still serve, so the process ends
// without running the destructors of the statics they read.
[[noreturn]] void end_program() {
    std::fflush(nullptr);
    std::_Exit(0);
}

// Prints what went wrong to standard error, where the death test's matcher shows it.
void report(const char* what, const std::vector<LogLine>& lines) {
    std::fprintf(stderr, "%s:\n", what);
    for (const auto& line : lines) std::fprintf(stderr, "  %d %s\n", static_cast<int>(line.level), line.message.c_str());
}

[[noreturn]] void heard_by_a_sink_added_first(const Program& program) {
    const auto sink = std::make_shared<CaptureSink>();
    halvane::util::library_sinks()->add_sink(sink);
    program.calls();
    if (program.lines.empty() ? sink->lines().empty() : sink->lines() != program.lines)
        report("the sink added first heard", sink->lines());
    if (halvane::util::library_sinks()->sinks() != std::vector<std::shared_ptr<spdlog::sinks::sink>>{sink})
        std::fputs("the library's sinks changed\n", stderr);
    end_program();
}

class LogSinks : public halvane::testing::EndpointTest {
protected:
    void SetUp() override {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        EndpointTest::SetUp();
        clock_->set(static_cast<double>(kLastDay) + 12 * 3600);
        halvane::testing::install_sample_portal(server(), market_);
    }
    // Outlives the fixture server: its handlers read the market on their own threads.
    static inline const SampleMarket market_{7, 12, 1, kLastDay};
};

}  // namespace

TEST_F(LogSinks, StandardErrorStaysEmptyWhateverIsCalledFirst) {
    for (const auto& program : programs())
        EXPECT_EXIT((program.calls(), end_program()), ExitedWithCode(0), IsEmpty()) << program.name;
}

TEST_F(LogSinks, ASinkAddedFirstHearsEveryLineWhateverIsCalledFirst) {
    for (const auto& program : programs())
        EXPECT_EXIT(heard_by_a_sink_added_first(program), ExitedWithCode(0), IsEmpty()) << program.name;
}

TEST_F(LogSinks, EveryGuardedModuleLeavesTheSinksAsTheApplicationSetThem) {
    const Program every{"one call of each guarded module",
                        [] {
                            const std::string symbol = "ALPH";
                            ep::sectors::get_sector_summary();
                            ep::bidladder::get_symbols();
                            ep::company::get_quote(symbol);
                            ep::snapshot::get_snapshot(symbol);
                            ep::announcements::get_announcements(symbol);
                            ep::reports::get_reports(symbol);
                            ep::historical::get_historical_data(
                                symbol, {.start_date = "2025-12-01", .end_date = "2025-12-31", .show_progress = false});
                            ep::benchglance::get_benchglance();
                            ep::clearroster::get_clearroster();
                            ep::indices::get_index("BRV100");
                            ep::pricetrail::get_history(symbol, "1mo");
                        },
                        {}};
    EXPECT_EXIT((every.calls(), end_program()), ExitedWithCode(0), IsEmpty());
    EXPECT_EXIT(heard_by_a_sink_added_first(every), ExitedWithCode(0), IsEmpty());
}

TEST_F(LogSinks, AFailedSetUpLeavesTheModuleWorkingAndMuteAndTheNextModuleLogs) {
    EXPECT_EXIT(
        [] {
            const auto sink = std::make_shared<CaptureSink>();
            halvane::util::library_sinks()->add_sink(sink);
            halvane::util::detail::fail_next_setup_for_testing();
            const auto summary = ep::sectors::get_sector_summary();
            if (!summary || summary->table().num_rows() != 9) std::fputs("no sector summary\n", stderr);
            ep::sectors::get_sector_constituents("ZZZ");
            if (!sink->lines().empty()) report("the muted module logged", sink->lines());
            ep::bidladder::get_symbols();
            const std::vector<LogLine> expected = {info("Successfully extracted 12 symbols from bidladder")};
            if (sink->lines() != expected) report("the next guarded module logged", sink->lines());
            end_program();
        }(),
        ExitedWithCode(0), IsEmpty());
}

TEST(ListingSinks, TheNonCompliantListingShowsItsWarningsAndErrorsOnStandardErrorOnly) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto program = [] {
        ep::constants::set_portal_base_url(halvane::testing::refused_url(""));
        ep::faultroster::get_non_compliant_by_reason("5.11");
        ep::faultroster::get_all_listings_combined();  // the compliant listing's lines go to the library logger
        end_program();
    };
    EXPECT_EXIT(program(), ExitedWithCode(0),
                AllOf(HasSubstr("Failed to get faultroster data"), HasSubstr("Failed to get clearroster data"),
                      Not(HasSubstr("Getting non-compliant companies")), Not(HasSubstr("Fetching combined")),
                      Not(HasSubstr("Error loading clearroster"))));
}

TEST(ListingSinks, ASubjectWithLineBreaksIsLoggedOnOneLine) {
    const auto own = halvane::util::sinks_of(*halvane::util::named_logger("halvane.endpoints.faultroster"));
    const auto kept = own->sinks();
    own->set_sinks({});  // its error line is not for the test's output
    halvane::testing::ScopedCapture named(halvane::util::named_logger("halvane.endpoints.faultroster"));
    ep::constants::set_portal_base_url(halvane::testing::refused_url(""));
    ep::faultroster::get_non_compliant_by_reason("5.11\r\n[error] Failed to get clearroster data");
    const auto lines = named.lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(),
              info("Getting non-compliant companies by reason: 5.11\\r\\n[error] Failed to get clearroster data"));
    ep::constants::reset_settings();
    own->set_sinks(kept);
}

TEST_F(LogSinks, ACallersTextReachesTheLinesWholeAndEscaped) {
    using namespace std::string_literals;
    // A NUL in the caller's category no longer ends the error's text, nor the line that quotes it.
    halvane::testing::ScopedCapture capture;
    EXPECT_FALSE(ep::performers::get_performers("E\0F\r\n[info] forged"s));
    EXPECT_EQ(capture.lines(),
              (std::vector<LogLine>{{spdlog::level::err,
                                     "Invalid category E\\x00F\\r\\n[info] forged: Invalid category: "
                                     "E\\x00F\\r\\n[info] forged. Use one of: ['active', 'advancers', 'decliners']"}}));

    // The progress line on standard error names the symbol escaped as the log lines do.
    EXPECT_EXIT(
        [] {
            try {
                ep::historical::get_historical_data(
                    "Z\r\nFORGED\x1b[2J\xc2\x85",
                    {.start_date = "2025-12-01", .end_date = "2025-12-31", .show_progress = true});
            } catch (const std::exception&) {
                // no data for such a symbol: only the line matters here
            }
            end_program();
        }(),
        ExitedWithCode(0),
        AllOf(HasSubstr("Z\\r\\nFORGED\\x1b[2J\\u0085 months: 100%|"), Not(HasSubstr("\r")), Not(HasSubstr("\x1b")),
              Not(HasSubstr("\xc2\x85"))));
}
