/*
 * Exercises the logging wrappers by attaching sinks that record lines and comparing exactly what
 * arrives. Guarded and unguarded module loggers write to one shared library logger, while named
 * loggers carry sinks of their own. These loggers outlive a single test, so sinks added by hand
 * are removed again and replaced ones are put back. Otherwise later tests would see extra lines or
 * sinks.
 */
#include "halvane/util/log.hpp"
#include "support/capture_sink.hpp"
#include "util/detail_log.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

#include <cstdlib>
#include <sstream>

using halvane::testing::CaptureSink;
using halvane::testing::LogLine;
using halvane::testing::ScopedCapture;
namespace hu = halvane::util;

TEST(Logging, TheLibraryLoggerStartsWithoutAnySinkAndTheGuardedSetUpRemovesNone) {
    EXPECT_TRUE(hu::library_sinks()->sinks().empty());

    // An application sink on spdlog's default logger must never be touched either.
    auto app_sink = std::make_shared<CaptureSink>();
    auto default_logger = spdlog::default_logger();
    default_logger->sinks().push_back(app_sink);

    // Attached before module_a is first used, so a set-up that cleared or replaced the sinks would
    // lose this one and its lines.
    auto before = std::make_shared<CaptureSink>();
    hu::library_sinks()->add_sink(before);
    const hu::Logger first = hu::guarded_logger("halvane.tests.module_a");
    ASSERT_FALSE(first.is_null());
    EXPECT_EQ(first.target(), hu::library_logger());
    EXPECT_EQ(hu::guarded_logger("halvane.tests.module_a").target(), first.target()) << "a module binds once";
    // Joins between the two bindings: module_a is already bound, module_b is not. The count of 2
    // below is `before` plus this capture, so binding module_b neither dropped nor added a sink.
    ScopedCapture after;
    first.info("Fetching ABC");
    hu::guarded_logger("halvane.tests.module_b").debug("cache hit");
    EXPECT_EQ(hu::library_sinks()->sinks().size(), 2u);

    const std::vector<LogLine> expected{{spdlog::level::info, "Fetching ABC"}, {spdlog::level::debug, "cache hit"}};
    EXPECT_EQ(before->lines(), expected) << "a sink added before a module's first use hears every line";
    EXPECT_EQ(after.lines(), expected);

    // "Fetching ABC" was logged at info level too, so an exact match on this single line shows
    // that library output did not reach the default logger.
    spdlog::info("application line");
    EXPECT_EQ(app_sink->messages(spdlog::level::info), std::vector<std::string>{"application line"});
    hu::library_sinks()->remove_sink(before);
    auto& sinks = default_logger->sinks();
    sinks.erase(std::remove(sinks.begin(), sinks.end(), app_sink), sinks.end());
}

TEST(Logging, AFailedSetUpLeavesOnlyThatModuleOnTheNoOpLogger) {
    ScopedCapture capture;
    // Must precede the first use of module_fails, because a module binds once. The failure is
    // spent on that binding: module_fine, bound next, gets a working logger.
    hu::detail::fail_next_setup_for_testing();
    const hu::Logger failed = hu::guarded_logger("halvane.tests.module_fails");
    EXPECT_TRUE(failed.is_null());
    EXPECT_TRUE(hu::guarded_logger("halvane.tests.module_fails").is_null()) << "the no-op binding is for good";
    failed.error("never written");
    const hu::Logger fine = hu::guarded_logger("halvane.tests.module_fine");
    ASSERT_FALSE(fine.is_null());
    fine.info("written");
    EXPECT_EQ(capture.lines(), (std::vector<LogLine>{{spdlog::level::info, "written"}}));
}

TEST(Logging, NamedLoggerHasSinksOfItsOwnAndMessagesAreNotFormatStrings) {
    auto named = hu::named_logger("halvane.endpoints.faultroster");
    EXPECT_EQ(named, hu::named_logger("halvane.endpoints.faultroster"));
    EXPECT_EQ(named->name(), "halvane.endpoints.faultroster");
    // A copy, not a reference, so the original sink survives set_sinks({}) and can be put back at
    // the end.
    const auto own = hu::sinks_of(*named)->sinks();
    ASSERT_EQ(own.size(), 1u);
    EXPECT_TRUE(std::dynamic_pointer_cast<spdlog::sinks::stderr_color_sink_mt>(own[0]));
    EXPECT_EQ(own[0]->level(), spdlog::level::warn);
    hu::sinks_of(*named)->set_sinks({});  // its lines are not for the test's output

    ScopedCapture library;
    ScopedCapture capture(named);
    const hu::Logger logger(named);
    // Braces and percent signs would be read as placeholders if the text were passed as a format
    // string; with no arguments to fill them, the line would not arrive unchanged.
    logger.warning("No rows for {} at 100%");
    logger.error("Error parsing X: {0} {:d}");
    EXPECT_EQ(capture.lines(), (std::vector<LogLine>{{spdlog::level::warn, "No rows for {} at 100%"},
                                                     {spdlog::level::err, "Error parsing X: {0} {:d}"}}));
    EXPECT_TRUE(library.lines().empty());
    hu::sinks_of(*named)->set_sinks(own);
}

