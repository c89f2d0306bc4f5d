// A program outside the tree that only sees the installed package.
#include <halvane/halvane.hpp>

#include <iostream>
#include <string>

// Built by CMake (find_package) and by a plain compiler call with pkg-config's flags: either way the
// installed spdlog and fmt are used as the shared libraries they are, not compiled header-only.
#if !defined(SPDLOG_COMPILED_LIB) || !defined(SPDLOG_SHARED_LIB) || !defined(SPDLOG_FMT_EXTERNAL) || !defined(FMT_SHARED)
#error "compiled without the definitions of the installed spdlog and fmt"
#endif

// The generated header and the package's version file tell the same version.
static_assert(HALVANE_VERSION_MAJOR == PACKAGE_VERSION_MAJOR);
static_assert(HALVANE_VERSION_MINOR == PACKAGE_VERSION_MINOR);
static_assert(HALVANE_VERSION_PATCH == PACKAGE_VERSION_PATCH);
static_assert(HALVANE_VERSION_MAJOR == 0 && HALVANE_VERSION_MINOR >= 1);

// helpers.cpp: the number of module helpers that did not give their result.
int call_module_helpers();

int main() {
    if (std::string(HALVANE_VERSION) != PACKAGE_VERSION) {
        std::cerr << "version.hpp says " << HALVANE_VERSION << ", the package " << PACKAGE_VERSION << '\n';
        return 1;
    }
    try {
        throw halvane::OrlithNotFoundError("No data for ABC");
    } catch (const halvane::Error& e) {
        if (std::string(e.what()) != "No data for ABC") return 1;
    }
    // JSON values work through the one include.
    const halvane::Json row = {{"Symbol", "ABC"}, {"Current", 101.5}};
    if (row.dump() != R"({"Symbol":"ABC","Current":101.5})") return 1;
    // What the headers do inline reaches the shared library only through its exports: cells,
    // times and tables formatted and printed, compared, and a table built and indexed.
    using halvane::frame::Value;
    const Value cell(0.25);
    if (fmt::format("{}", cell) != "0.25" || !(cell == Value(0.25))) return 1;
    const auto day = halvane::frame::parse_datetime("2024-03-01").value();
    if (fmt::format("{}", day) != "2024-03-01" || fmt::format("{}", halvane::frame::days(1)) != "1 days 00:00:00") return 1;
    const auto table = halvane::frame::DataFrame::from_rows({{Value("ABC"), Value(1.5)}}, {"Symbol", "Current"})
                           .set_index("Symbol");
    std::cout << table << '\n' << fmt::format("{}", table.index().size()) << '\n';
    if (call_module_helpers() != 0) return 1;
    std::cout << "halvane " << HALVANE_VERSION << ' ' << halvane::util::repr_list({"A", "B"}) << '\n';
    return halvane::util::repr_list({"A", "B"}) == "['A', 'B']" ? 0 : 1;
}
