#include "halvane/core/errors.hpp"
#include "halvane/core/parsers.hpp"
#include "halvane/frame/datetime.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace halvane::core::parsers {
namespace {

// Column-form dates the table facility cannot place fail the whole series, as an unreadable one does;
// the endpoints turn that failure into no result.
TEST(EndOfDayDates, OutOfRangeDatesRaiseLikeUnreadableOnes) {
    struct Case {
        const char* date;
        const char* message;
    };
    const Case cases[] = {
        {"9999-12-31", "Out of bounds nanosecond timestamp: 9999-12-31 00:00:00, at position 0"},
        {"2262-04-12", "Out of bounds nanosecond timestamp: 2262-04-12 00:00:00, at position 0"},
        {"1677-09-21", "Out of bounds nanosecond timestamp: 1677-09-21 00:00:00, at position 0"},
        {"soon", "Unknown datetime string format, unable to parse: soon, at position 0"},
    };
    for (const auto& c : cases) {
        const Json data = {{"data", {{"DATE", {c.date}}, {"CLOSE", {1}}}}};
        try {
            (void)parse_pricetrail_eod_json(data);
            ADD_FAILURE() << c.date;
        } catch (const ValueError& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
    // The last whole day of the range still reads.
    const auto df = parse_pricetrail_eod_json(Json{{"data", {{"DATE", {"2262-04-11"}}, {"CLOSE", {1}}}}});
    ASSERT_TRUE(df);
    EXPECT_EQ(df->index().level().datetime_data()[0], frame::make_timestamp(2262, 4, 11).ns);
}

}  // namespace
}  // namespace halvane::core::parsers
