/*
 * Plays scripted raw bytes to clients on a loopback socket, for testing how they cope with slow,
 * oversized or malformed responses. accept_loop starts a thread per connection; there serve reads
 * the request, stores its head and runs the script with a Wire, whose send and pause return false
 * when the script should give up. The free functions build ready-made scripts and compressed
 * payloads for them. One mutex guards the state shared between threads and also backs the
 * condition variable that cuts pauses short at shutdown.
 */
#include "support/hostile_server.hpp"

#include "support/wire.hpp"

#include <zlib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace halvane::testing {

// The single script object is called from every connection's thread, possibly at once, so any
// state it captures must allow that.
struct HostileServer::Impl {
    Script script;
    int listener = -1;
    int port = 0;
    std::thread acceptor;
    std::atomic<bool> stopping{false};
    std::atomic<std::size_t> sent{0};
    mutable std::mutex mutex;
    std::condition_variable stopped;
    std::vector<std::thread> connections;
    std::vector<int> open_fds;
    std::vector<std::string> heads;

    // The request head, and the body it announces (up to 1 MiB), so the client sees its request taken.
    std::string read_request(int fd) {
        std::string data;
        char buf[4096];
        std::size_t end = std::string::npos;
        // Gives up on a head once 64 KiB have arrived without a blank line; the data read so far
        // is then returned as the head.
        while ((end = data.find("\r\n\r\n")) == std::string::npos && data.size() < (64u << 10)) {
            const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0) return data;
            data.append(buf, static_cast<std::size_t>(n));
        }
        if (end == std::string::npos) return data;
        std::string head = data.substr(0, end);
        std::string lower = head;
        std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
        std::size_t length = 0;
        // The offset 17 is the pattern's length. An announced 5,000,000 bytes is capped, so only
        // about 1,048,576 are waited for.
        if (const auto cl = lower.find("\r\ncontent-length:"); cl != std::string::npos)
            length = std::min<std::size_t>(std::stoul(lower.substr(cl + 17)), 1u << 20);
        std::size_t have = data.size() - end - 4;
        while (have < length) {
            const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0) break;
            have += static_cast<std::size_t>(n);
        }
        return head;
    }

    void serve(HostileServer& owner, int fd) {
        const std::string head = read_request(fd);
        {
            std::lock_guard lock(mutex);
            heads.push_back(head);
        }
        Wire wire(owner, fd);
        if (!stopping) script(head, wire);
        ::shutdown(fd, SHUT_RDWR);
        // The descriptor leaves open_fds and is closed under one lock. Otherwise the destructor
        // could shut down a number the system had already given to another socket.
        std::lock_guard lock(mutex);
        open_fds.erase(std::find(open_fds.begin(), open_fds.end(), fd));
        ::close(fd);
    }

    void accept_loop(HostileServer& owner) {
        while (!stopping) {
            const int fd = ::accept(listener, nullptr, nullptr);
            if (fd < 0) {
                if (stopping) return;
                continue;
            }
            std::lock_guard lock(mutex);
            // Checked again under the lock the destructor holds while setting the flag: a
            // connection accepted at that moment is either in open_fds for the shutdown sweep or
            // closed here.
            if (stopping) {
                ::close(fd);
                return;
            }
            open_fds.push_back(fd);
            // Threads stay in this list after they finish and are joined in the destructor.
            connections.emplace_back([this, &owner, fd] { serve(owner, fd); });
        }
    }
};

bool HostileServer::Wire::send(std::string_view bytes) {
    while (!bytes.empty()) {
        if (server_.impl_->stopping) return false;
        // The kernel may take only part of the data, so the loop drops what was taken and goes on.
        // MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE.
        const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n <= 0) return false;
        // Counts bytes the kernel accepted, which can be more than the client has read.
        server_.impl_->sent += static_cast<std::size_t>(n);
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

bool HostileServer::Wire::pause(double seconds) {
    std::unique_lock lock(server_.impl_->mutex);
    // wait_for returns the predicate's value, so the negation gives true when the full time passed
    // and false on shutdown. The mutex is released during the wait, so other connections carry on.
    return !server_.impl_->stopped.wait_for(lock, std::chrono::duration<double>(seconds),
                                            [this] { return server_.impl_->stopping.load(); });
}

HostileServer::HostileServer(Script script) : impl_(std::make_unique<Impl>()) {
    impl_->script = std::move(script);
    const LoopbackSocket socket = bind_loopback();
    impl_->listener = socket.fd;
    impl_->port = ntohs(socket.addr.sin_port);
    if (impl_->port == 0 || ::listen(impl_->listener, 64) != 0)
        throw std::runtime_error("hostile server: cannot listen on 127.0.0.1");
    // Started last, because accept_loop reads the listener set above.
    impl_->acceptor = std::thread([this] { impl_->accept_loop(*this); });
}

HostileServer::~HostileServer() {
    {
        std::lock_guard lock(impl_->mutex);
        // Setting the flag under the mutex keeps a pause from testing it, missing the notification
        // and sleeping its full time.
        impl_->stopping = true;
        // Unblocks every send and receive in flight; each connection's thread then closes its socket.
        for (const int fd : impl_->open_fds) ::shutdown(fd, SHUT_RDWR);
    }
    impl_->stopped.notify_all();
    ::shutdown(impl_->listener, SHUT_RDWR);
    // The acceptor is joined before the listener is closed, so accept never runs on a reused
    // descriptor. After that connections can no longer grow, and it is walked without the lock,
    // which the ending threads need.
    impl_->acceptor.join();
    ::close(impl_->listener);
    for (auto& t : impl_->connections) t.join();
}

std::string HostileServer::base_url() const { return "http://127.0.0.1:" + std::to_string(impl_->port); }

std::vector<std::string> HostileServer::heads() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->heads;
}

