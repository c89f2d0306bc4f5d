// The readers of the portal's index pages over arbitrary page text: the constituents page (both
// readers), the indices overview, the home page's headline panels and every detail panel of the
// snapshot with its range texts and metric table.

#include "halvane/core/errors.hpp"
#include "halvane/core/parsers.hpp"
#include "halvane/endpoints/benchdossier.hpp"
#include "halvane/endpoints/benchglance.hpp"
#include "halvane/endpoints/indices.hpp"
#include "halvane/html/document.hpp"
#include "halvane/util/log.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace bd = halvane::endpoints::benchdossier;
namespace bg = halvane::endpoints::benchglance;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = [] {
        halvane::util::library_sinks()->set_sinks({});
        return true;
    }();
    (void)quiet;
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    try {
        (void)halvane::core::parsers::parse_benchroster_html(text);
    } catch (const halvane::ValueError&) {
    } catch (const halvane::TypeError&) {
    }

    const auto doc = halvane::html::parse(text);
    (void)halvane::endpoints::indices::detail::_parse_benchroster_html(doc, "BRV100");
    (void)bg::detail::_parse_benchglance_html(doc);
    (void)bg::detail::_parse_homepage_panels(doc);
    for (const auto& panel : doc.select(".tabs__panel.marketIndices__details")) {
        const auto name = panel.get("data-name").value_or("");
        const auto index_data = bd::detail::_extract_index_data(panel, name);
        (void)bd::detail::_create_index_dataframe(index_data, name);
    }
    (void)bd::detail::_extract_range_from_text(text.substr(0, 256));
    return 0;
}
