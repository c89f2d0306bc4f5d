#pragma once
// The "data" member of a decoded portal JSON body, as the payload readers of the sector and performer
// modules look for it.

#include "halvane/core/errors.hpp"
#include "halvane/frame/value.hpp"

#include <algorithm>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

namespace halvane::endpoints::detail {

/// What a membership test of "data" in `data` finds: an object's member (nullptr when it has none);
/// for a list or a text, nullptr unless it holds "data" (an element equal to it, a part of the text),
/// which cannot index them (TypeError); a value without members (null, a number, a truth value) is
/// TypeError "argument of type 'NoneType' is not iterable".
inline const Json* data_member(const Json& data) {
    if (data.is_object()) {
        const auto it = data.find("data");
        return it == data.end() ? nullptr : &*it;
    }
    if (data.is_array()) {
        if (std::find(data.begin(), data.end(), Json("data")) != data.end())
            throw TypeError("list indices must be integers or slices, not str");
        return nullptr;
    }
    if (data.is_string()) {
        if (data.get_ref<const std::string&>().find("data") != std::string::npos)
            throw TypeError("string indices must be integers, not 'str'");
        return nullptr;
    }
    const std::string_view kind = data.is_null()         ? "NoneType"
                                  : data.is_boolean()    ? "bool"
                                  : data.is_number_float() ? "float"
                                  : data.is_number()     ? "int"
                                                         : "bytes";
    throw TypeError(fmt::format("argument of type '{}' is not iterable", kind));
}

}  // namespace halvane::endpoints::detail
