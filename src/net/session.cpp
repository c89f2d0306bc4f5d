#include "halvane/net/session.hpp"

#include "detail/ascii.hpp"
#include "detail/escape.hpp"
#include "detail/utf8.hpp"
#include "net/detail_text.hpp"
#include "halvane/util/clock.hpp"
#include "halvane/util/textforms.hpp"
#include "halvane/util/url.hpp"

#include <curl/curl.h>
#include <fmt/format.h>
#include <unicode/ucnv.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cmath>
#include <exception>
#include <functional>
#include <limits>
#include <mutex>

namespace halvane::net {

using halvane::detail::iequals;

RequestError::RequestError(const std::string& message) : std::runtime_error(halvane::detail::message_text(message)) {}

namespace {

void init_curl() {
    static const CURLcode rc = curl_global_init(CURL_GLOBAL_DEFAULT);
    if (rc != CURLE_OK) throw RequestError(std::string("cannot initialise libcurl: ") + curl_easy_strerror(rc));
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r' || s.front() == '\n')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) s.remove_suffix(1);
    return s;
}

void check_header(const std::string& name, const std::string& value) {
    const auto bad = [](const std::string& s) { return s.find_first_of("\r\n") != std::string::npos; };
    if (name.empty() || bad(name) || name.find(':') != std::string::npos)
        throw ValueError("Invalid header name: " + name);
    if (bad(value)) throw ValueError("Invalid header value for " + name + ": line breaks are not allowed");
}

// --- Limits -----------------------------------------------------------------------------------------

std::atomic<std::size_t> g_max_body_bytes{DEFAULT_MAX_BODY_BYTES};
std::atomic<double> g_transfer_deadline{0.0};  // 0: none set

std::string body_too_large(const std::string& url, std::size_t cap) {
    return fmt::format("Response body from {} is larger than {} bytes", url, cap);
}

// A q parameter of 0 ("gzip;q=0"): the coding is refused rather than named.
bool refused_by_q(std::string_view params) {
    while (!params.empty()) {
        const std::size_t semi = std::min(params.find(';'), params.size());
        const std::string_view param = trim(params.substr(0, semi));
        params.remove_prefix(std::min(semi + 1, params.size()));
        const std::size_t eq = param.find('=');
        if (eq == std::string_view::npos || !iequals(trim(param.substr(0, eq)), "q")) continue;
        const std::string_view value = trim(param.substr(eq + 1));
        return !value.empty() && value.find_first_not_of("0.") == std::string_view::npos;
    }
    return false;
}

// Calls f(coding, parameters) for each coding of a list ("gzip, deflate;q=0.5"), blanks trimmed.
template <class F>
void each_coding(std::string_view list, F&& f) {
    while (!list.empty()) {
        const std::size_t comma = std::min(list.find(','), list.size());
        const std::string_view item = list.substr(0, comma);
        list.remove_prefix(std::min(comma + 1, list.size()));
        const std::size_t semi = std::min(item.find(';'), item.size());
        if (const std::string_view coding = trim(item.substr(0, semi)); !coding.empty()) f(coding, item.substr(semi));
    }
}

// Whether an Accept-Encoding value names the coding: by name (x-gzip is gzip), else by "*"; either
// given q=0 refuses it.
bool names_coding(std::string_view accept_encoding, std::string_view coding) {
    const auto canonical = [](std::string_view c) { return iequals(c, "x-gzip") ? std::string_view("gzip") : c; };
    std::optional<bool> by_name;
    bool by_star = false;
    each_coding(accept_encoding, [&](std::string_view offered, std::string_view params) {
        if (iequals(canonical(offered), canonical(coding)))
            by_name = !refused_by_q(params);
        else if (offered == "*")
            by_star = !refused_by_q(params);
    });
    return by_name.value_or(by_star);
}

// --- One transfer -----------------------------------------------------------------------------------

using Clock = std::chrono::steady_clock;

// A chunked body's trailer may hold this many bytes of fields, as much as libcurl lets a head hold.
constexpr std::size_t kMaxTrailerBytes = std::size_t{300} << 10;

// What the callbacks share with perform(). A callback never lets an exception reach libcurl: it
// keeps it in `error` and ends the transfer, and perform() throws it once libcurl has returned.
struct Transfer {
    const std::string* url = nullptr;
    std::size_t max_body = DEFAULT_MAX_BODY_BYTES;
    std::string accept_encoding;  // the request's, whose codings alone may be decoded
    bool head_request = false;    // a HEAD, whose answer has no body
    std::string body;
    std::size_t announced = 0;  // the Content-Length of a body that arrives as it is sent
    Headers headers;
    Headers trailers;
    std::size_t trailer_bytes = 0;
    std::string reason;
    CURL* handle = nullptr;  // whose redirect count tells a followed answer's next head from a trailer
    long redirects = 0;      // the redirects libcurl had followed when the current response began
    int status = 0;          // of the current response
    bool location = false;   // its head names a Location that libcurl takes
    bool awaiting_status = true;  // the next line is a status line: the first one, or the one after a 1xx
    bool in_head = true;          // a response head is being read (a line of it may be what libcurl refused)
    bool coding_pending = false;  // the head ended as a redirect libcurl is expected to follow: its coding
                                  // is checked only if a body of it is handed on or it stays the last answer
    std::string refusal;      // the transport's own reason for ending the transfer
    std::exception_ptr error;
    Clock::time_point last_activity = Clock::now();

