// A user's program: a table operation gives a new table and leaves its receiver as it was, so a call
// whose result is dropped does nothing. Built with DISCARD it drops the result.
#include <halvane/frame/dataframe.hpp>

int main() {
    const auto df = halvane::frame::DataFrame::from_map({{"X", {1, 2}}, {"Y", {3.5, 4.5}}});
#ifdef DISCARD
    df.set_index("X");
    return 0;
#else
    const auto indexed = df.set_index("X");
    return static_cast<int>(indexed.num_columns()) - 1;
#endif
}
