// The compliant listing silences the library logger on its first use; the non-compliant one logs on a
// logger of its own. The silence happens once per process, so the first use runs in a fresh process.

#include "halvane/endpoints/constants.hpp"
#include "halvane/endpoints/faultroster.hpp"
#include "halvane/util/log.hpp"
#include "support/capture_sink.hpp"
#include "support/wire.hpp"

#include <gtest/gtest.h>
#include <spdlog/sinks/stdout_color_sinks.h>

#include <cstdio>
#include <cstdlib>

namespace {

bool has_default_sink() {
    for (const auto& sink : halvane::util::library_sinks()->sinks())
        if (std::dynamic_pointer_cast<spdlog::sinks::stderr_color_sink_mt>(sink)) return true;
    return false;
}

bool check(bool ok, const char* what) {
    if (!ok) std::fprintf(stderr, "%s\n", what);
    return ok;
}

// Exits 0 when the combined view's first use of the compliant listing removed the default sink and
// left both sinks added before it.
[[noreturn]] void combined_view_first() {
    using halvane::testing::CaptureSink;
    using halvane::testing::LogLine;
    if (!has_default_sink()) std::exit(2);
    const auto named = std::make_shared<CaptureSink>();
    halvane::util::sinks_of(*halvane::util::named_logger("halvane.endpoints.faultroster"))->add_sink(named);
    const auto application = std::make_shared<CaptureSink>();
    halvane::util::library_sinks()->add_sink(application);
    halvane::endpoints::constants::set_portal_base_url(halvane::testing::refused_url(""));

    bool ok = check(!halvane::endpoints::faultroster::get_all_listings_combined(), "a combined table without listings");
    ok = check(!has_default_sink(), "the default sink is still there") && ok;
    ok = check(!halvane::endpoints::faultroster::get_non_compliant_by_reason("5.11"), "a filter without a listing") && ok;
    halvane::util::library_logger()->info("after");
    const std::vector<LogLine> expected = {
        {spdlog::level::info, "Fetching combined listings data (Compliant + Non-Compliant)"},
        {spdlog::level::err, "Failed to get clearroster data"},
        {spdlog::level::info, "Getting non-compliant companies by reason: 5.11"},
        {spdlog::level::err, "Failed to get faultroster data"},
    };
    std::vector<LogLine> heard;
    for (const auto& line : named->lines())
        if (line.level == spdlog::level::debug)
            ok = check(line.message.rfind("Error loading faultroster: ", 0) == 0, "an unexpected debug line") && ok;
        else
            heard.push_back(line);
    ok = check(heard == expected, "the faultroster lines did not all arrive") && ok;
    const auto lines = application->lines();
    ok = check(!lines.empty() && lines.back() == LogLine{spdlog::level::info, "after"}, "the application sink was cut off") && ok;
    ok = check(!lines.empty() && lines.front().message.rfind("Error loading clearroster: ", 0) == 0,
               "the clearroster line did not reach the application sink") && ok;
    std::exit(ok ? 0 : 1);
}

}  // namespace

TEST(ListingSinks, TheCombinedViewsFirstUseOfTheCompliantListingKeepsEverySinkAddedBefore) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(combined_view_first(), ::testing::ExitedWithCode(0), "");
}
