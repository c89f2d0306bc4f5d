/*
 * Holds a result as an owned table, a shared table or JSON, and throws TypeError when the other
 * kind is asked for.
 */
#include "halvane/endpoints/output.hpp"

#include "halvane/core/errors.hpp"

#include <ostream>

namespace halvane::endpoints {

Output::Output(core::cache::TablePtr table) : value_(std::move(table)) {
    // Tests value_ because the parameter has been moved from; rejecting null here lets table()
    // dereference unchecked.
    if (!std::get<core::cache::TablePtr>(value_)) throw ValueError("a shared output needs a table");
}

const frame::DataFrame& Output::table() const& {
    if (const auto* t = std::get_if<frame::DataFrame>(&value_)) return *t;
    if (const auto* p = std::get_if<core::cache::TablePtr>(&value_)) return **p;
    throw TypeError("the output is JSON, not a table");
}

frame::DataFrame Output::table() && {
    if (auto* t = std::get_if<frame::DataFrame>(&value_)) return std::move(*t);
    // An owned table is moved out, but a shared one is copied, since other holders may still read
    // it.
    if (const auto* p = std::get_if<core::cache::TablePtr>(&value_)) return **p;
    throw TypeError("the output is JSON, not a table");
}

const core::cache::TablePtr& Output::shared_table() const noexcept {
    // A static null pointer gives the noexcept accessor something to refer to when nothing is
    // shared.
    static const core::cache::TablePtr none;
    if (const auto* p = std::get_if<core::cache::TablePtr>(&value_)) return *p;
    return none;
}

const Json& Output::json() const& {
    if (const auto* j = std::get_if<Json>(&value_)) return *j;
    throw TypeError("the output is a table, not JSON");
}

std::ostream& operator<<(std::ostream& os, const Output& output) {
    if (output.is_table()) return os << output.table();
    return os << output.json().dump(2);
}

}  // namespace halvane::endpoints