TEST(Logging, ANamedLoggerShowsItsWarningsAndErrorsOnStandardErrorAndNothingElse) {
    // The threadsafe style starts the test program afresh for the child, so it does not inherit
    // loggers or sinks changed by earlier tests.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto program = [] {
        const hu::Logger logger(hu::named_logger("halvane.tests.named"));
        logger.debug("cache miss");
        logger.info("Getting rows");
        logger.warning("No rows for X");
        logger.error("Error filtering X: bad");
        hu::unguarded_logger().error("Error fetching Y: refused");  // the library logger has no sink
        std::exit(0);
    };
    // The expression has to match the whole of standard error, so a debug, info or library line
    // would fail it. Each [^\n]* admits whatever prefix the sink's pattern puts before the
    // message.
    EXPECT_EXIT(program(), ::testing::ExitedWithCode(0),
                ::testing::MatchesRegex("[^\n]*No rows for X\n[^\n]*Error filtering X: bad\n"));
}

TEST(Logging, ControlCharactersOfAMessageAreEscapedSoEachLineStaysOne) {
    using namespace std::string_literals;
    struct Case {
        std::string message;
        std::string written;
    };
    const std::vector<Case> cases = {
        {"Fetching ABC", "Fetching ABC"},
        {"Fetching A\r\nERROR Fetching B", "Fetching A\\r\\nERROR Fetching B"},
        {"Error parsing \x1b[31mX\x1b[0m: bad", "Error parsing \\x1b[31mX\\x1b[0m: bad"},
        {"tab\there, nul\0, del\x7f, bell\a"s, "tab\\there, nul\\x00, del\\x7f, bell\\x07"},
        {"C:\\path \xc3\xa9 kept", "C:\\path \xc3\xa9 kept"},
        // C1 controls written in UTF-8: NEL and CSI, which some terminals obey.
        {"A\xc2\x85" "B \xc2\x9b" "2J \xc2\x80\xc2\x9f", "A\\u0085B \\u009b2J \\u0080\\u009f"},
        // The line and paragraph separators, which log viewers break lines at.
        {"one\xe2\x80\xa8two\xe2\x80\xa9three", "one\\u2028two\\u2029three"},
        // Bytes of no valid UTF-8 (a lone CSI byte, a cut sequence, an overlong NUL, a surrogate).
        {"a\x9b[2J \xe2\x82 \xc0\x80 \xed\xa0\x80 \xff", "a\\x9b[2J \\xe2\\x82 \\xc0\\x80 \\xed\\xa0\\x80 \\xff"},
        // Their neighbours stay: no-break space, U+2027, U+202A, the euro sign, an emoji.
        {"\xc2\xa0 \xe2\x80\xa7 \xe2\x80\xaa \xe2\x82\xac \xf0\x9f\x98\x80 \xc2\xbf",
         "\xc2\xa0 \xe2\x80\xa7 \xe2\x80\xaa \xe2\x82\xac \xf0\x9f\x98\x80 \xc2\xbf"},
        // A text that looks escaped already is written as it is: the backslash is no escape.
        {"typed \\n and \\u0085", "typed \\n and \\u0085"},
        {"\xc2", "\\xc2"},
    };
    std::ostringstream written;
    const auto text = std::make_shared<spdlog::sinks::ostream_sink_st>(written);
    // Only level and text, with no timestamp, so the output can be compared exactly.
    text->set_pattern("%l %v");
    hu::library_sinks()->add_sink(text);
    ScopedCapture library;
    ScopedCapture named(hu::named_logger("halvane.endpoints.faultroster"));
    for (const auto& c : cases) {
        // Emptied every round, since the stream would otherwise still hold the earlier cases.
        written.str("");
        hu::unguarded_logger().warning(c.message);
        EXPECT_EQ(written.str(), "warning " + c.written + "\n");
        EXPECT_EQ(library.take(), (std::vector<LogLine>{{spdlog::level::warn, c.written}}));
        hu::Logger(hu::named_logger("halvane.endpoints.faultroster")).info(c.message);
        EXPECT_EQ(named.take(), (std::vector<LogLine>{{spdlog::level::info, c.written}}));
    }
    // The sink refers to the local stream, so it must leave the shared logger before that stream
    // is destroyed.
    hu::library_sinks()->remove_sink(text);
}

TEST(Logging, NullLoggerDoesNothing) {
    // Listens on the library logger, so a null logger that fell back to it would be noticed.
    ScopedCapture capture;
    const hu::Logger none = hu::Logger::null();
    EXPECT_TRUE(none.is_null());
    none.debug("a");
    none.info("b");
    none.warning("c");
    none.error("d");
    EXPECT_TRUE(capture.lines().empty());
}
