// A program outside the tree that only sees the installed package.
#include <halvane/core/errors.hpp>
#include <halvane/util/textforms.hpp>

#include <iostream>
#include <string>

int main() {
    try {
        throw halvane::OrlithNotFoundError("No data for ABC");
    } catch (const halvane::Error& e) {
        if (std::string(e.what()) != "No data for ABC") return 1;
    }
    std::cout << halvane::util::repr_list({"A", "B"}) << '\n';
    return halvane::util::repr_list({"A", "B"}) == "['A', 'B']" ? 0 : 1;
}
