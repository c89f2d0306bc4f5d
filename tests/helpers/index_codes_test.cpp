#include "halvane/endpoints/constants.hpp"

#include "halvane/core/errors.hpp"
#include "halvane/util/textforms.hpp"

#include <gtest/gtest.h>

namespace halvane::endpoints::constants {
namespace {

TEST(IndexUrl, OnlyLettersAndDigitsMakeACode) {
    const std::pair<const char*, const char*> accepted[] = {
        {"BRV100", "/indices/BRV100"}, {"brv30", "/indices/brv30"}, {"A", "/indices/A"},
        {"ABCDEFGHIJKLMNOP", "/indices/ABCDEFGHIJKLMNOP"}};
    for (const auto& [code, path] : accepted) {
        SCOPED_TRACE(code);
        EXPECT_EQ(get_index_url(code), portal_base_url() + path);
    }
    for (const char* bad : {"", " BRV100", "BRV100 ", "BRV 100", "BRV-100", "BRV.100", "..", "../x", "BRV100/",
                            "BRV100?x=1", "BRV100#", "%42RV", "\xC3\x84" "BC", "ABCDEFGHIJKLMNOPQ", "BRV\n100"}) {
        SCOPED_TRACE(bad);
        try {
            (void)get_index_url(bad);
            ADD_FAILURE() << "accepted";
        } catch (const ValueError& e) {
            EXPECT_EQ(std::string(e.what()), "Invalid index code: " + halvane::util::escape_controls(bad));
        }
    }
}

}  // namespace
}  // namespace halvane::endpoints::constants
