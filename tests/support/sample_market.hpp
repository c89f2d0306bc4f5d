#pragma once
// A deterministic synthetic Orlith market: listed companies over several sectors, each with a seeded
// random-walk daily OHLCV history and a one-day intraday tick series. The fixture portal and the demo's
// sample portal serve their pages from it, so every run sees the same market.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace halvane::testing {

struct Sector {
    std::string code;  // "0801"
    std::string name;
};

struct DailyBar {
    std::int64_t date;  // seconds since the epoch, 00:00:00 UTC of the trade date
    double open, high, low, close;
    std::int64_t volume;
};

struct Tick {
    std::int64_t time;  // seconds since the epoch, UTC
    double price;
    std::int64_t volume;
};

struct Company {
    std::string symbol;     // "ALPH"
    std::string name;       // "Alpha Holdings Limited"
    std::string sector;     // sector code
    std::string listed_in;  // index memberships as the board lists them, e.g. "BRV100,BRVALLCAP"; only the
                            // codes "BRV100", "HLM30", "BRV30", "BRVALLCAP" and "HLMALLCAP"
    std::string status;     // "" or a status tag shown on the board ("XD", "XR", "NC")
    std::vector<DailyBar> history;  // trade days in ascending order
    std::vector<Tick> intraday;     // the last trade day's ticks, ascending
};

class SampleMarket {
public:
    /// Builds the market of `companies` symbols with `years` of daily history ending on the trade day
    /// on or before `last_day` (seconds since the epoch, any time of that day).
    SampleMarket(std::uint64_t seed, int companies, int years, std::int64_t last_day);

    /// The market the demo serves: 40 companies, 5 years, ending today.
    static const SampleMarket& standard();

    const std::vector<Sector>& sectors() const { return sectors_; }
    const std::vector<Company>& companies() const { return companies_; }
    /// The company of a symbol (upper case), or nullptr.
    const Company* find(const std::string& symbol) const;
    /// The sector name of a sector code, or "".
    std::string sector_name(const std::string& code) const;

private:
    std::vector<Sector> sectors_;
    std::vector<Company> companies_;
    std::map<std::string, std::size_t> by_symbol_;
};

}  // namespace halvane::testing
