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

TEST(ResolveUrl, WebAddressesReadTheirSlashesAsABrowserDoes) {
    const std::string http = "http://portal.example/company/ABC";
    const std::string https = "https://portal.example/company/ABC";
    const struct {
        std::string base;
        const char* reference;
        std::optional<std::string> expected;
    } cases[] = {
        // A backslash before the query is a slash, in the path and where it ends the host.
        {http, R"(\d\lead.pdf)", "http://portal.example/d/lead.pdf"},
        {http, R"(d\lead.pdf)", "http://portal.example/company/d/lead.pdf"},
        {http, R"(https://cdn.example\d\a.pdf)", "https://cdn.example/d/a.pdf"},
        {http, R"(/a\b?c\d#e\f)", R"(http://portal.example/a/b?c\d#e\f)"},  // query and fragment keep theirs
        // Any run of slashes after an http(s) scheme, and two or more at the start, lead to the host.
        {http, "https:///a.pdf", "https://a.pdf/"},
        {http, "https:////a.pdf", "https://a.pdf/"},
        {http, "https:a.pdf", "https://a.pdf/"},
        {http, R"(http:\\cdn.example\a.pdf)", "http://cdn.example/a.pdf"},
        {http, R"(\\cdn.example\a.pdf)", "http://cdn.example/a.pdf"},
        {http, R"(/\cdn.example/a.pdf)", "http://cdn.example/a.pdf"},
        {http, "////cdn.example/a.pdf", "http://cdn.example/a.pdf"},
        {https, R"(\\cdn.example\a.pdf)", "https://cdn.example/a.pdf"},
        // The base's own scheme without two slashes is a relative reference; another scheme is not.
        {http, "http:a.pdf", "http://portal.example/company/a.pdf"},
        {http, "HTTP:/a.pdf", "http://portal.example/a.pdf"},
        {https, "http:a.pdf", "http://a.pdf/"},
        // An empty host, once the slashes are read, is no address.
        {http, "https://", std::nullopt},
        {http, "https:///", std::nullopt},
        {http, "https:///?q=1", std::nullopt},
        {http, "https://#top", std::nullopt},
        {http, "https://user@/a.pdf", std::nullopt},
        {http, "https://:443/a.pdf", std::nullopt},
        {http, "//", std::nullopt},
        {http, R"(\\)", std::nullopt},
        {http, R"(\\cdn example\a.pdf)", std::nullopt},
        // Other schemes, and references against a base of another scheme, keep their backslashes.
        {http, R"(javascript:a\b)", std::nullopt},
        {"file:///srv/pages/", R"(d\lead.pdf)", R"(file:///srv/pages/d\lead.pdf)"},
    };
    for (const auto& c : cases) EXPECT_EQ(hu::resolve_url(c.base, c.reference), c.expected) << c.base << " " << c.reference;
}

TEST(LinkReference, SlashesAreReadByTheWebSchemeOfTheHrefOrOfItsBase) {
    const struct {
        const char* href;
        const char* base;
        const char* reference;
    } cases[] = {
        {R"(https://cdn.example\d\a.pdf)", "", "https://cdn.example/d/a.pdf"},
        {"https:///a.pdf", "", "https://a.pdf"},
        {"HTTPS:cdn.example", "", "HTTPS://cdn.example"},  // the scheme stays as written
        {R"(\d\lead.pdf)", "", R"(\d\lead.pdf)"},          // no base, no scheme: nothing says web address
        {R"(\d\lead.pdf)", "http://portal.example", "/d/lead.pdf"},
        {R"(\\cdn.example\a b.pdf)", "https://portal.example", "//cdn.example/a%20b.pdf"},
        {"http:a.pdf", "http://portal.example", "a.pdf"},
        {"http://cdn.example/a.pdf", "http://portal.example", "http://cdn.example/a.pdf"},
        {R"(d\lead.pdf)", "file:///srv/", R"(d\lead.pdf)"},
        {" \t\\d\\le\nad.pdf ", "http://portal.example", "/d/lead.pdf"},
    };
    for (const auto& c : cases) EXPECT_EQ(hu::link_reference(c.href, c.base), c.reference) << c.href << " " << c.base;
}
