/*
 * Writes tables as JSON and wraps them in an envelope for an API. The functions that return Json
 * go through convert, which turns date-times into texts on a copy if the table has any;
 * to_json_string makes the same choice but writes text directly. clean_json_data stands apart and
 * works on one nested value instead of a table. Failed conversions are logged and replaced by an
 * empty result or an error envelope, while records_with_index_or_throw and clean_json_data let the
 * exception out.
 */
#include "halvane/format/wirekit.hpp"

#include "frame/detail_nesting.hpp"
#include "frame/detail_time.hpp"
#include "halvane/frame/datetime.hpp"
#include "halvane/frame/json.hpp"
#include "halvane/util/log.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <ctime>
#include <exception>

namespace halvane::format::wirekit {

using frame::Column;
using frame::DataFrame;
using frame::Index;
using frame::Value;

namespace {

const util::Logger& logger() {
    static const util::Logger log = util::unguarded_logger();
    return log;
}

// The fallback keeps the shape the caller asked for: an array for records, an object for any other
// orient.
Json empty_result(std::string_view orient) { return orient == "records" ? Json::array() : Json::object(); }

/// Date-time columns and a one-level date-time index as texts, on a copy.
DataFrame with_datetime_texts(const DataFrame& df) {
    DataFrame out = df.copy();
    for (std::size_t pos = 0; pos < out.num_columns(); ++pos)
        if (out.column_at(pos).is_datetime()) out.column_at(pos) = frame::strftime(out.column_at(pos), DATETIME_FORMAT);
    if (out.index().nlevels() == 1 && out.index().is_datetime())
        out.set_row_index(frame::strftime(out.index(), DATETIME_FORMAT));
    return out;
}

// Has to look at the same places that with_datetime_texts rewrites. An index of several levels
// counts in neither, so date-times there are left to the writer's own iso option.
bool has_datetimes(const DataFrame& df) {
    for (std::size_t pos = 0; pos < df.num_columns(); ++pos)
        if (df.column_at(pos).is_datetime()) return true;
    return df.index().nlevels() == 1 && df.index().is_datetime();
}

Json convert(const DataFrame& df, std::string_view orient) {
    const frame::JsonOptions options{.date_format = "iso"};
    // The writer never changes its table, so only date-times need a copy to rewrite.
    return has_datetimes(df) ? frame::to_json(with_datetime_texts(df), orient, options)
                             : frame::to_json(df, orient, options);
}

/// The library clock's present instant as local date and time without zone.
std::string local_iso_now() {
    using frame::detail::kNsPerSecond;
    const frame::Timestamp utc = frame::now();
    std::int64_t secs = utc.ns / kNsPerSecond;
    // Division rounds toward zero, but localtime_r needs the second that contains the instant. For
    // -1 ns the quotient is 0 and this step makes it -1.
    if (utc.ns % kNsPerSecond < 0) --secs;
    const auto t = static_cast<std::time_t>(secs);
    std::tm tm{};
    localtime_r(&t, &tm);
    // The offset is added to the instant and the zone left empty, so the local time is written as
    // if it were plain. An offset of 3600 seconds moves the text one hour ahead of UTC.
    return frame::detail::format_timestamp(frame::Timestamp{utc.ns + tm.tm_gmtoff * kNsPerSecond, {}}, 'T');
}

}  // namespace

Json to_json(const DataFrame& df, std::string_view orient) {
    if (df.empty()) return empty_result(orient);
    try {
        return convert(df, orient);
    } catch (const std::exception& e) {
        logger().error(std::string("Error converting DataFrame to JSON: ") + e.what());
        return empty_result(orient);
    }
}

std::string to_json_string(const DataFrame& df, std::string_view orient, std::optional<int> indent) {
    try {
        if (df.empty()) return orient == "records" ? "[]" : "{}";
        frame::JsonOptions options{.date_format = "iso"};
        // Leaving indent out and passing 0 are different: without it the text is on one line,
        // while 0 or a negative number gives the indented layout with a width of 0.
        options.layout = indent ? frame::JsonLayout::Indented : frame::JsonLayout::OneLine;
        options.indent = indent && *indent > 0 ? *indent : 0;
        // The text of to_json's value, written from the columns without building it.
        try {
            return has_datetimes(df) ? frame::to_json_text(with_datetime_texts(df), orient, options)
                                     : frame::to_json_text(df, orient, options);
        } catch (const std::exception& e) {
            logger().error(std::string("Error converting DataFrame to JSON: ") + e.what());
            return orient == "records" ? "[]" : "{}";
        }
    } catch (const std::exception& e) {
        // Reached by what fails outside the inner block; the fallback here is an object whatever
        // the orient.
        logger().error(std::string("Error converting DataFrame to JSON string: ") + e.what());
        return "{}";
    }
}

Json format_json_for_api(const DataFrame& df) {
    try {
        Json data = df.empty() ? Json::array() : convert(df, "records");
        Json envelope = Json::object();
        envelope["status"] = "success";
        // Read before the move below, after which data no longer holds the records.
        const std::size_t count = data.size();
        envelope["data"] = std::move(data);
        envelope["count"] = count;
        envelope["timestamp"] = local_iso_now();
        envelope["metadata"] = df.attrs();
        return envelope;
    } catch (const std::exception& e) {
        const std::string message = e.what();
        logger().error("Error formatting DataFrame for API: " + message);
        // Has the keys of the success envelope except metadata, which gives way to message, so a
        // client can read data and count without first testing status.
        Json envelope = Json::object();
        envelope["status"] = "error";
        envelope["message"] = message;
        envelope["data"] = Json::array();
        envelope["count"] = 0;
        envelope["timestamp"] = local_iso_now();
        return envelope;
    }
}

namespace {

// Nested values are cleaned to the decoder's depth; a deeper one is refused as no JSON to write.
Value clean_at(const Value& data, std::size_t depth) {
    switch (data.kind()) {
        case Value::Kind::Map: {
            // The depth is the number of containers around this one. The outermost has 0, so
            // kMaxNesting nested containers pass and one more is refused; the test comes before
            // the recursion, which bounds the stack as well.
            if (depth == frame::detail::kMaxNesting) frame::detail::too_deep_to_write();
            Value::Map out;
            out.reserve(data.as_map().size());
            for (const auto& [k, v] : data.as_map()) out.emplace_back(k, clean_at(v, depth + 1));
            return Value(std::move(out));
        }
        case Value::Kind::List: {
            if (depth == frame::detail::kMaxNesting) frame::detail::too_deep_to_write();
            Value::List out;
            out.reserve(data.as_list().size());
            for (const auto& v : data.as_list()) out.push_back(clean_at(v, depth + 1));
            return Value(std::move(out));
        }
        default: break;
    }
    // Tested before the timestamp case, and it folds the different kinds of missing cell into one
    // empty value.
    if (data.is_missing()) return Value();
    // NaT is missing above, so a timestamp here always has a date.
    if (data.is_timestamp()) return Value(frame::detail::format_timestamp(data.as_timestamp(), 'T'));
    return data;
}

}  // namespace

Value clean_json_data(const Value& data) { return clean_at(data, 0); }

Json records_with_index_or_throw(const DataFrame& df) {
    if (df.empty()) return Json::array();
    try {
        const Index& index = df.index();
        frame::ColumnList columns;
        for (std::size_t level = 0; level < index.nlevels(); ++level) {
            const auto& name = index.names()[level];
            // An unnamed level has no key to be written under, and where a column has the level's
            // name the column wins, so a record does not get the same key twice.
            if (!name || df.contains(*name)) continue;
            columns.emplace_back(*name, index.level(level));
        }
        for (std::size_t pos = 0; pos < df.num_columns(); ++pos)
            columns.emplace_back(df.columns()[pos], df.column_at(pos));
        // The old index levels are columns by now, so a plain row range takes their place.
        return convert(DataFrame::from_columns(std::move(columns), Index::range(df.num_rows())), "records");
    } catch (const std::exception& e) {
        // Keeps the message but narrows the type, so callers have one exception type to handle.
        throw std::runtime_error(e.what());
    }
}

Json records_with_index(const DataFrame& df) {
    try {
        return records_with_index_or_throw(df);
    } catch (const std::exception& e) {
        logger().error(std::string("Error converting DataFrame to JSON: ") + e.what());
        return Json::array();
    }
}

}  // namespace halvane::format::wirekit
