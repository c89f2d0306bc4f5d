#pragma once
// Shorthands for tests that talk over the wire: a reply sent late, and an address where nothing listens.

#include "support/fixture_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

namespace halvane::testing {

/// The reply, sent only after `seconds` (for time-out tests).
inline Reply delayed(Reply reply, double seconds) {
    reply.delay = seconds;
    return reply;
}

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
