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
        {"/a\r\nb", std::nullopt},
        {"http://a b/", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(hu::resolve_url(base, c.reference), c.expected) << c.reference;
}

TEST(ResolveUrl, BaseMustBeAbsoluteAndTextsWhole) {
    EXPECT_FALSE(hu::resolve_url("portal.example", "/r.pdf"));
    EXPECT_FALSE(hu::resolve_url("", "/r.pdf"));
    EXPECT_EQ(hu::resolve_url("https://portal.example/company/ABC", "reports"), "https://portal.example/company/reports");
    EXPECT_FALSE(hu::resolve_url("https://portal.example", std::string_view("/a\0b", 4)));
}