    // The first of these content codings that the request did not name, or "".
    std::string unrequested_coding(std::string_view content_encoding) const {
        std::string out;
        each_coding(content_encoding, [&](std::string_view coding, std::string_view) {
            if (out.empty() && !iequals(coding, "identity") && !names_coding(accept_encoding, coding)) out = coding;
        });
        return out;
    }
};

// Room for `needed` bytes. An announced length is taken at once; otherwise the buffer doubles, in
// powers of two, up to the cap. Each step fills a fresh string, whose reserve allocates exactly what
// it is asked for (reserve on a grown string would round up to twice its old capacity, past the cap):
// the capacity never exceeds the cap, and the old and the new buffer together stay under twice it.
void make_room(Transfer& t, std::size_t needed) {
    if (needed <= t.body.capacity()) return;
    std::string grown;
    grown.reserve(std::min(needed <= t.announced ? t.announced : std::bit_ceil(needed), t.max_body));
    grown.append(t.body);
    t.body.swap(grown);
}

bool end_final_head(Transfer* t);

size_t on_body(char* data, size_t size, size_t n, void* user) noexcept {
    auto* t = static_cast<Transfer*>(user);
    const size_t length = size * n;
    try {
        // libcurl hands on no body of a redirect it follows: this one's answer is the last.
        if (t->coding_pending) {
            t->coding_pending = false;
            if (!end_final_head(t)) return 0;
        }
        // Decoded bytes: a small compressed body that inflates without end stops here too.
        if (length > t->max_body - t->body.size()) {
            t->refusal = body_too_large(*t->url, t->max_body);
            return 0;
        }
        make_room(*t, t->body.size() + length);
        t->body.append(data, length);
        t->last_activity = Clock::now();
        return length;
    } catch (...) {
        t->error = std::current_exception();
        return 0;
    }
}

std::optional<std::size_t> parse_length(std::string_view text) {
    std::size_t n = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return n;
}

// A "Name: value" line as a field; a line without a colon holds none.
void add_field(Headers& fields, std::string_view line) {
    const auto colon = line.find(':');
    if (colon != std::string_view::npos)
        fields.emplace_back(std::string(trim(line.substr(0, colon))), std::string(trim(line.substr(colon + 1))));
}

// A line after the final head: a field of the body's trailer, kept apart from the head so that it
// never steers the response (its charset, its coding, its length). False ends the transfer.
bool read_trailer(Transfer* t, std::string_view line) {
    if (line.empty()) return true;  // the end of the trailer
    t->trailer_bytes += line.size() + 2;
    if (t->trailer_bytes > kMaxTrailerBytes) {
        t->refusal = fmt::format("Response trailer from {} is larger than {} bytes", *t->url, kMaxTrailerBytes);
        return false;
    }
    add_field(t->trailers, line);
    return true;
}

// The end of a head that may be the last answer's (not 1xx, not a redirect libcurl follows): a coding
// the request did not name is refused where a body follows. A body is ruled out by the status (204,
// 304) or the method (HEAD) alone, or by a length of 0 that no transfer coding overrides. False ends
// the transfer.
bool end_final_head(Transfer* t) {
    const std::string* length = nullptr;
    bool encoded = false;
    bool transfer_coded = false;
    std::string unrequested;  // the first coding the request did not name
    for (const auto& [name, value] : t->headers) {
        if (iequals(name, "Content-Length")) length = &value;
        if (iequals(name, "Transfer-Encoding")) transfer_coded = true;
        if (iequals(name, "Content-Encoding")) {
            encoded = true;
            if (unrequested.empty()) unrequested = t->unrequested_coding(value);
        }
    }
    const std::optional<std::size_t> announced =
        length != nullptr && !transfer_coded ? parse_length(*length) : std::nullopt;
    const bool bodiless =
        t->head_request || t->status == 204 || t->status == 304 || announced == std::size_t{0};
    if (!unrequested.empty() && !bodiless) {
        t->refusal =
            fmt::format("Response from {} uses content encoding {}, which was not requested", *t->url, unrequested);
        return false;
    }
    t->announced = announced && !encoded ? *announced : 0;
    return true;
}

long redirects_followed(const Transfer& t) {
    long count = 0;
    curl_easy_getinfo(t.handle, CURLINFO_REDIRECT_COUNT, &count);
    return count;
}

// Whether a line starts a response: the first status line, the one after a 1xx, or one after libcurl
// has followed the last answer's redirect. Any other line that looks like a status line is a field of
// a head or of a trailer, as libcurl takes it.
bool starts_response(const Transfer& t, std::string_view line) {
    if (line.rfind("HTTP/", 0) != 0) return false;
    return t.awaiting_status || redirects_followed(t) > t.redirects;
}

// A new response: whatever the last one left (its head, its trailer) is replaced.
void begin_response(Transfer* t, std::string_view line) {
    t->headers.clear();
    t->trailers.clear();
    t->trailer_bytes = 0;
    t->reason.clear();
    t->status = 0;
    t->location = false;
    t->awaiting_status = false;
    t->in_head = true;
    t->coding_pending = false;
    t->redirects = redirects_followed(*t);
    const auto sp1 = line.find(' ');
    if (sp1 != std::string_view::npos) {
        const auto sp2 = line.find(' ', sp1 + 1);
        const std::string_view code = line.substr(sp1 + 1, sp2 == std::string_view::npos ? sp2 : sp2 - sp1 - 1);
        std::from_chars(code.data(), code.data() + code.size(), t->status);
        if (sp2 != std::string_view::npos) t->reason = std::string(trim(line.substr(sp2 + 1)));
    }
}

// One line of a response's head or trailer: a status line starts a head, a blank line ends it, and
// the lines after it up to the next response are its body's trailer. False ends the transfer.
bool read_header(Transfer* t, std::string_view line) {
    if (starts_response(*t, line)) {
        begin_response(t, line);
        return true;
    }
    if (!t->in_head) return read_trailer(t, line);
    if (line.empty()) {
        if (t->status < 200) {
            t->awaiting_status = true;
            return true;
        }
        t->in_head = false;
        // libcurl follows any 3xx whose first non-empty "Location:" it takes, and hands on none of
        // its body; whether it did shows in the next response's head.
        if (t->status >= 300 && t->status < 400 && t->location) {
            t->coding_pending = true;
            return true;
        }
        return end_final_head(t);
    }
    if (line.size() > 9 && iequals(line.substr(0, 9), "Location:") && !trim(line.substr(9)).empty()) t->location = true;
    add_field(t->headers, line);
    return true;
}

size_t on_header(char* data, size_t size, size_t n, void* user) noexcept {
    auto* t = static_cast<Transfer*>(user);
    const size_t length = size * n;
    try {
        t->last_activity = Clock::now();
        return read_header(t, trim(std::string_view(data, length))) ? length : 0;
    } catch (...) {
        t->error = std::current_exception();
        return 0;
    }
}

enum class ErrorKind { timeout, connection, other };

ErrorKind kind_of(CURLcode code) {
    switch (code) {
        case CURLE_OPERATION_TIMEDOUT:
            return ErrorKind::timeout;
        case CURLE_COULDNT_CONNECT:
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
        case CURLE_RECV_ERROR:
        case CURLE_SEND_ERROR:
        case CURLE_GOT_NOTHING:
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_SSL_INVALIDCERTSTATUS:
            return ErrorKind::connection;
        default:
            return ErrorKind::other;
    }
}

[[noreturn]] void raise(ErrorKind kind, const std::string& text, std::optional<double> deadline = std::nullopt) {
    switch (kind) {
        case ErrorKind::timeout:
            throw Timeout(text, deadline);
        case ErrorKind::connection:
            throw ConnectionError(text);
        case ErrorKind::other:
            break;
    }
    throw RequestError(text);
}

struct Easy {
    CURL* h = curl_easy_init();
    curl_slist* list = nullptr;
    CURLM* multi = nullptr;
    ~Easy() {
        if (multi != nullptr) {
            curl_multi_remove_handle(multi, h);
            curl_multi_cleanup(multi);
        }
        if (h != nullptr) curl_easy_cleanup(h);
        curl_slist_free_all(list);
    }
};

constexpr long kConnectGraceMs = 100;

struct Attempt {
    Response response;
    std::optional<ErrorKind> error;  // a failed transfer: its kind and libcurl's text
    std::string error_text;
    std::optional<double> deadline;  // set when the deadline ended the transfer
    bool sent = false;  // whether any of the request went out (false: it failed before, e.g. connecting)
};

}  // namespace

// --- Shared connection cache ------------------------------------------------------------------------

struct Session::Shared {
    CURLSH* share = nullptr;
    std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;
    long max_connects = 100;

