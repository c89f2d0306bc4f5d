#include "halvane/util/url.hpp"

#include <gtest/gtest.h>

namespace hu = halvane::util;

TEST(ResolveUrl, ReferencesAgainstTheBase) {
    const std::string base = "http://127.0.0.1:8080";
    const struct {
        const char* reference;
        std::optional<std::string> expected;
    } cases[] = {
        {"/download/r.pdf", "http://127.0.0.1:8080/download/r.pdf"},
        {"r.pdf", "http://127.0.0.1:8080/r.pdf"},
        {"../../r.pdf", "http://127.0.0.1:8080/r.pdf"},
        {"/a/./b/../c.pdf", "http://127.0.0.1:8080/a/c.pdf"},
        {"?page=2", "http://127.0.0.1:8080/?page=2"},
        {"https://files.example/r.pdf", "https://files.example/r.pdf"},
        {"HTTPS://files.example/R.pdf", "https://files.example/R.pdf"},
        {"//mirror.example/r.pdf", "http://mirror.example/r.pdf"},
        {"/annual report.pdf", "http://127.0.0.1:8080/annual%20report.pdf"},
        {"file:///etc/passwd", "file:///etc/passwd"},  // any scheme resolves; callers choose
        {"javascript:alert(1)", std::nullopt},
        {"data:text/html,hi", std::nullopt},
        {"http://", std::nullopt},
        {"http://a b/", std::nullopt},  // a blank in the host is no address
    };
    for (const auto& c : cases) EXPECT_EQ(hu::resolve_url(base, c.reference), c.expected) << c.reference;
}

TEST(ResolveUrl, ReferencesAreReadAsABrowserReadsThem) {
    const std::string base = "http://127.0.0.1:8080";
    const struct {
        std::string reference;
        std::optional<std::string> expected;
    } cases[] = {
        // White space and C0 controls at either end are trimmed; tabs and line breaks inside dropped.
        {" /d/lead.pdf", "http://127.0.0.1:8080/d/lead.pdf"},
        {"\t\n /d/lead.pdf \x01\x1f", "http://127.0.0.1:8080/d/lead.pdf"},
        {std::string("\0/d/lead.pdf\0", 13), "http://127.0.0.1:8080/d/lead.pdf"},
        {"/d/le\r\nad\t.pdf", "http://127.0.0.1:8080/d/lead.pdf"},
        {"  https://cdn.example/r.pdf\n", "https://cdn.example/r.pdf"},
        // What an address cannot hold is percent-encoded, absolute or relative alike.
        {"https://cdn.example/Annual Report.pdf", "https://cdn.example/Annual%20Report.pdf"},
        {"/caf\xC3\xA9.pdf", "http://127.0.0.1:8080/caf%C3%A9.pdf"},
        {"https://cdn.example/caf\xC3\xA9.pdf", "https://cdn.example/caf%C3%A9.pdf"},
        {"/a\"b<c>d`e{f}g^h.pdf", "http://127.0.0.1:8080/a%22b%3Cc%3Ed%60e%7Bf%7Dg%5Eh.pdf"},
        {std::string("/a\0b\x7f", 5), "http://127.0.0.1:8080/a%00b%7F"},
        {"/r.pdf?name=annual report&v=<1>&q='x'", "http://127.0.0.1:8080/r.pdf?name=annual%20report&v=%3C1%3E&q=%27x%27"},
        {"/r.pdf?{a}#page 2 `x`", "http://127.0.0.1:8080/r.pdf?{a}#page%202%20%60x%60"},
        // What is already encoded stays as written.
        {"/a%20b.pdf", "http://127.0.0.1:8080/a%20b.pdf"},
        {"/100%.pdf", "http://127.0.0.1:8080/100%.pdf"},
        // Only the path, query and fragment are encoded: a host cannot hold a blank.
        {"//mirror example/r.pdf", std::nullopt},
        {"https://cdn example/r.pdf", std::nullopt},
        {std::string("https://cdn\0.example/r.pdf", 26), std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(hu::resolve_url(base, c.reference), c.expected) << c.reference;
}

TEST(ResolveUrl, BaseMustBeAbsoluteAndTextsWhole) {
    EXPECT_FALSE(hu::resolve_url("portal.example", "/r.pdf"));
    EXPECT_FALSE(hu::resolve_url("", "/r.pdf"));
    EXPECT_EQ(hu::resolve_url("https://portal.example/company/ABC", "reports"), "https://portal.example/company/reports");
    EXPECT_FALSE(hu::resolve_url(std::string_view("https://portal.example\0/x", 25), "/r.pdf"));
}
