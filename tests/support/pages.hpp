#pragma once
// Page builders of the fixture portal: plain functions that write the portal's pages and series in
// the layouts the library reads. Tests and the demo's sample portal serve the same pages.

#include <string>

namespace halvane::testing::pages {

/// A minimal HTML document around a body fragment.
std::string document(const std::string& title, const std::string& body);

}  // namespace halvane::testing::pages