    explicit Shared(long maxconnects) : max_connects(maxconnects) {
        init_curl();  // a session's first request makes its share before any transfer
        share = curl_share_init();
        if (share == nullptr) throw RequestError("cannot create a libcurl share");
        curl_share_setopt(share, CURLSHOPT_LOCKFUNC, &Shared::lock);
        curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, &Shared::unlock);
        curl_share_setopt(share, CURLSHOPT_USERDATA, this);
        curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
        curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
        curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    }
    ~Shared() { curl_share_cleanup(share); }
    Shared(const Shared&) = delete;
    Shared& operator=(const Shared&) = delete;

    // noexcept: a mutex that fails ends the process rather than unwinding through libcurl.
    static void lock(CURL*, curl_lock_data data, curl_lock_access, void* user) noexcept {
        static_cast<Shared*>(user)->locks[static_cast<std::size_t>(data)].lock();
    }
    static void unlock(CURL*, curl_lock_data data, void* user) noexcept {
        static_cast<Shared*>(user)->locks[static_cast<std::size_t>(data)].unlock();
    }
};

namespace {

// Whole milliseconds, at least 1; a bound beyond a billion seconds is taken as that.
long to_ms(double seconds) { return std::max(1L, static_cast<long>(std::ceil(std::min(seconds, 1e9) * 1000.0))); }

// One request, sent once. `deadline` bounds the whole transfer; `timeout` connecting and each silence.
Attempt perform(Session::Shared* shared, const std::string& method, const std::string& url, const Headers& headers,
                const std::string* body, std::optional<double> timeout, double deadline) {
    check_url(url);
    init_curl();
    for (const auto& [name, value] : headers) check_header(name, value);
    // The handle points at the transfer state and the error buffer: declared after them, it is
    // cleaned up before they go, whatever way this function is left.
    Transfer t;
    t.url = &url;
    t.max_body = max_body_bytes();
    t.head_request = method == "HEAD";
    char errbuf[CURL_ERROR_SIZE] = {0};
    Easy easy;
    if (easy.h == nullptr) throw RequestError("cannot create a libcurl handle");
    CURL* h = easy.h;
    t.handle = h;

    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(h, CURLOPT_PROXY, "");  // an explicit empty proxy: the environment is not read
    curl_easy_setopt(h, CURLOPT_NETRC, static_cast<long>(CURL_NETRC_IGNORED));
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &t);
    // A Content-Length above the cap is refused before a byte of the body is read.
    curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(t.max_body));
    if (shared != nullptr) {
        curl_easy_setopt(h, CURLOPT_SHARE, shared->share);
        curl_easy_setopt(h, CURLOPT_MAXCONNECTS, shared->max_connects);
    } else {
        curl_easy_setopt(h, CURLOPT_FORBID_REUSE, 1L);
    }
    long timeout_ms = 0;
    if (timeout && *timeout > 0) {
        timeout_ms = to_ms(*timeout);
        curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, timeout_ms);
    }

    // The caller's Accept-Encoding goes out where the caller put it; libcurl decodes what it names.
    // libcurl decodes every coding it knows whatever was asked: what the request did not name is refused.
    t.accept_encoding = "gzip, deflate";
    for (const auto& [name, value] : headers) {
        if (iequals(name, "Accept-Encoding")) t.accept_encoding = value;
        // "Name;" sends a header with an empty value ("Name:" would remove it).
        const std::string line = value.empty() ? name + ";" : name + ": " + value;
        easy.list = curl_slist_append(easy.list, line.c_str());
    }
    if (method == "POST") easy.list = curl_slist_append(easy.list, "Expect:");
    curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, t.accept_encoding.c_str());
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, easy.list);
    if (body != nullptr) {
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, body->c_str());
    } else if (t.head_request) {
        curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    } else if (method != "GET") {
        curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, method.c_str());
    }

    // Driven through a multi handle so that a silence longer than the time-out, and the deadline, end
    // the transfer with millisecond precision.
    easy.multi = curl_multi_init();
    if (easy.multi == nullptr) throw RequestError("cannot create a libcurl multi handle");
    if (shared != nullptr) curl_multi_setopt(easy.multi, CURLMOPT_MAXCONNECTS, shared->max_connects);
    curl_multi_add_handle(easy.multi, h);
    const auto start = Clock::now();
    const auto end = start + std::chrono::milliseconds(to_ms(deadline));
    t.last_activity = start;
    enum class Stop { done, silence, deadline } stop = Stop::done;
    int running = 1;
    while (true) {
        const CURLMcode mc = curl_multi_perform(easy.multi, &running);
        if (t.error) std::rethrow_exception(t.error);
        if (mc != CURLM_OK) throw RequestError(std::string("libcurl: ") + curl_multi_strerror(mc));
        if (running == 0) break;
        const auto now = Clock::now();
        if (now >= end) {
            stop = Stop::deadline;
            break;
        }
        long wait_ms = std::min<long>(1000, std::chrono::ceil<std::chrono::milliseconds>(end - now).count());
        if (timeout_ms > 0) {
            // Before the connection is up, libcurl's connect time-out decides (with its own text); the
            // check below still ends a transfer on a reused connection, whose connect time reads 0,
            // a short grace later.
            curl_off_t connect_us = 0;
            curl_easy_getinfo(h, CURLINFO_CONNECT_TIME_T, &connect_us);
            const auto since = connect_us > 0 ? std::max(t.last_activity, start + std::chrono::microseconds(connect_us))
                                              : t.last_activity;
            const long limit = connect_us > 0 ? timeout_ms : timeout_ms + kConnectGraceMs;
            const auto idle = std::chrono::duration_cast<std::chrono::milliseconds>(now - since).count();
            if (idle >= limit) {
                stop = Stop::silence;
                break;
            }
            wait_ms = std::min<long>(wait_ms, limit - static_cast<long>(idle));
        }
        curl_multi_poll(easy.multi, nullptr, 0, static_cast<int>(std::max(1L, wait_ms)), nullptr);
    }

    Attempt out;
    long request_bytes = 0;
    curl_easy_getinfo(h, CURLINFO_REQUEST_SIZE, &request_bytes);
    out.sent = request_bytes > 0;
    if (stop != Stop::done) {
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
        out.error = ErrorKind::timeout;
        out.error_text = fmt::format("Operation timed out after {} milliseconds with {} bytes received", ms, t.body.size());
        if (stop == Stop::deadline) out.deadline = deadline;
        return out;
    }
    CURLcode rc = CURLE_OK;
    int queued = 0;
    while (CURLMsg* msg = curl_multi_info_read(easy.multi, &queued))
        if (msg->msg == CURLMSG_DONE && msg->easy_handle == h) rc = msg->data.result;
    if (rc != CURLE_OK) {
        out.error = kind_of(rc);
        out.error_text = errbuf[0] != '\0' ? std::string(errbuf) : curl_easy_strerror(rc);
        if (!t.refusal.empty()) {
            out.error = ErrorKind::other;
            out.error_text = std::move(t.refusal);
        } else if (rc == CURLE_FILESIZE_EXCEEDED) {
            out.error_text = body_too_large(url, t.max_body);
        } else if (rc == CURLE_OUT_OF_MEMORY && t.in_head) {
            // libcurl refuses a header line past its own limit with this code.
            out.error_text = fmt::format("Response header from {} is longer than libcurl accepts", url);
        }
        return out;
    }

    // A redirect libcurl did not follow after all, whose body was empty: its coding is checked now.
    if (t.coding_pending && !end_final_head(&t)) {
        out.error = ErrorKind::other;
        out.error_text = std::move(t.refusal);
        return out;
    }
    Response& r = out.response;
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    r.status_code = static_cast<int>(status);
    r.reason = std::move(t.reason);
    char* effective = nullptr;
    curl_easy_getinfo(h, CURLINFO_EFFECTIVE_URL, &effective);
    r.url = effective != nullptr ? effective : url;
    r.headers = std::move(t.headers);
    r.trailers = std::move(t.trailers);
    r.content = std::move(t.body);
    const auto content_type = r.header("Content-Type");
    const auto charset = content_type ? charset_of(*content_type) : std::nullopt;
    // The text counts against the cap as the body does; its size is known before it is made.
    auto text = decode_text_within(r.content, charset, t.max_body);
    if (!text) {
        out.error = ErrorKind::other;
        out.error_text = body_too_large(url, t.max_body);
        out.response = Response();
        return out;
    }
    r.text = std::move(*text);
    r.encoding = charset.value_or("utf-8");
    return out;
}

