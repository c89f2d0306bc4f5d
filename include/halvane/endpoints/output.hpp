#pragma once
// What an endpoint with a `format` argument returns: the table itself, or, for the format "json"
// exactly, its JSON records. A table the dataset cache holds comes back shared: the cached object
// itself, which no holder can change.

#include "halvane/core/cache.hpp"
#include "halvane/frame/dataframe.hpp"
#include "halvane/frame/value.hpp"
#include "halvane/version.hpp"

// The full JSON header: an Output holds a JSON value.
#include <nlohmann/json.hpp>

#include <iosfwd>
#include <variant>

namespace halvane::endpoints {

class HALVANE_API Output {
public:
    explicit Output(frame::DataFrame table) : value_(std::move(table)) {}
    explicit Output(Json json) : value_(std::move(json)) {}
    /// The shared form: a table held by the dataset cache (not null).
    explicit Output(core::cache::TablePtr table);

    /// A table, held or shared.
    bool is_table() const noexcept { return !is_json(); }
    bool is_json() const noexcept { return std::holds_alternative<Json>(value_); }

    /// The table (read through the pointer of the shared form); TypeError when this output is JSON.
    const frame::DataFrame& table() const&;
    /// The table moved out; a copy of it for the shared form.
    frame::DataFrame table() &&;
    /// The pointer of the shared form (the cached object itself); null for a held table and for JSON.
    const core::cache::TablePtr& shared_table() const noexcept;
    /// The JSON value; TypeError when this output is a table.
    const Json& json() const&;

private:
    std::variant<frame::DataFrame, Json, core::cache::TablePtr> value_;
};

/// The table's print, or the JSON indented by two spaces.
HALVANE_API std::ostream& operator<<(std::ostream& os, const Output& output);

}  // namespace halvane::endpoints
