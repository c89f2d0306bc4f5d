// Which company-page modules silence the library logger on their first use. The silence happens once
// per process, so each module's first use runs in a fresh process of its own.

#include "halvane/endpoints/announcements.hpp"
#include "halvane/endpoints/company.hpp"
#include "halvane/endpoints/dividends.hpp"
#include "halvane/endpoints/firmbasics.hpp"
#include "halvane/endpoints/reports.hpp"
#include "halvane/endpoints/snapshot.hpp"
#include "halvane/util/log.hpp"

#include <gtest/gtest.h>
#include <spdlog/sinks/stdout_color_sinks.h>

#include <cstdio>
#include <cstdlib>
#include <functional>

namespace ep = halvane::endpoints;

namespace {

// Recognises the default sink by its type, the mutex-guarded colour sink on stderr. A sink of
// another type does not count, so the answer is about this one sink and not about whether the list
// is empty.
bool has_default_sink() {
    for (const auto& sink : halvane::util::library_sinks()->sinks())
        if (std::dynamic_pointer_cast<spdlog::sinks::stderr_color_sink_mt>(sink)) return true;
    return false;
}

// Exits 0 when the first use leaves the default sink as `kept` says, 1 otherwise.
[[noreturn]] void first_use(const std::function<void()>& use, bool kept) {
    // If the sink is already gone, the process can say nothing about `use`. That gets an exit code
    // of its own, 2, which the tests do not accept as success.
    if (!has_default_sink()) {
        std::fputs("the default sink was gone before the first use\n", stderr);
        std::exit(2);
    }
    use();
    const bool still = has_default_sink();
    if (still != kept) std::fprintf(stderr, "default sink %s\n", still ? "kept" : "removed");
    std::exit(still == kept ? 0 : 1);
}

// Parsed once per process and kept, so the callers get a reference that stays valid. The content
// does not matter: entering the parser is what counts as the first use.
const halvane::html::Document& page() {
    static const auto doc = halvane::html::parse("<p>x</p>");
    return doc;
}

class CompanySinks : public ::testing::Test {
protected:
    // With "threadsafe", GoogleTest starts the test program again for each death test, so its
    // statics begin afresh. The "fast" style would only fork and inherit what the parent had
    // already changed.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

}  // namespace

TEST_F(CompanySinks, CompanySnapshotAnnouncementsAndReportsSilence) {
    const std::pair<const char*, std::function<void()>> guarded[] = {
        {"company", [] { ep::company::detail::_extract_bid_ask_data(page()); }},
        {"snapshot", [] { ep::snapshot::detail::_parse_snapshot_value("Open", "1"); }},
        {"announcements", [] { ep::announcements::get_announcements("a b"); }},
        {"reports", [] { ep::reports::detail::_parse_reports_html(page(), "ABC"); }},
    };
    // The empty pattern accepts whatever the child prints, so the exit code alone decides.
    for (const auto& [name, use] : guarded) EXPECT_EXIT(first_use(use, false), ::testing::ExitedWithCode(0), "") << name;
}

TEST_F(CompanySinks, FirmbasicsAndDividendsLeaveTheSinks) {
    // The blank in "a b" makes the symbol invalid, so the dividend call runs without a server.
    const std::pair<const char*, std::function<void()>> unguarded[] = {
        {"firmbasics", [] { ep::firmbasics::detail::_parse_fundamentals_html(page(), "ABC"); }},
        {"dividends", [] { ep::dividends::get_dividend_info("a b"); }},
    };
    for (const auto& [name, use] : unguarded) EXPECT_EXIT(first_use(use, true), ::testing::ExitedWithCode(0), "") << name;
}