template <class T>
bool contains(const std::vector<T>& v, const T& x) {
    return std::find(v.begin(), v.end(), x) != v.end();
}

double backoff(const RetryPolicy& p, int consecutive_errors) {
    if (consecutive_errors <= 1 || p.backoff_factor <= 0) return 0.0;
    return std::min(120.0, p.backoff_factor * std::pow(2.0, consecutive_errors - 1));
}

Headers merged(Headers base, const Headers& extra) {
    for (const auto& [k, v] : extra) set_header(base, k, v);
    return base;
}

}  // namespace

// --- Response ---------------------------------------------------------------------------------------

std::optional<std::string> Response::header(std::string_view name) const {
    std::optional<std::string> out;
    for (const auto& [k, v] : headers)
        if (iequals(k, name)) out = v;
    return out;
}

void Response::raise_for_status() const {
    if (status_code < 400) return;
    const char* side = status_code < 500 ? "Client" : "Server";
    throw HTTPError(fmt::format("{} {} Error: {} for url: {}", status_code, side, reason, url), status_code);
}

// --- Session ----------------------------------------------------------------------------------------

Session::Session(SessionOptions options) : options_(std::move(options)) {
    if (options_.pool_connections < 1 || options_.pool_maxsize < 1)
        throw ValueError("Pool sizes must be at least 1");
    if (options_.retry.total < 0) throw ValueError("The retry count cannot be negative");
}

