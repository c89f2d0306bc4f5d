/*
 * Wraps a title and a body fragment in one HTML shell; both go in unescaped.
 */
#include "support/pages.hpp"

namespace halvane::testing::pages {

std::string document(const std::string& title, const std::string& body) {
    return "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" + title + "</title></head><body>\n" + body +
           "\n</body></html>\n";
}

}  // namespace halvane::testing::pages
