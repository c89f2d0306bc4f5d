/*
 * Fixes the exact text of the keys under which responses are cached: method, kind of answer,
 * address and, for a post, the form. _post_key ends with the text made by _form_text, which sorts
 * the fields by name and quotes texts but not numbers. Equal forms therefore share a key in
 * whatever order they were filled, and different ones do not.
 */
#include "halvane/core/fetchers.hpp"

#include <gtest/gtest.h>

namespace fetchers = halvane::core::fetchers;
using fetchers::FormData;

namespace {

TEST(CacheKeys, GetKeysNameTheAddressAsGiven) {
    EXPECT_EQ(fetchers::detail::_html_key("https://p.example/a?b=1"), "GET::text::https://p.example/a?b=1");
    EXPECT_EQ(fetchers::detail::_json_key("https://p.example/a?b=1"), "GET::json::https://p.example/a?b=1");
}

TEST(CacheKeys, FormTextOfTheMonthForm) {
    const FormData form{{"symbol", "abc"}, {"year", 2025}, {"month", 3}};
    EXPECT_EQ(fetchers::detail::_form_text(form), "[('month', 3), ('symbol', 'abc'), ('year', 2025)]");
    EXPECT_EQ(fetchers::detail::_post_key("https://p.example/historical", form, "text"),
              "POST::text::https://p.example/historical::[('month', 3), ('symbol', 'abc'), ('year', 2025)]");
}

TEST(CacheKeys, FormTextCases) {
    struct Case {
        FormData form;
        const char* text;
    };
    // A text is put in single quotes, in double quotes if it holds only a single one, and with the
    // single quote escaped if it holds both.
    const Case cases[] = {
        {{}, "[]"},
        {{{"b", ""}, {"a", -7}}, "[('a', -7), ('b', '')]"},
        {{{"q", "it's"}}, R"([('q', "it's")])"},
        {{{"q", "a'b\"c"}}, R"([('q', 'a\'b"c')])"},
        {{{"q", "line\nbreak\\"}}, R"([('q', 'line\nbreak\\')])"},
        {{{"Z", "1"}, {"a", "2"}, {"\xc3\xa9", "3"}}, "[('Z', '1'), ('a', '2'), ('\xc3\xa9', '3')]"},  // code-point order
    };
    for (const auto& tc : cases) EXPECT_EQ(fetchers::detail::_form_text(tc.form), tc.text);
}

// In the second pair the quotes inside the value switch it to double quotes, so one field cannot
// read as two.
TEST(CacheKeys, DifferentFormsNeverShareAKey) {
    // Pairs that would collide if texts were written without quoting, or numbers like texts.
    const std::pair<FormData, FormData> distinct[] = {
        {{{"a", "1"}}, {{"a", 1}}},
        {{{"a", "x'), ('b', 'y"}}, {{"a", "x"}, {"b", "y"}}},
        {{{"a", "b"}}, {{"a, b", ""}}},
    };
    for (const auto& [one, other] : distinct)
        EXPECT_NE(fetchers::detail::_post_key("u", one, "text"), fetchers::detail::_post_key("u", other, "text"));
    const FormData form{{"a", "1"}, {"b", "2"}};
    const FormData reordered{{"b", "2"}, {"a", "1"}};
    EXPECT_EQ(fetchers::detail::_post_key("u", form, "text"), fetchers::detail::_post_key("u", reordered, "text"));
    EXPECT_NE(fetchers::detail::_post_key("u", form, "text"), fetchers::detail::_post_key("u", form, "json"));
}

}  // namespace