Session::~Session() = default;

void Session::set_header(std::string name, std::string value) {
    check_header(name, value);
    std::lock_guard lock(mutex_);
    net::set_header(headers_, std::move(name), std::move(value));
}

void Session::update_headers(const Headers& headers) {
    for (const auto& [k, v] : headers) set_header(k, v);
}

Headers Session::headers() const {
    std::lock_guard lock(mutex_);
    return headers_;
}

std::shared_ptr<Session::Shared> Session::shared() {
    std::lock_guard lock(mutex_);
    if (!shared_)
        shared_ = std::make_shared<Shared>(static_cast<long>(options_.pool_connections) * options_.pool_maxsize);
    return shared_;
}

void Session::close() {
    std::shared_ptr<Shared> old;
    {
        std::lock_guard lock(mutex_);
        old.swap(shared_);
    }
    // The share is released once the last request in flight on it has finished.
}

namespace {

Response with_retries(const RetryPolicy& policy, const std::function<Attempt()>& attempt, const std::string& method,
                      const std::string& url) {
    const bool method_allowed = contains(policy.allowed_methods, method);
    int errors = 0;
    while (true) {
        Attempt a = attempt();
        if (a.error) {
            // A request that never went out is safe to repeat for any method; one that did, only for
            // the allowed methods. Only time-outs and connection failures are retried.
            const bool transport = *a.error != ErrorKind::other;
            if (!transport || errors >= policy.total || (a.sent && !method_allowed))
                raise(*a.error, a.error_text, a.deadline);
            ++errors;
            util::clock()->sleep(backoff(policy, errors));
            continue;
        }
        const int status = a.response.status_code;
        if (!contains(policy.status_forcelist, status) || !method_allowed || policy.total == 0)
            return std::move(a.response);
        if (errors >= policy.total) {
            if (policy.raise_on_status)
                throw RequestError(fmt::format("Max retries exceeded with url: {} (Caused by too many {} error responses)",
                                               url, status));
            return std::move(a.response);
        }
        ++errors;
        util::clock()->sleep(backoff(policy, errors));
    }
}

}  // namespace

