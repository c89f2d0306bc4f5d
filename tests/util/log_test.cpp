#include "halvane/util/log.hpp"
#include "support/capture_sink.hpp"

#include <gtest/gtest.h>
#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

using halvane::testing::CaptureSink;
using halvane::testing::LogLine;
using halvane::testing::ScopedCapture;
namespace hu = halvane::util;

namespace {
bool has_default_sink() {
    // The library's own sink is the one standard-error sink it starts with.
    for (const auto& sink : hu::library_sinks()->sinks())
        if (std::dynamic_pointer_cast<spdlog::sinks::stderr_color_sink_mt>(sink)) return true;
    return false;
}
}  // namespace

TEST(Logging, SilencingRemovesOnlyTheDefaultSinkOncePerProcess) {
    // An application sink on spdlog's default logger must never be touched.
    auto app_sink = std::make_shared<CaptureSink>();
    auto default_logger = spdlog::default_logger();
    default_logger->sinks().push_back(app_sink);

    ASSERT_TRUE(has_default_sink());
    auto before = std::make_shared<CaptureSink>();
    hu::library_sinks()->add_sink(before);

    const hu::Logger first = hu::guarded_logger("halvane.tests.module_a");
    ASSERT_FALSE(first.is_null());
    EXPECT_FALSE(has_default_sink()) << "the first silencing module removes the default sink";
    ScopedCapture after;
    first.info("Fetching ABC");
    // The same module binds once; a later module's first use removes nothing more.
    EXPECT_EQ(hu::guarded_logger("halvane.tests.module_a").target(), first.target());
    const hu::Logger second = hu::guarded_logger("halvane.tests.module_b");
    second.debug("cache hit");

    const std::vector<LogLine> expected{{spdlog::level::info, "Fetching ABC"}, {spdlog::level::debug, "cache hit"}};
    EXPECT_EQ(before->lines(), expected) << "a sink added before a module's first use is kept";
    EXPECT_EQ(after.lines(), expected) << "a sink added after a module's first use hears every line";

    spdlog::info("application line");
    EXPECT_EQ(app_sink->messages(spdlog::level::info), std::vector<std::string>{"application line"});
    hu::library_sinks()->remove_sink(before);
    auto& sinks = default_logger->sinks();
    sinks.erase(std::remove(sinks.begin(), sinks.end(), app_sink), sinks.end());
}

TEST(Logging, AFailedSilenceLeavesOnlyThatModuleOnTheNoOpLogger) {
    ScopedCapture capture;
    hu::detail::fail_next_silence_for_testing();
    const hu::Logger failed = hu::guarded_logger("halvane.tests.module_fails");
    EXPECT_TRUE(failed.is_null());
    EXPECT_TRUE(hu::guarded_logger("halvane.tests.module_fails").is_null()) << "the no-op binding is for good";
    failed.error("never written");
    const hu::Logger fine = hu::guarded_logger("halvane.tests.module_fine");
    ASSERT_FALSE(fine.is_null());
    fine.info("written");
    EXPECT_EQ(capture.lines(), (std::vector<LogLine>{{spdlog::level::info, "written"}}));
}

TEST(Logging, NamedLoggerKeepsItsSinksAndMessagesAreNotFormatStrings) {
    auto named = hu::named_logger("halvane.endpoints.faultroster");
    EXPECT_EQ(named, hu::named_logger("halvane.endpoints.faultroster"));
    EXPECT_EQ(named->name(), "halvane.endpoints.faultroster");
    ScopedCapture capture(named);
    hu::guarded_logger("halvane.tests.module_c");  // clears only the library logger
    const hu::Logger logger(named);
    logger.warning("No rows for {} at 100%");
    logger.error("Error parsing X: {0} {:d}");
    EXPECT_EQ(capture.lines(), (std::vector<LogLine>{{spdlog::level::warn, "No rows for {} at 100%"},
                                                     {spdlog::level::err, "Error parsing X: {0} {:d}"}}));
}

TEST(Logging, NullLoggerDoesNothing) {
    ScopedCapture capture;
    const hu::Logger none = hu::Logger::null();
    EXPECT_TRUE(none.is_null());
    none.debug("a");
    none.info("b");
    none.warning("c");
    none.error("d");
    EXPECT_TRUE(capture.lines().empty());
}