std::size_t HostileServer::bytes_sent() const { return impl_->sent; }

std::string response_head(const std::vector<std::pair<std::string, std::string>>& headers, int status) {
    // The reason text depends only on the 400 boundary: 302 gives "OK", 404 gives "Error".
    std::string head = "HTTP/1.1 " + std::to_string(status) + (status < 400 ? " OK" : " Error") + "\r\n";
    for (const auto& [name, value] : headers) head += name + ": " + value + "\r\n";
    return head + "\r\n";
}

// Pauses before each byte, so 10 bytes at 0.5 seconds take at least 5 seconds. The head is sent as
// given; its announced length need not match the byte count.
HostileServer::Script drip_body(std::string head, std::size_t bytes, double interval) {
    return [head = std::move(head), bytes, interval](const std::string&, HostileServer::Wire& wire) {
        if (!wire.send(head)) return;
        for (std::size_t i = 0; i < bytes; ++i)
            if (!wire.pause(interval) || !wire.send("x")) return;
    };
}

// The blank line that ends a head is never sent, so the client is still reading headers when the
// connection closes.
HostileServer::Script drip_head(std::size_t lines, double interval) {
    return [lines, interval](const std::string&, HostileServer::Wire& wire) {
        if (!wire.send("HTTP/1.1 200 OK\r\n")) return;
        for (std::size_t i = 0; i < lines; ++i)
            if (!wire.pause(interval) || !wire.send("X-Drip-" + std::to_string(i) + ": x\r\n")) return;
    };
}

HostileServer::Script flood_body(std::string head, std::size_t bytes, char byte) {
    return [head = std::move(head), bytes, byte](const std::string&, HostileServer::Wire& wire) {
        if (!wire.send(head)) return;
        // One 64 KiB block is reused, so memory use does not grow with the total. For 150,000
        // bytes it sends 65,536 twice and then 18,928.
        const std::string chunk(64u << 10, byte);
        for (std::size_t left = bytes; left > 0;) {
            const std::size_t n = std::min(left, chunk.size());
            if (!wire.send(std::string_view(chunk).substr(0, n))) return;
            left -= n;
        }
    };
}

HostileServer::Script raw_reply(std::string bytes) {
    return [bytes = std::move(bytes)](const std::string&, HostileServer::Wire& wire) { wire.send(bytes); };
}

namespace {

// A gzip or zlib stream of `total` bytes of which `piece` holds the pattern, repeated (the last copy
// cut), compressed piece by piece so that no more than the stream itself is ever held.
std::string compress_repeated(std::string_view piece, std::size_t total, bool gzip) {
    z_stream zs{};
    if (deflateInit2(&zs, Z_BEST_COMPRESSION, Z_DEFLATED, gzip ? 15 + 16 : 15, 9, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2 failed");
    std::string out;
    char buf[1u << 16];
    std::size_t left = total;
    int flush = Z_NO_FLUSH;
    do {
        // With a 3-byte piece and a total of 8, the rounds take 3, 3 and 2 bytes, the last with
        // Z_FINISH. A piece must not be empty unless the total is 0, or left would never shrink.
        const std::size_t n = std::min(left, piece.size());
        zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(piece.data()));
        zs.avail_in = static_cast<uInt>(n);
        left -= n;
        flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
        // A completely filled buffer means deflate may have more output waiting, so it is called
        // again until some room is left over.
        do {
            zs.next_out = reinterpret_cast<Bytef*>(buf);
            zs.avail_out = sizeof buf;
            deflate(&zs, flush);
            out.append(buf, sizeof buf - zs.avail_out);
        } while (zs.avail_out == 0);
    } while (flush != Z_FINISH);
    deflateEnd(&zs);
    return out;
}

}  // namespace

std::string zeros_compressed(std::size_t n, bool gzip) {
    const std::string zeros(1u << 20, '\0');
    return compress_repeated(zeros, n, gzip);
}

// The total equals the text's own length, so it is compressed once, in a single round.
std::string gzip_text(std::string_view text) { return compress_repeated(text, text.size(), true); }

// The bytes are decoded on the first call, two hex digits each, and kept in a static string, so
// the returned view stays valid between calls.
std::string_view brotli_zeros_64000_kib() {
    // Made by the reference brotli encoder at quality 11 and checked by decoding it back.
    static const std::string bytes = [] {
        const std::string_view hex =
            "cbffff3ff82700e2b14020f7fe8fffff7ff04f00c4611180eefd1fffffffe09f0088c30200ddfb3ffeffffc13f0110870500"
            "baf77ffcffff837f02200e0b0074effff8ffff07ff04401c1600e8defff1ffff0ffe0980382c00d0bdffcbffff33fc130071"
            "5800a07b7f06";
        std::string out;
        for (std::size_t i = 0; i + 1 < hex.size(); i += 2) out += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
        return out;
    }();
    return bytes;
}

}  // namespace halvane::testing