Response Session::get(const std::string& url, std::optional<double> timeout, const Headers& headers) {
    const Headers all = merged(this->headers(), headers);
    const auto share = shared();
    return with_retries(
        options_.retry, [&] { return perform(share.get(), "GET", url, all, nullptr, timeout, deadline_for(timeout)); }, "GET", url);
}

Response Session::post(const std::string& url, const Form& form, std::optional<double> timeout,
                       const Headers& headers) {
    const Headers all = merged(this->headers(), headers);
    const std::string body = util::encode_form(form);
    const auto share = shared();
    return with_retries(
        options_.retry, [&] { return perform(share.get(), "POST", url, all, &body, timeout, deadline_for(timeout)); }, "POST", url);
}

Response get(const std::string& url, const Headers& headers, std::optional<double> timeout,
             std::optional<double> deadline) {
    Headers all;
    for (const auto& [k, v] : headers) set_header(all, k, v);
    // A deadline of 0 or less is none given, as a time-out of 0 is.
    Attempt a =
        perform(nullptr, "GET", url, all, nullptr, timeout, deadline && *deadline > 0 ? *deadline : deadline_for(timeout));
    if (a.error) raise(*a.error, a.error_text, a.deadline);
    return std::move(a.response);
}

// --- Limits -----------------------------------------------------------------------------------------

