#pragma once
// What an endpoint with a `format` argument returns: the table itself, or, for the format "json"
// exactly, its JSON records.

#include "halvane/frame/dataframe.hpp"
#include "halvane/frame/value.hpp"

#include <iosfwd>
#include <variant>

namespace halvane::endpoints {

class Output {
public:
    explicit Output(frame::DataFrame table) : value_(std::move(table)) {}
    explicit Output(Json json) : value_(std::move(json)) {}

    bool is_table() const noexcept { return std::holds_alternative<frame::DataFrame>(value_); }
    bool is_json() const noexcept { return std::holds_alternative<Json>(value_); }

    /// The table; TypeError when this output is JSON.
    const frame::DataFrame& table() const&;
    frame::DataFrame table() &&;
    /// The JSON value; TypeError when this output is a table.
    const Json& json() const&;

private:
    std::variant<frame::DataFrame, Json> value_;
};

/// The table's print, or the JSON indented by two spaces.
std::ostream& operator<<(std::ostream& os, const Output& output);

}  // namespace halvane::endpoints
