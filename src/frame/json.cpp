#include "halvane/frame/json.hpp"

#include "frame/detail_column.hpp"
#include "frame/detail_time.hpp"
#include "halvane/errors.hpp"
#include "halvane/util/textforms.hpp"

#include <fmt/format.h>

#include <charconv>
#include <cmath>

namespace halvane::frame {

namespace {

struct Ctx {
    bool iso = false;
    int precision = 10;
};

Json timestamp_json(std::int64_t ns, const std::string& zone, const Ctx& ctx) {
    if (ns == kNaT) return nullptr;
    if (ctx.iso) return detail::format_iso_ms(Timestamp{ns, zone});
    std::int64_t ms = ns / 1'000'000;
    if (ns % 1'000'000 != 0 && ns < 0) --ms;
    return ms;
}

Json value_json(const Value& v, const Ctx& ctx) {
    switch (v.kind()) {
        case Value::Kind::Float: {
            const double d = v.as_float();
            if (!std::isfinite(d)) return nullptr;
            return json_float(d, ctx.precision);
        }
        case Value::Kind::Timestamp: return timestamp_json(v.as_timestamp().ns, v.as_timestamp().zone, ctx);
        case Value::Kind::List: {
            Json a = Json::array();
            for (const auto& e : v.as_list()) a.push_back(value_json(e, ctx));
            return a;
        }
        case Value::Kind::Map: {
            Json o = Json::object();
            for (const auto& [k, e] : v.as_map()) o[k] = value_json(e, ctx);
            return o;
        }
        default: return v.to_json();
    }
}

Json cell_json(const Column& c, std::size_t i, const Ctx& ctx) {
    switch (c.dtype()) {
        case Dtype::Float64: {
            const double d = c.float64_data()[i];
            if (!std::isfinite(d)) return nullptr;
            return json_float(d, ctx.precision);
        }
        case Dtype::Int64: return c.int64_data()[i];
        case Dtype::NullableInt64:
            if (!c.valid_data().empty() && !c.valid_data()[i]) return nullptr;
            return c.int64_data()[i];
        case Dtype::Bool: return c.bool_data()[i] != 0;
        case Dtype::Text:
            if (!c.text_state().empty() && c.text_state()[i] != TextCell::Present) return nullptr;
            return c.text_data()[i];
        case Dtype::Datetime: return timestamp_json(c.datetime_data()[i], c.zone(), ctx);
        case Dtype::Object: return value_json(c.object_data()[i], ctx);
    }
    return nullptr;
}

std::string key_text(const Value& v, const Ctx& ctx) {
    if (v.is_missing()) return "null";
    switch (v.kind()) {
        case Value::Kind::Text: return v.as_text();
        case Value::Kind::Timestamp: {
            const Json j = timestamp_json(v.as_timestamp().ns, v.as_timestamp().zone, ctx);
            return j.is_string() ? j.get<std::string>() : j.dump();
        }
        case Value::Kind::Bool: return v.as_bool() ? "true" : "false";
        case Value::Kind::List: {
            std::string out = "(";
            const auto& l = v.as_list();
            for (std::size_t i = 0; i < l.size(); ++i) {
                if (i) out += ", ";
                out += l[i].is_text() ? util::repr_str(l[i].as_text()) : key_text(l[i], ctx);
            }
            return out + (l.size() == 1 ? ",)" : ")");
        }
        default: return v.str();
    }
}

Json label_json(const Index& idx, std::size_t row, const Ctx& ctx) {
    if (idx.nlevels() == 1) return cell_json(idx.level(0), row, ctx);
    Json a = Json::array();
    for (std::size_t k = 0; k < idx.nlevels(); ++k) a.push_back(cell_json(idx.level(k), row, ctx));
    return a;
}

void require_unique_columns(const DataFrame& df, std::string_view orient) {
    if (detail::has_repeats(df.columns()))
        throw ValueError(fmt::format("DataFrame columns must be unique for orient='{}'.", orient));
}

void require_unique_index(const DataFrame& df, std::string_view orient) {
    if (!df.index().is_unique()) throw ValueError(fmt::format("DataFrame index must be unique for orient='{}'.", orient));
}

std::string schema_type(const Column& c) {
    switch (c.dtype()) {
        case Dtype::Float64: return "number";
        case Dtype::Int64:
        case Dtype::NullableInt64: return "integer";
        case Dtype::Bool: return "boolean";
        case Dtype::Datetime: return "datetime";
        default: return "string";
    }
}

Json schema_field(const std::string& name, const Column& c) {
    Json f = Json::object();
    f["name"] = name;
    f["type"] = schema_type(c);
    if (c.dtype() == Dtype::Datetime && !c.zone().empty()) f["tz"] = c.zone();
    if (c.dtype() == Dtype::NullableInt64) f["extDtype"] = "Int64";
    return f;
}

// Members appended without the key search of emplace: callers guarantee unique keys.
void append_member(Json& obj, const std::string& key, Json value) {
    auto& members = static_cast<Json::object_t::Container&>(*obj.get_ptr<Json::object_t*>());
    members.emplace_back(key, std::move(value));
}

Json object_with(std::size_t members) {
    Json obj = Json::object();
    obj.get_ptr<Json::object_t*>()->reserve(members);
    return obj;
}

// Row `r` as {column: cell} (unique labels).
Json record(const DataFrame& df, std::size_t r, const Ctx& ctx) {
    const auto& labels = df.columns();
    Json row = object_with(labels.size());
    for (std::size_t c = 0; c < labels.size(); ++c) append_member(row, labels[c], cell_json(df.column_at(c), r, ctx));
    return row;
}

Json records(const DataFrame& df, const Ctx& ctx) {
    Json out = Json::array();
    out.get_ptr<Json::array_t*>()->reserve(df.num_rows());
    for (std::size_t r = 0; r < df.num_rows(); ++r) out.push_back(record(df, r, ctx));
    return out;
}

// The rows as [[cell, ...], ...].
Json value_rows(const DataFrame& df, const Ctx& ctx) {
    Json out = Json::array();
    for (std::size_t r = 0; r < df.num_rows(); ++r) {
        Json row = Json::array();
        for (std::size_t c = 0; c < df.num_columns(); ++c) row.push_back(cell_json(df.column_at(c), r, ctx));
        out.push_back(std::move(row));
    }
    return out;
}

}  // namespace

double json_float(double d, int precision) {
    if (!std::isfinite(d) || d == 0.0) return d;
    const double a = std::fabs(d);
    if (a >= 1e16 || a < 1e-10) return d;
    char buf[64];
    // Most values already have few decimals: their shortest form is the rounded value.
    const auto shortest = std::to_chars(buf, buf + sizeof buf, d);
    if (shortest.ec == std::errc()) {
        const std::string_view text(buf, static_cast<std::size_t>(shortest.ptr - buf));
        if (text.find_first_of("eE") == std::string_view::npos) {
            const auto point = text.find('.');
            if (point == std::string_view::npos || static_cast<int>(text.size() - point - 1) <= precision) return d;
        }
    }
    const auto res = fmt::format_to_n(buf, sizeof buf - 1, "{:.{}f}", d, precision);
    double out = d;
    std::from_chars(buf, res.out, out);
    return out;
}

Json to_json(const DataFrame& df, std::string_view orient, const JsonOptions& options) {
    Ctx ctx{options.date_format == "iso", options.double_precision};
    if (options.date_format != "iso" && options.date_format != "epoch")
        throw ValueError(fmt::format("Invalid value '{}' for option 'date_format'", options.date_format));
    const auto& labels = df.columns();
    const std::size_t rows = df.num_rows(), cols = labels.size();
    if (orient == "records") {
        require_unique_columns(df, orient);
        return records(df, ctx);
    }
    if (orient == "index") {
        require_unique_index(df, orient);
        require_unique_columns(df, orient);
        Json out = Json::object();
        for (std::size_t r = 0; r < rows; ++r) out.emplace(key_text(df.index().label(r), ctx), record(df, r, ctx));
        return out;
    }
    if (orient == "columns") {
        require_unique_index(df, orient);
        require_unique_columns(df, orient);
        std::vector<std::string> keys(rows);
        for (std::size_t r = 0; r < rows; ++r) keys[r] = key_text(df.index().label(r), ctx);
        Json out = Json::object();
        for (std::size_t c = 0; c < cols; ++c) {
            Json col = Json::object();
            for (std::size_t r = 0; r < rows; ++r) col.emplace(keys[r], cell_json(df.column_at(c), r, ctx));
            append_member(out, labels[c], std::move(col));
        }
        return out;
    }
    if (orient == "values") return value_rows(df, ctx);
    if (orient == "split") {
        Json out = Json::object();
        out["columns"] = labels;
        Json index = Json::array();
        for (std::size_t r = 0; r < rows; ++r) index.push_back(label_json(df.index(), r, ctx));
        out["index"] = std::move(index);
        out["data"] = value_rows(df, ctx);
        return out;
    }
    if (orient == "table") {
        require_unique_columns(df, orient);
        ctx.iso = true;
        const Index& idx = df.index();
        std::vector<std::string> names;
        for (std::size_t k = 0; k < idx.nlevels(); ++k) {
            if (idx.names()[k])
                names.push_back(*idx.names()[k]);
            else
                names.push_back(idx.nlevels() == 1 ? "index" : fmt::format("level_{}", k));
        }
        for (const auto& n : names)
            if (df.contains(n)) throw ValueError("Overlapping names between the index and columns");
        Json fields = Json::array();
        for (std::size_t k = 0; k < idx.nlevels(); ++k) fields.push_back(schema_field(names[k], idx.level(k)));
        for (std::size_t c = 0; c < cols; ++c) fields.push_back(schema_field(labels[c], df.column_at(c)));
        Json schema = Json::object();
        schema["fields"] = std::move(fields);
        schema["primaryKey"] = names;
        Json data = Json::array();
        for (std::size_t r = 0; r < rows; ++r) {
            Json row = object_with(idx.nlevels() + cols);
            for (std::size_t k = 0; k < idx.nlevels(); ++k) append_member(row, names[k], cell_json(idx.level(k), r, ctx));
            for (std::size_t c = 0; c < cols; ++c) append_member(row, labels[c], cell_json(df.column_at(c), r, ctx));
            data.push_back(std::move(row));
        }
        Json out = Json::object();
        out["schema"] = std::move(schema);
        out["data"] = std::move(data);
        return out;
    }
    throw ValueError(fmt::format("Invalid value '{}' for option 'orient'", orient));
}

Json DataFrame::to_json(std::string_view orient) const { return frame::to_json(*this, orient); }

}  // namespace halvane::frame