std::size_t max_body_bytes() { return g_max_body_bytes.load(std::memory_order_relaxed); }

void set_max_body_bytes(std::size_t bytes) {
    if (bytes == 0 || bytes > MAX_BODY_BYTES_LIMIT)
        throw ValueError(fmt::format("The body cap must be 1 to {} bytes, not {}", MAX_BODY_BYTES_LIMIT, bytes));
    g_max_body_bytes.store(bytes, std::memory_order_relaxed);
}

std::optional<double> transfer_deadline() {
    const double seconds = g_transfer_deadline.load(std::memory_order_relaxed);
    return seconds > 0 ? std::optional<double>(seconds) : std::nullopt;
}

void set_transfer_deadline(std::optional<double> seconds) {
    if (seconds && !(std::isfinite(*seconds) && *seconds > 0))
        throw ValueError(fmt::format("The transfer deadline must be a number of seconds above 0, not {}",
                                     util::format_float(*seconds)));
    g_transfer_deadline.store(seconds.value_or(0.0), std::memory_order_relaxed);
}

double deadline_for(std::optional<double> timeout) {
    if (const auto set = transfer_deadline()) return *set;
    const double scaled = timeout && *timeout > 0 ? DEADLINE_PER_TIMEOUT * *timeout : 0.0;
    return std::max(DEFAULT_TRANSFER_DEADLINE, scaled);
}

void check_url(std::string_view url) {
    if (std::any_of(url.begin(), url.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; }))
        throw ValueError(fmt::format("Invalid URL {}: control characters are not allowed", util::repr_str(url)));
}

void set_header(Headers& headers, std::string name, std::string value) {
    for (auto& [k, v] : headers) {
        if (iequals(k, name)) {
            k = std::move(name);
            v = std::move(value);
            return;
        }
    }
    headers.emplace_back(std::move(name), std::move(value));
}

// --- Text decoding ----------------------------------------------------------------------------------

std::optional<std::string> charset_of(std::string_view content_type) {
    std::size_t pos = content_type.find(';');
    while (pos != std::string_view::npos) {
        const std::size_t next = content_type.find(';', pos + 1);
        std::string_view param = trim(content_type.substr(pos + 1, next == std::string_view::npos ? std::string_view::npos : next - pos - 1));
        const auto eq = param.find('=');
        if (eq != std::string_view::npos && iequals(trim(param.substr(0, eq)), "charset")) {
            std::string_view v = trim(param.substr(eq + 1));
            if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) v = v.substr(1, v.size() - 2);
            if (!v.empty()) return std::string(v);
        }
        pos = next;
    }
    return std::nullopt;
}

