#pragma once
// Shared set-up of the transport tests: the fixture portal, an empty response cache, a fresh throttle
// and session, and a manual clock so the throttle's waits cost no time.

#include "halvane/core/cache.hpp"
#include "halvane/core/fetchers.hpp"
#include "halvane/util/clock.hpp"
#include "support/fixture_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>

namespace halvane::testing {

class TransportTest : public PortalTest {
protected:
    void SetUp() override {
        PortalTest::SetUp();
        core::cache::cache_clear();
        core::fetchers::detail::_reset_throttle();
        core::fetchers::detail::_reset_session();  // the Referer names this test's portal
        clock_ = std::make_shared<util::ManualClock>();
        scoped_ = std::make_unique<util::ScopedClock>(clock_);
    }
    void TearDown() override {
        scoped_.reset();
        core::cache::cache_clear();
        core::fetchers::detail::_reset_throttle();
        core::fetchers::detail::_reset_session();
        PortalTest::TearDown();
    }
    /// Puts the real clock back (for tests that look at real spacing on the wire).
    void use_real_clock() {
        scoped_.reset();
        core::fetchers::detail::_reset_throttle();
    }

    std::string url(const std::string& path) { return server().base_url() + path; }
    util::ManualClock& clock() { return *clock_; }

private:
    std::shared_ptr<util::ManualClock> clock_;
    std::unique_ptr<util::ScopedClock> scoped_;
};

/// An address on 127.0.0.1 where nothing listens: the port was just bound and given back.
inline std::string refused_url(const std::string& path = "/x") {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    const int port = ntohs(addr.sin_port);
    ::close(fd);
    return "http://127.0.0.1:" + std::to_string(port) + path;
}

}  // namespace halvane::testing
