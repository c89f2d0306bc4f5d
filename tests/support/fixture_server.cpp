/*
 * Runs two kinds of loopback HTTP server for tests. In FixtureServer, httplib passes GET, POST,
 * PUT and DELETE requests to Impl::serve, which records the request, looks up a handler and turns
 * its Reply into a response, delayed, compressed or cut off if asked. RawCapture works on plain
 * sockets and stores request heads before any parsing. Each has a background thread that accepts
 * connections, and a mutex guarding the records that the test thread reads. Routes share that
 * mutex, so they can be added while the server runs.
 */
#include "support/fixture_server.hpp"

#include <httplib.h>
#include <zlib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <stdexcept>
#include <thread>

namespace halvane::testing {

namespace {

// Uses the steady clock, so only differences between two values mean anything, and wall-clock
// changes do not disturb them.
double monotonic_now() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

bool iequals(const std::string& a, const std::string& b) {
    // The size check comes first because std::equal reads as many characters from b as a has. The
    // casts matter because std::tolower is undefined for negative char values.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// zlib stream (deflate) or gzip wrapper around the body.
std::string compress(const std::string& data, Encoding encoding) {
    z_stream zs{};
    // 15 selects the 32 KiB window with a zlib header; adding 16 (31 in total) makes zlib write a
    // gzip header and trailer instead.
    const int window_bits = encoding == Encoding::gzip ? 15 + 16 : 15;
    if (deflateInit2(&zs, Z_BEST_SPEED, Z_DEFLATED, window_bits, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2 failed");
    // deflateBound gives the worst-case output size, so one deflate call with Z_FINISH completes
    // the stream; the string is then cut down to total_out.
    std::string out(deflateBound(&zs, static_cast<uLong>(data.size())), '\0');
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    zs.avail_in = static_cast<uInt>(data.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = static_cast<uInt>(out.size());
    deflate(&zs, Z_FINISH);
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return out;
}

}  // namespace

std::string RecordedRequest::header(const std::string& name) const {
    // When a header is repeated, the first one in recorded order is returned.
    for (const auto& [k, v] : headers)
        if (iequals(k, name)) return v;
    return "";
}

std::string RecordedRequest::param(const std::string& name) const {
    // Names are case-sensitive here, unlike in header(). For a repeated parameter, which value
    // find picks is unspecified; read params directly to see them all.
    const auto it = params.find(name);
    return it == params.end() ? "" : it->second;
}

Reply Reply::html(std::string body, int status) {
    Reply r;
    r.status = status;
    r.body = std::move(body);
    return r;
}

Reply Reply::json(std::string body, int status) {
    Reply r;
    r.status = status;
    r.body = std::move(body);
    r.content_type = "application/json";
    return r;
}

Reply Reply::text(std::string body, std::string content_type, int status) {
    Reply r;
    r.status = status;
    r.body = std::move(body);
    r.content_type = std::move(content_type);
    return r;
}

struct FixtureServer::Impl {
    httplib::Server server;
    std::thread thread;
    int port = 0;
    mutable std::mutex mutex;
    std::map<std::pair<std::string, std::string>, Handler> routes;
    std::vector<std::pair<std::pair<std::string, std::string>, Handler>> prefixes;
    std::vector<RecordedRequest> recorded;
    std::atomic<bool> workers_ready{false};

    // Looks for an exact route first, then a prefix, and returns an empty handler if neither fits.
    // The handler is copied out so that it runs without the mutex and may itself call route() or
    // requests() without deadlock.
    Handler find(const std::string& method, const std::string& path) {
        std::lock_guard lock(mutex);
        if (auto it = routes.find({method, path}); it != routes.end()) return it->second;
        // Prefixes are tried in registration order, not by length: with "/a" registered before
        // "/a/b", the path "/a/b/c" goes to "/a". Passing position 0 to rfind makes it a
        // starts-with test.
        for (const auto& [key, handler] : prefixes)
            if (key.first == method && path.rfind(key.second, 0) == 0) return handler;
        return nullptr;
    }

    // Runs on httplib's pool threads, possibly several at once, so handlers must tolerate
    // concurrent calls.
    void serve(const httplib::Request& req, httplib::Response& res) {
        RecordedRequest rec;
        rec.arrival = monotonic_now();
        rec.method = req.method;
        rec.path = req.path;
        // Cut from the raw target, so escapes stay undecoded: "/p?a=%20b" gives "a=%20b".
        if (const auto q = req.target.find('?'); q != std::string::npos) rec.query = req.target.substr(q + 1);
        for (const auto& [k, v] : req.params) rec.params.emplace(k, v);
        for (const auto& [k, v] : req.headers) rec.headers.emplace_back(k, v);
        rec.body = req.body;
        {
            // Recording comes before the handler and the delay, so a test can see a request that
            // is still unanswered. The lock must end before find(), which takes the same
            // non-recursive mutex.
            std::lock_guard lock(mutex);
            recorded.push_back(rec);
        }
        const Handler handler = find(req.method, req.path);
        Reply reply = handler ? handler(rec) : Reply::text("no route for " + req.method + " " + req.path,
                                                           "text/plain", 404);
        // Sleeps with no lock held, so a delayed reply occupies one pool thread while others go on
        // serving.
        if (reply.delay > 0) std::this_thread::sleep_for(std::chrono::duration<double>(reply.delay));
        res.status = reply.status;
        for (const auto& [k, v] : reply.headers) res.set_header(k, v);
        std::string body = reply.body;
        if (reply.encoding != Encoding::identity) {
            body = compress(body, reply.encoding);
            res.set_header("Content-Encoding", reply.encoding == Encoding::gzip ? "gzip" : "deflate");
        }
        if (reply.close_mid_body) {
            // httplib calls the provider after serve() has returned, so the body must outlive this
            // function; the shared pointer also lets copies of the provider use one string.
            auto shared = std::make_shared<std::string>(std::move(body));
            res.set_content_provider(shared->size(), reply.content_type,
                                     [shared](size_t offset, size_t, httplib::DataSink& sink) {
                                         // The full size is announced, but only the first call
                                         // sends data. For a 10-byte body it sends 5, and the next
                                         // call, at offset 5, returns false. A one-byte body is
                                         // aborted with nothing sent.
                                         if (offset == 0 && shared->size() > 1) {
                                             sink.write(shared->data(), shared->size() / 2);
                                             return true;
                                         }
                                         return false;  // aborts: the connection closes mid-body
                                     });
        } else if (reply.encoding != Encoding::identity) {
            // A provider keeps the server from compressing the body a second time.
            auto shared = std::make_shared<std::string>(std::move(body));
            res.set_content_provider(shared->size(), reply.content_type,
                                     [shared](size_t offset, size_t length, httplib::DataSink& sink) {
                                         sink.write(shared->data() + offset, std::min(length, shared->size() - offset));
                                         return true;
                                     });
        } else {
            res.set_content(std::move(body), reply.content_type.c_str());
        }
    }
};

FixtureServer::FixtureServer() : impl_(std::make_unique<Impl>()) {
    auto* impl = impl_.get();
    const auto handler = [impl](const httplib::Request& req, httplib::Response& res) { impl->serve(req, res); };
    impl->server.Get(".*", handler);
    impl->server.Post(".*", handler);
    impl->server.Put(".*", handler);
    impl->server.Delete(".*", handler);
    // One connection may carry up to 1000 requests before the server closes it.
    impl->server.set_keep_alive_max_count(1000);
    // Idle keep-alive connections each hold a server thread; enough threads that clients which drop
    // their connection cache (or hammer from many threads) never queue behind them. The server
    // accepts only once every worker exists, and the constructor waits for that, so no first request
    // waits for thread start-up (slow under the sanitizers).
    impl->server.new_task_queue = [impl] {
        // httplib takes ownership of the pool and deletes it when listening ends.
        auto* pool = new httplib::ThreadPool(64);
        impl->workers_ready = true;
        return pool;
    };
    impl->server.set_tcp_nodelay(true);  // no Nagle wait between a reply's head and body
    // Binding happens before the thread starts, so port() is valid once the constructor returns,
    // and a failed bind throws while there is no thread to join.
    impl->port = impl->server.bind_to_any_port("127.0.0.1");
    if (impl->port <= 0) throw std::runtime_error("fixture server: cannot bind 127.0.0.1");
    impl->thread = std::thread([impl] { impl->server.listen_after_bind(); });
    // The wait is bounded to 10000 sleeps of at least 1 ms, roughly ten seconds or more.
    for (int i = 0; i < 10000 && !impl->workers_ready; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

FixtureServer::~FixtureServer() { stop(); }

void FixtureServer::stop() {
    if (!impl_) return;
    impl_->server.stop();
    // The joinable check lets stop() be called again, as the destructor does after an explicit
    // stop.
    if (impl_->thread.joinable()) impl_->thread.join();
}

void FixtureServer::wait() const {
    while (impl_->server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

int FixtureServer::port() const { return impl_->port; }
std::string FixtureServer::base_url() const { return "http://127.0.0.1:" + std::to_string(impl_->port); }

void FixtureServer::route(const std::string& method, const std::string& path, Handler handler) {
    std::lock_guard lock(impl_->mutex);
    // Assignment replaces an earlier handler for the same key; a request already being served
    // keeps the copy it took.
    impl_->routes[{method, path}] = std::move(handler);
}

void FixtureServer::route(const std::string& method, const std::string& path, Reply reply) {
    route(method, path, [reply = std::move(reply)](const RecordedRequest&) { return reply; });
}

void FixtureServer::route_prefix(const std::string& method, const std::string& prefix, Handler handler) {
    std::lock_guard lock(impl_->mutex);
    // Entries are appended, so registering the same method and prefix again leaves the first
    // handler in effect.
    impl_->prefixes.push_back({{method, prefix}, std::move(handler)});
}

std::vector<RecordedRequest> FixtureServer::requests() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->recorded;
}

std::vector<RecordedRequest> FixtureServer::requests_to(const std::string& path) const {
    std::vector<RecordedRequest> out;
    // requests() returns a temporary copy, so moving elements out of it leaves the recorded list
    // intact.
    for (auto& r : requests())
        if (r.path == path) out.push_back(std::move(r));
    return out;
}

std::size_t FixtureServer::request_count() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->recorded.size();
}

void FixtureServer::clear_requests() {
    std::lock_guard lock(impl_->mutex);
    impl_->recorded.clear();
}

// --- RawCapture -----------------------------------------------------------------------------------

struct RawCapture::Impl {
    int listener = -1;
    int port = 0;
    std::string response;
    std::thread thread;
    std::atomic<bool> stopping{false};
    mutable std::mutex mutex;
    std::vector<std::string> heads;

    // Finishes one connection before accepting the next, which keeps heads in the order of
    // acceptance.
    void loop() {
        while (!stopping) {
            const int fd = ::accept(listener, nullptr, nullptr);
            if (fd < 0) {
                // The destructor's shutdown of the listener makes accept fail; the flag tells that
                // apart from a passing error, which is retried.
                if (stopping) return;
                continue;
            }
            std::string data;
            char buf[4096];
            // The head may arrive in pieces. Searching the whole accumulated text also finds a
            // separator split across two reads.
            while (data.find("\r\n\r\n") == std::string::npos) {
                const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
                if (n <= 0) break;
                data.append(buf, static_cast<std::size_t>(n));
            }
            const auto end = data.find("\r\n\r\n");
            {
                std::lock_guard lock(mutex);
                // If the peer stopped before the blank line, end is npos and substr keeps whatever
                // arrived.
                heads.push_back(data.substr(0, end));
            }
            // Read a body the head announces, so the client sees a whole exchange.
            std::size_t length = 0;
            std::string lower = data.substr(0, end);
            std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
            // The leading line break ties the match to the start of a header line. The pattern is
            // 17 characters long, hence the offset at which the number is read.
            if (const auto cl = lower.find("\r\ncontent-length:"); cl != std::string::npos)
                length = std::stoul(lower.substr(cl + 17));
            // Counts body bytes that came along with the head, less the 4 separator bytes. With
            // 120 bytes received and end at 100, 16 are already here.
            std::size_t have = end == std::string::npos ? 0 : data.size() - end - 4;
            while (have < length) {
                const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
                if (n <= 0) break;
                have += static_cast<std::size_t>(n);
            }
            ::send(fd, response.data(), response.size(), MSG_NOSIGNAL);
            ::shutdown(fd, SHUT_RDWR);
            ::close(fd);
        }
    }
};

RawCapture::RawCapture(std::string body, std::string content_type) : impl_(std::make_unique<Impl>()) {
    // Announces "Connection: close" because loop() closes the socket after each response.
    impl_->response = "HTTP/1.1 200 OK\r\nContent-Type: " + content_type + "\r\nContent-Length: " +
                      std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    impl_->listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system choose a free port; getsockname then reads back the choice.
    addr.sin_port = 0;
    if (::bind(impl_->listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(impl_->listener, 16) != 0)
        throw std::runtime_error("raw capture: cannot listen on 127.0.0.1");
    socklen_t len = sizeof addr;
    ::getsockname(impl_->listener, reinterpret_cast<sockaddr*>(&addr), &len);
    impl_->port = ntohs(addr.sin_port);
    impl_->thread = std::thread([impl = impl_.get()] { impl->loop(); });
}

RawCapture::~RawCapture() {
    // Must be set before the shutdown, so that the accept it wakes sees the flag and the loop
    // returns.
    impl_->stopping = true;
    ::shutdown(impl_->listener, SHUT_RDWR);
    ::close(impl_->listener);
    impl_->thread.join();
}

int RawCapture::port() const { return impl_->port; }
std::string RawCapture::base_url() const { return "http://127.0.0.1:" + std::to_string(impl_->port); }

std::vector<std::string> RawCapture::heads() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->heads;
}

std::vector<std::pair<std::string, std::string>> RawCapture::headers(std::size_t n) const {
    const auto all = heads();
    std::vector<std::pair<std::string, std::string>> out;
    // An index past the last recorded request yields an empty list.
    if (n >= all.size()) return out;
    const std::string& head = all[n];
    // Starting at the first line break skips the request line.
    std::size_t pos = head.find("\r\n");
    while (pos != std::string::npos) {
        const std::size_t start = pos + 2;
        const std::size_t next = head.find("\r\n", start);
        const std::string line = head.substr(start, next == std::string::npos ? std::string::npos : next - start);
        if (const auto colon = line.find(':'); colon != std::string::npos) {
            std::string value = line.substr(colon + 1);
            // Strips leading spaces only. For an empty or all-space value the search gives npos,
            // and erase then clears the string.
            value.erase(0, value.find_first_not_of(' '));
            out.emplace_back(line.substr(0, colon), value);
        }
        pos = next;
    }
    return out;
}

}  // namespace halvane::testing