namespace {

enum class Converted { done, over_limit, failed };

// A piece's length stays within ICU's int32_t.
constexpr std::size_t kMaxPivotUnits = std::size_t{1} << 24;

// The bytes through the converter into the pivot, a piece at a time; `take(units, n)` gets each piece
// and ends the run by returning anything but done. A lead surrogate that ends a piece is held back for the
// next one, so no pair is split and each piece converts to UTF-8 as it would within the whole.
template <class Take>
Converted each_piece(UConverter* conv, std::string_view bytes, UChar* pivot, std::size_t pivot_units, Take&& take) {
    ucnv_resetToUnicode(conv);
    const char* source = bytes.data();
    const char* const source_end = source + bytes.size();
    UChar* const limit = pivot + pivot_units;
    UChar* write_at = pivot;
    while (true) {
        UErrorCode status = U_ZERO_ERROR;
        UChar* target = write_at;
        // All of the input is there, so each call flushes; a full pivot asks for another call.
        ucnv_toUnicode(conv, &target, limit, &source, source_end, nullptr, 1, &status);
        const bool more = status == U_BUFFER_OVERFLOW_ERROR;
        if ((!more && U_FAILURE(status)) || (more && target == write_at)) return Converted::failed;
        auto n = static_cast<int32_t>(target - pivot);
        const bool hold = more && n > 0 && U16_IS_LEAD(pivot[n - 1]);
        if (hold) --n;
        if (const Converted c = take(pivot, n); c != Converted::done) return c;
        if (!more) return Converted::done;
        if (hold) pivot[0] = pivot[n];
        write_at = pivot + (hold ? 1 : 0);
    }
}

// Bytes in a charset ICU knows as UTF-8: counted through the pivot first, so the text is allocated
// once at its size, and refused unmade when that passes `limit`.
std::pair<Converted, std::string> convert_within(UConverter* conv, std::string_view bytes, std::size_t limit,
                                                 std::size_t pivot_units) {
    const std::unique_ptr<UChar[]> pivot(new UChar[pivot_units]);
    std::size_t size = 0;
    Converted c = each_piece(conv, bytes, pivot.get(), pivot_units, [&](const UChar* units, int32_t n) {
        int32_t length = 0;
        UErrorCode status = U_ZERO_ERROR;
        u_strToUTF8WithSub(nullptr, 0, &length, units, n, 0xFFFD, nullptr, &status);
        if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return Converted::failed;
        size += static_cast<std::size_t>(length);
        return size > limit ? Converted::over_limit : Converted::done;
    });
    if (c != Converted::done) return {c, {}};
    std::string out(size, '\0');
    std::size_t at = 0;
    c = each_piece(conv, bytes, pivot.get(), pivot_units, [&](const UChar* units, int32_t n) {
        int32_t length = 0;
        UErrorCode status = U_ZERO_ERROR;
        const std::size_t room = std::min<std::size_t>(out.size() - at, std::numeric_limits<int32_t>::max());
        u_strToUTF8WithSub(out.data() + at, static_cast<int32_t>(room), &length, units, n, 0xFFFD, nullptr, &status);
        if (U_FAILURE(status)) return Converted::failed;
        at += static_cast<std::size_t>(length);
        return Converted::done;
    });
    if (c != Converted::done || at != size) return {Converted::failed, {}};
    return {Converted::done, std::move(out)};
}

std::optional<std::string> repaired_within(std::string_view bytes, std::size_t limit) {
    const halvane::detail::Utf8Repair measured = halvane::detail::utf8_measure_repair(bytes);
    if (measured.size > limit) return std::nullopt;
    return halvane::detail::utf8_repair(bytes, measured);
}

}  // namespace

std::optional<std::string> detail::decode_text_within(std::string_view bytes, const std::optional<std::string>& charset,
                                                      std::size_t max_bytes, std::size_t pivot_units) {
    if (pivot_units < 2 || pivot_units > kMaxPivotUnits)
        throw ValueError(fmt::format("A conversion's pivot takes 2 to {} units, not {}", kMaxPivotUnits, pivot_units));
    if (!charset || iequals(*charset, "utf-8") || iequals(*charset, "utf8")) return repaired_within(bytes, max_bytes);
    UErrorCode status = U_ZERO_ERROR;
    UConverter* conv = ucnv_open(charset->c_str(), &status);
    if (U_FAILURE(status) || conv == nullptr) return repaired_within(bytes, max_bytes);  // unknown name: read as UTF-8
    const std::unique_ptr<UConverter, decltype(&ucnv_close)> owned(conv, &ucnv_close);
    auto [result, text] = convert_within(conv, bytes, max_bytes, pivot_units);
    if (result == Converted::over_limit) return std::nullopt;
    if (result == Converted::failed) return repaired_within(bytes, max_bytes);
    return std::move(text);
}

std::optional<std::string> decode_text_within(std::string_view bytes, const std::optional<std::string>& charset,
                                              std::size_t max_bytes) {
    return detail::decode_text_within(bytes, charset, max_bytes, detail::kPivotUnits);
}

std::string decode_text(std::string_view bytes, const std::optional<std::string>& charset) {
    return *decode_text_within(bytes, charset, std::numeric_limits<std::size_t>::max());
}

}  // namespace halvane::net
