#pragma once
// Every reader of the portal's pages, each called on one page as its endpoint calls it once the page
// is fetched, for the tests and benchmarks that feed them odd pages in bulk. Errors a reader documents
// (its caps, a page it cannot read) are results, not failures: they are caught.

#include "halvane/html/document.hpp"

#include <functional>
#include <string>
#include <vector>

namespace halvane::testing {

struct ReaderPage {
    const html::Document& doc;
    const std::string& text;
};

struct PageReader {
    const char* name;
    std::function<void(const ReaderPage&)> read;
    bool parses_text = false;  // reads the page text and parses it itself, not the parsed document
};

/// The readers, in a fixed order.
const std::vector<PageReader>& page_readers();

}  // namespace halvane::testing
