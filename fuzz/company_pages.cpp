// Company-page readers over arbitrary page text: the document parser, then every reader of the
// company, reports and dividend pages, and the value readers over the raw text. The page readers
// catch their own failures and the value readers never throw, so anything escaping is a finding.

#include "halvane/core/parse.hpp"
#include "halvane/endpoints/announcements.hpp"
#include "halvane/endpoints/company.hpp"
#include "halvane/endpoints/dividends.hpp"
#include "halvane/endpoints/firmbasics.hpp"
#include "halvane/endpoints/reports.hpp"
#include "halvane/endpoints/snapshot.hpp"
#include "halvane/html/document.hpp"
#include "halvane/util/log.hpp"
#include "support.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace {

bool quiet() {
    // The readers' warnings would flood standard error.
    halvane::util::library_sinks()->set_sinks({});
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool silenced = quiet();
    (void)silenced;
    namespace ep = halvane::endpoints;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto soup = halvane::html::parse(text);

    (void)halvane::core::parse::extract_stats_items(soup);
    ep::company::detail::_extract_comprehensive_quote_data(soup, "ABC");
    if (const auto snap = ep::snapshot::detail::_extract_snapshot_data(soup, "ABC"))
        ep::snapshot::detail::_snapshot_dict_to_dataframe(*snap, "ABC");
    ep::firmbasics::detail::_parse_fundamentals_html(soup, "ABC");
    // Every document link is a web address with a host, without a blank or a control character, and
    // without a backslash before its query (a browser reads one there as a slash).
    const auto links_are_addresses = [](const std::optional<halvane::frame::DataFrame>& table) {
        if (!table || !table->contains("PDF_LINK")) return;
        for (const auto& cell : table->column("PDF_LINK").to_values()) {
            if (!cell.is_text()) continue;
            const std::string& link = cell.as_text();
            halvane::fuzz::require(link.starts_with("http://") || link.starts_with("https://"),
                                   "a document link is an http or https address");
            halvane::fuzz::require(std::none_of(link.begin(), link.end(),
                                                [](char c) { return static_cast<unsigned char>(c) <= 0x20 || c == 0x7F; }),
                                   "a document link holds no blank or control byte");
            const std::size_t host = link.find("://") + 3;
            const std::size_t host_end = std::min(link.find_first_of("/?#", host), link.size());
            halvane::fuzz::require(host_end > host, "a document link names a host");
            const std::size_t path_end = std::min(link.find_first_of("?#", host), link.size());
            halvane::fuzz::require(link.substr(0, path_end).find('\\') == std::string::npos,
                                   "a document link holds no backslash before its query");
        }
    };
    links_are_addresses(ep::announcements::detail::_parse_announcements_html(soup, "ABC"));
    links_are_addresses(ep::reports::detail::_parse_reports_html(soup, "ABC"));
    ep::dividends::detail::_parse_dividend_summary(soup);
    ep::dividends::detail::_parse_dividend_history(soup);

    // The value readers over the raw text, split at its first line break into a label and a value.
    const std::size_t cut = text.find('\n');
    const std::string_view label = cut == std::string_view::npos ? std::string_view() : text.substr(0, cut);
    const std::string_view value = cut == std::string_view::npos ? text : text.substr(cut + 1);
    (void)halvane::core::parse::parse_number(value);
    (void)halvane::core::parse::parse_percentage(value);
    (void)halvane::core::parse::clean_text(value);
    ep::snapshot::detail::_parse_snapshot_value(label, value);
    return 0;
}
