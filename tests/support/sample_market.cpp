/*
 * Generates a synthetic market from a seed: companies with daily bars, one session of ticks,
 * sectors and index memberships. The constructor does all the work, drawing every random number
 * from one generator in a fixed order, so the same arguments repeat the same market. Lookups
 * afterwards only read the finished lists. Adding, removing or reordering a draw changes the
 * values generated after it.
 */
#include "support/sample_market.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <random>

namespace halvane::testing {

namespace {

constexpr std::int64_t kDay = 86'400;

const std::vector<Sector>& sector_list() {
    static const std::vector<Sector> list = {
        {"0801", "Banks"},           {"0802", "Cement"},        {"0803", "Energy"},
        {"0804", "Fertilizer"},      {"0805", "Pharmaceuticals"}, {"0806", "Technology"},
        {"0807", "Textiles"},        {"0808", "Food & Beverages"}, {"0820", "Oil & Gas"},
    };
    return list;
}

const std::vector<std::pair<const char*, const char*>>& company_names() {
    static const std::vector<std::pair<const char*, const char*>> list = {
        {"ALPH", "Alpha Holdings"},   {"BRNT", "Brent Energy"},     {"CEDR", "Cedar Cement"},
        {"DUNE", "Dune Fertilizer"},  {"EMBR", "Ember Pharma"},     {"FJRD", "Fjord Bank"},
        {"GLNT", "Glint Technology"}, {"HRBR", "Harbor Textiles"},  {"IRIS", "Iris Foods"},
        {"JADE", "Jade Bank"},        {"KELP", "Kelp Energy"},      {"LYNX", "Lynx Cement"},
        {"MOSS", "Moss Fertilizer"},  {"NOVA", "Nova Pharma"},      {"ONYX", "Onyx Technology"},
        {"PIKE", "Pike Textiles"},    {"QUIL", "Quill Foods"},      {"RAVN", "Raven Bank"},
        {"SAGE", "Sage Energy"},      {"TIDE", "Tide Cement"},      {"UMBR", "Umber Fertilizer"},
        {"VALE", "Vale Pharma"},      {"WREN", "Wren Technology"},  {"XYLO", "Xylo Textiles"},
        {"YARW", "Yarrow Foods"},     {"ZEPH", "Zephyr Bank"},      {"AMBR", "Amber Energy"},
        {"BASL", "Basalt Cement"},    {"CLVR", "Clover Fertilizer"}, {"DLTA", "Delta Pharma"},
        {"ECHO", "Echo Technology"},  {"FERN", "Fern Textiles"},    {"GRNT", "Granite Foods"},
        {"HAZL", "Hazel Bank"},       {"INDG", "Indigo Energy"},    {"JUNO", "Juno Cement"},
        {"KRST", "Karst Fertilizer"}, {"LUMN", "Lumen Pharma"},     {"MRSH", "Marsh Technology"},
        {"NTMG", "Nutmeg Foods"},
    };
    return list;
}

// Standard normal draws from the raw generator, so the market is the same on every platform.
double normal(std::mt19937_64& rng) {
    // The shift leaves 53 bits, as many as a double holds exactly, and the divisor is 2 to the
    // 53rd. Adding 0.5 keeps the result above zero, where the logarithm below would be infinite.
    const double u1 = (static_cast<double>(rng() >> 11) + 0.5) / 9007199254740992.0;
    const double u2 = (static_cast<double>(rng() >> 11) + 0.5) / 9007199254740992.0;
    // This is the Box-Muller transform with its sine half unused, so one normal value costs two
    // raw draws.
    return std::sqrt(-2.0 * std::log(u1)) * std::cos(6.283185307179586 * u2);
}

double uniform(std::mt19937_64& rng) { return (static_cast<double>(rng() >> 11) + 0.5) / 9007199254740992.0; }

double cents(double x) { return std::round(x * 100.0) / 100.0; }

// The company's indices among the portal's five, in the order the board lists them.
std::string index_memberships(int i) {
    // The remainders also nest the indices: a multiple of 3 gets BRV30 and always BRV100, and a
    // multiple of 4 gets HLM30 and always HLMALLCAP. Position 0 is in all five, position 5 only in
    // BRVALLCAP.
    std::string out = i % 3 != 2 ? "BRV100," : "";
    if (i % 4 == 0) out += "HLM30,";
    if (i % 3 == 0) out += "BRV30,";
    out += "BRVALLCAP";
    if (i % 2 == 0) out += ",HLMALLCAP";
    return out;
}

bool is_weekend(std::int64_t day_start) {
    // 1970-01-01 was a Thursday.
    const std::int64_t weekday = ((day_start / kDay) + 3) % 7;  // 0 = Monday
    return weekday >= 5;
}

}  // namespace

SampleMarket::SampleMarket(std::uint64_t seed, int companies, int years, std::int64_t last_day) {
    sectors_ = sector_list();
    std::mt19937_64 rng(seed);
    // Cuts the time back to midnight UTC. The second remainder keeps this rounding downwards for
    // times before 1970 too.
    std::int64_t end = last_day - (last_day % kDay + kDay) % kDay;
    while (is_weekend(end)) end -= kDay;
    // Years count as 365 days, so leap days shift the start: five years are 1,825 days back.
    const std::int64_t start = end - static_cast<std::int64_t>(years) * 365 * kDay;
    const auto& names = company_names();
    // Asking for more companies than there are names yields only as many as the list holds.
    const int count = std::min<int>(companies, static_cast<int>(names.size()));
    for (int i = 0; i < count; ++i) {
        Company c;
        c.symbol = names[static_cast<std::size_t>(i)].first;
        c.name = std::string(names[static_cast<std::size_t>(i)].second) + " Limited";
        // Sectors are dealt in turn and ignore the company's name: position 1, Brent Energy, lands
        // in Cement, and position 9 starts again at Banks.
        c.sector = sectors_[static_cast<std::size_t>(i) % sectors_.size()].code;
        c.listed_in = index_memberships(i);
        c.status = i % 13 == 5 ? "XD" : (i % 17 == 9 ? "NC" : "");
        double price = 20.0 + 280.0 * uniform(rng);
        const double drift = 0.0002 + 0.0004 * normal(rng) * 0.5;
        const double vol = 0.012 + 0.02 * uniform(rng);
        const double base_volume = 50'000 + 2'000'000 * uniform(rng);
        for (std::int64_t day = start; day <= end; day += kDay) {
            if (is_weekend(day)) continue;
            // Opens near the previous close, which the loop carries over in price.
            const double open = cents(price * (1.0 + 0.3 * vol * normal(rng)));
            // The exponential step keeps the price positive, and the floor stops a long fall at
            // 1.00.
            const double close = cents(std::max(1.0, price * std::exp(drift + vol * normal(rng))));
            // The high starts from the larger of open and close and the low from the smaller, so
            // the bar always encloses both.
            const double high = cents(std::max(open, close) * (1.0 + vol * 0.6 * uniform(rng)));
            const double low = cents(std::max(0.5, std::min(open, close) * (1.0 - vol * 0.6 * uniform(rng))));
            const auto volume = static_cast<std::int64_t>(base_volume * (0.4 + 1.2 * uniform(rng)));
            c.history.push_back({day, open, high, low, close, volume});
            price = close;
        }
        // One tick every 5 minutes over the last session, 09:30 to 15:30 exchange time (UTC+4).
        const DailyBar& last = c.history.back();
        double tick_price = last.open;
        // The offsets are 05:30 and 11:30 UTC, both included, which makes 73 ticks. Their walk
        // starts at the open and is not steered towards the bar's close.
        for (std::int64_t t = last.date + 5 * 3600 + 30 * 60; t <= last.date + 11 * 3600 + 30 * 60; t += 300) {
            tick_price = cents(std::max(0.5, tick_price * (1.0 + vol * 0.1 * normal(rng))));
            c.intraday.push_back({t, tick_price, static_cast<std::int64_t>(base_volume / 70 * uniform(rng)) + 100});
        }
        // The index is taken before the push, when the size equals the new company's position, and
        // before the move empties the symbol. Indices stay right when the vector grows, unlike
        // pointers.
        by_symbol_[c.symbol] = companies_.size();
        companies_.push_back(std::move(c));
    }
}

const SampleMarket& SampleMarket::standard() {
    // Built on the first call and then shared by the whole process. The history ends at the
    // current day, so tests should not expect fixed dates or prices from it.
    static const SampleMarket market(20'260'101, 40, 5,
                                     std::chrono::duration_cast<std::chrono::seconds>(
                                         std::chrono::system_clock::now().time_since_epoch())
                                         .count());
    return market;
}

// The pointer leads into the market's own storage and is valid only as long as the market lives.
// An unknown symbol gives null.
const Company* SampleMarket::find(const std::string& symbol) const {
    const auto it = by_symbol_.find(symbol);
    return it == by_symbol_.end() ? nullptr : &companies_[it->second];
}

std::string SampleMarket::sector_name(const std::string& code) const {
    for (const auto& s : sectors_)
        if (s.code == code) return s.name;
    return "";
}

}  // namespace halvane::testing
