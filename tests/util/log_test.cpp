#include "halvane/util/log.hpp"
#include "support/capture_sink.hpp"

#include <gtest/gtest.h>
#include <spdlog/spdlog.h>

using halvane::testing::CaptureSink;
using halvane::testing::LogLine;
using halvane::testing::ScopedCapture;
namespace hu = halvane::util;

TEST(Logging, GuardedModuleClearsEarlierSinksOnceAndLaterSinksHearEverything) {
    // An application sink on spdlog's default logger must never be touched.
    auto app_sink = std::make_shared<CaptureSink>();
    auto default_logger = spdlog::default_logger();
    default_logger->sinks().push_back(app_sink);

    auto before = std::make_shared<CaptureSink>();
    hu::library_sinks()->add_sink(before);

    const hu::Logger first = hu::guarded_logger("halvane.tests.module_a");
    ASSERT_FALSE(first.is_null());
    first.info("after the guard");
    EXPECT_TRUE(before->lines().empty()) << "a sink added before the guard still receives lines";

    ScopedCapture after;
    first.info("Fetching ABC");
    // The same module's guard runs once: a second call removes nothing.
    const hu::Logger again = hu::guarded_logger("halvane.tests.module_a");
    again.debug("cache hit");
    EXPECT_EQ(after.lines(), (std::vector<LogLine>{{spdlog::level::info, "Fetching ABC"},
                                                   {spdlog::level::debug, "cache hit"}}));

    // Another guarded module clears again, on its own first use.
    hu::guarded_logger("halvane.tests.module_b");
    first.info("silenced");
    EXPECT_EQ(after.lines().size(), 2u);

    spdlog::info("application line");
    EXPECT_EQ(app_sink->messages(spdlog::level::info), std::vector<std::string>{"application line"});
    auto& sinks = default_logger->sinks();
    sinks.erase(std::remove(sinks.begin(), sinks.end(), app_sink), sinks.end());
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
