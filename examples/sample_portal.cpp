// The bundled sample portal: a deterministic synthetic Orlith market served on a free loopback port,
// from the same page builders as the test suite's fixture portal.
//
//   sample_portal [--port-file PATH]
//
// Prints "http://127.0.0.1:<port>" on standard output (and into PATH when given), then serves until
// it is stopped.

#include "support/fixture_server.hpp"
#include "support/portal.hpp"

#include <csignal>
#include <cstring>
#include <fstream>
#include <iostream>

namespace {
halvane::testing::FixtureServer* running = nullptr;
void stop_serving(int) {
    if (running) running->stop();
}
}  // namespace

int main(int argc, char** argv) {
    const char* port_file = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--port-file") == 0 && i + 1 < argc) {
            port_file = argv[++i];
        } else {
            std::cerr << "usage: sample_portal [--port-file PATH]\n";
            return 2;
        }
    }
    halvane::testing::FixtureServer server;
    halvane::testing::install_sample_portal(server, halvane::testing::SampleMarket::standard());
    const std::string address = server.base_url();
    std::cout << address << std::endl;
    if (port_file) std::ofstream(port_file) << address << '\n';
    running = &server;
    std::signal(SIGINT, stop_serving);
    std::signal(SIGTERM, stop_serving);
    server.wait();
    return 0;
}
