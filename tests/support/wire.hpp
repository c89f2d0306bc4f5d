#pragma once
// Shorthands for tests that talk over the wire: a reply sent late, a chain of redirects, a socket on a free
// loopback port, an address where nothing listens, and the exact kind and text of an error.

#include "support/fixture_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <exception>
#include <functional>
#include <string>
#include <typeinfo>

namespace halvane::testing {

/// The reply, sent only after `seconds` (for time-out tests).
inline Reply delayed(Reply reply, double seconds) {
    reply.delay = seconds;
    return reply;
}

/// Routes "/r/N" as a 302 to "/r/N-1", down to "/r/0", which answers "end": "/r/N" takes N redirects.
inline void serve_redirect_chain(FixtureServer& server) {
    server.route_prefix("GET", "/r/", [](const RecordedRequest& req) {
        const int n = std::stoi(req.path.substr(3));
        if (n == 0) return Reply::html("end");
        Reply r = Reply::html("", 302);
        r.headers = {{"Location", "/r/" + std::to_string(n - 1)}};
        return r;
    });
}

/// A TCP socket bound to a free port on 127.0.0.1 (not yet listening); the caller closes it.
struct LoopbackSocket {
    int fd;
    sockaddr_in addr;
};
inline LoopbackSocket bind_loopback() {
    LoopbackSocket s{::socket(AF_INET, SOCK_STREAM, 0), {}};
    s.addr.sin_family = AF_INET;
    s.addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    s.addr.sin_port = 0;
    ::bind(s.fd, reinterpret_cast<sockaddr*>(&s.addr), sizeof s.addr);
    socklen_t len = sizeof s.addr;
    ::getsockname(s.fd, reinterpret_cast<sockaddr*>(&s.addr), &len);
    return s;
}

/// "http://127.0.0.1:<port of the socket><path>"
inline std::string loopback_url(const LoopbackSocket& s, const std::string& path = "/") {
    return "http://127.0.0.1:" + std::to_string(ntohs(s.addr.sin_port)) + path;
}

/// An address on 127.0.0.1 where nothing listens: the port was just bound and given back.
inline std::string refused_url(const std::string& path = "/x") {
    const LoopbackSocket s = bind_loopback();
    ::close(s.fd);
    return loopback_url(s, path);
}

/// Runs f, which must throw exactly E (not a subclass); returns the message.
template <class E>
std::string error_of(const std::function<void()>& f) {
    try {
        f();
    } catch (const std::exception& e) {
        EXPECT_EQ(typeid(e), typeid(E)) << "got " << typeid(e).name() << ": " << e.what();
        return e.what();
    }
    ADD_FAILURE() << "nothing was thrown";
    return {};
}

}  // namespace halvane::testing
