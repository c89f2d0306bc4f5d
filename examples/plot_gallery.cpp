// Writes the figure gallery into a directory, for a person to look at: a 250-row candlestick +
// volume figure, the three technical-analysis panels, sector bars on the RdYlGn scale, a 30 x 30
// correlation heat map and one strip per date-axis rule.
//
//   plot_gallery DIR [DPI]      (DPI defaults to 150; the price chart is written at 300 as it is saved)

#include "plot/sample_figures.hpp"

#include <cstdlib>
#include <exception>
#include <filesystem>
#include <iostream>
#include <string>

namespace plots = halvane::testing::plots;

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::cerr << "usage: plot_gallery DIR [DPI]\n";
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    const double dpi = argc == 3 ? std::atof(argv[2]) : 150;
    try {
        std::filesystem::create_directories(dir);
        const auto write = [&](const std::shared_ptr<halvane::plot::Figure>& fig, const std::string& name, double at, bool tight) {
            const auto path = (dir / name).string();
            fig->save(path, at, tight);
            std::cout << path << '\n';
        };
        const auto prices = plots::sample_ohlcv(250);
        write(plots::candlestick_figure(prices), "candlestick.png", 300, true);
        write(plots::technical_figure(plots::sample_ohlcv(126, 3)), "technical.png", dpi, true);
        write(plots::sector_figure(), "sectors.png", dpi, true);
        write(plots::heatmap_figure(30), "heatmap.png", dpi, false);
        for (const auto& p : plots::periods()) write(plots::period_strip(p), "strip_" + p + ".png", dpi, true);
    } catch (const std::exception& e) {
        std::cerr << "plot_gallery: " << e.what() << '\n';
        return 1;
    }
    return 0;
}
