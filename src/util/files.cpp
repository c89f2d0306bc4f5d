#include "halvane/util/files.hpp"

#include "detail/escape.hpp"

#include <fmt/format.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <random>
#include <system_error>

#include <csignal>
#include <fcntl.h>
#include <linux/magic.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace halvane::util {

namespace {

[[noreturn]] void fail(int err, const char* what, const std::string& path) {
    throw std::system_error(err, std::generic_category(), fmt::format("{} '{}'", what, detail::escape_text(path)));
}

// The folder part of a path, with its trailing slash ("" for a bare name), and the name.
std::pair<std::string, std::string> split_path(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return {"", path};
    return {path.substr(0, slash + 1), path.substr(slash + 1)};
}

bool all_digits(std::string_view text) {
    if (text.empty()) return false;
    for (const char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

// A name no other process can guess: 64 bits from the system's random source, in base 62.
std::string random_part() {
    static constexpr char kDigits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    std::random_device source;
    std::uint64_t bits = (static_cast<std::uint64_t>(source()) << 32) | source();
    std::string out;
    for (int i = 0; i < 11; ++i, bits /= 62) out += kDigits[bits % 62];
    return out;
}

// The process's umask, read from /proc: umask(2) cannot read it without setting it, and that would
// race with every other thread creating a file.
std::optional<mode_t> current_umask() {
    const int fd = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    char buf[8192];
    std::size_t size = 0;
    while (size < sizeof buf) {
        const ssize_t n = ::read(fd, buf + size, sizeof buf - size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        size += static_cast<std::size_t>(n);
    }
    ::close(fd);
    const std::string_view status(buf, size);
    const auto at = status.find("\nUmask:");
    if (at == std::string_view::npos) return std::nullopt;
    mode_t mask = 0;
    std::size_t i = at + 7;
    while (i < status.size() && (status[i] == '\t' || status[i] == ' ')) ++i;
    const std::size_t first = i;
    for (; i < status.size() && status[i] >= '0' && status[i] <= '7'; ++i) mask = (mask << 3) | (status[i] - '0');
    if (i == first) return std::nullopt;
    return mask & 0777;
}

// The mode open(..., 0666) gives a new file. Where the umask cannot be read the file is private: less
// open than asked for, never more.
mode_t new_file_mode() {
    const auto mask = current_umask();
    return mask ? static_cast<mode_t>(0666 & ~*mask) : static_cast<mode_t>(0600);
}

// What a write to the path does, decided from what stands there now.
enum class Route {
    create,          // nothing there: a new file
    replace_file,    // a regular file: replaced, its mode and owner kept
    replace_link,    // a link to a regular file, a dangling link, a link nobody trusted made
    in_place,        // a FIFO, a device node or a socket, or a link to one: written into
    own_descriptor,  // one of this process's descriptors (/dev/stdout, /proc/self/fd/N): written to
    directory,       // refused
    link_loop,       // refused
};

struct Plan {
    Route route = Route::create;
    struct stat st {};     // replace_file: the file's; in_place: the node's
    std::string target{};  // in_place: the node's path, links resolved
    int descriptor = -1;   // own_descriptor
};

constexpr int kMaxLinks = 40;  // as the kernel follows at most

std::optional<std::string> read_link(const std::string& path) {
    std::string text(256, '\0');
    for (;;) {
        const ssize_t n = ::readlink(path.c_str(), text.data(), text.size());
        if (n < 0) return std::nullopt;
        if (static_cast<std::size_t>(n) < text.size()) {
            text.resize(static_cast<std::size_t>(n));
            return text;
        }
        if (text.size() >= PATH_MAX) return std::nullopt;
        text.resize(text.size() * 2);
    }
}

// N when the link is this process's own descriptor link /proc/<pid>/fd/N (or a thread's,
// /proc/<pid>/task/<tid>/fd/N), however it was reached (/proc/self/fd/N, /dev/fd/N).
std::optional<int> own_descriptor(const std::string& link) {
    const auto [folder, name] = split_path(link);
    if (!all_digits(name) || name.size() > 9) return std::nullopt;
    char real[PATH_MAX];
    if (::realpath(folder.empty() ? "." : folder.c_str(), real) == nullptr) return std::nullopt;
    const std::string own = fmt::format("/proc/{}/", ::getpid());
    std::string_view rest(real);
    if (rest.substr(0, own.size()) != own) return std::nullopt;
    rest.remove_prefix(own.size());
    if (rest.substr(0, 5) == "task/") {
        rest.remove_prefix(5);
        const auto slash = rest.find('/');
        if (slash == std::string_view::npos || !all_digits(rest.substr(0, slash))) return std::nullopt;
        rest.remove_prefix(slash + 1);
    }
    if (rest != "fd") return std::nullopt;
    struct statfs fs {};
    if (::statfs(real, &fs) != 0 || fs.f_type != PROC_SUPER_MAGIC) return std::nullopt;
    return std::atoi(name.c_str());
}

// Links are followed only when this process's user or root made them: one planted by anybody else
// in a shared folder, pointing at a device or a descriptor, is replaced like any other link.
bool trusted(const struct stat& link) { return link.st_uid == 0 || link.st_uid == ::geteuid(); }

Plan plan_for(const std::string& path) {
    // A descriptor link names the descriptor whether or not it is open: a closed standard output is
    // an error of the write, never a name to put a new file at.
    if (const auto fd = own_descriptor(path)) return Plan{.route = Route::own_descriptor, .descriptor = *fd};
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return Plan{.route = Route::create};  // any error shows when creating
    if (S_ISREG(st.st_mode)) return Plan{.route = Route::replace_file, .st = st};
    if (S_ISDIR(st.st_mode)) return Plan{.route = Route::directory};
    if (!S_ISLNK(st.st_mode)) return Plan{.route = Route::in_place, .st = st, .target = path};
    std::string hop = path;
    for (int n = 0; n < kMaxLinks; ++n) {
        // `hop` is a link and `st` what lstat says of it.
        if (!trusted(st)) return Plan{.route = Route::replace_link};
        const auto text = read_link(hop);
        if (!text || text->empty()) return Plan{.route = Route::replace_link};
        hop = (*text)[0] == '/' ? *text : split_path(hop).first + *text;
        if (const auto fd = own_descriptor(hop)) return Plan{.route = Route::own_descriptor, .descriptor = *fd};
        if (::lstat(hop.c_str(), &st) != 0) return Plan{.route = Route::replace_link};
        if (S_ISREG(st.st_mode)) return Plan{.route = Route::replace_link};
        if (S_ISDIR(st.st_mode)) return Plan{.route = Route::directory};
        if (!S_ISLNK(st.st_mode)) return Plan{.route = Route::in_place, .st = st, .target = hop};
    }
    return Plan{.route = Route::link_loop};
}

bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// A pipe whose reader has gone makes the write fail with EPIPE instead of ending the process:
// SIGPIPE is blocked on this thread while writing, and one the write raised is taken back.
class PipeSignalHeld {
public:
    PipeSignalHeld() {
        sigemptyset(&pipe_);
        sigaddset(&pipe_, SIGPIPE);
        sigset_t pending;
        sigemptyset(&pending);
        was_pending_ = sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
        pthread_sigmask(SIG_BLOCK, &pipe_, &old_);
    }
    ~PipeSignalHeld() {
        if (broken_ && !was_pending_) {
            const timespec zero{};
            while (sigtimedwait(&pipe_, nullptr, &zero) < 0 && errno == EINTR) {
            }
        }
        pthread_sigmask(SIG_SETMASK, &old_, nullptr);
    }
    PipeSignalHeld(const PipeSignalHeld&) = delete;
    PipeSignalHeld& operator=(const PipeSignalHeld&) = delete;

    bool write(int fd, std::string_view bytes) {
        if (write_all(fd, bytes)) return true;
        broken_ = errno == EPIPE;
        return false;
    }

private:
    sigset_t pipe_{};
    sigset_t old_{};
    bool was_pending_ = false;
    bool broken_ = false;
};

// Writes into what is open on `fd` (a FIFO, a device, a terminal, a descriptor's file) and closes it.
void write_into(int fd, const std::string& path, std::string_view bytes) {
    bool written = false;
    int err = 0;
    {
        PipeSignalHeld held;
        written = held.write(fd, bytes);
        err = errno;
    }
    if (::close(fd) != 0 && written && errno != EINTR) {
        written = false;
        err = errno;
    }
    if (!written) fail(err, "cannot write", path);
}

// Opens a new temporary beside the target, created by this call and by nothing else: O_EXCL fails
// on any name that exists, a planted symbolic link included, and a name taken is tried again. Only
// its owner can open it (0600) until it has the final file's mode.
struct Temporary {
    int fd;
    std::string path;
};

Temporary create_temporary(const std::string& path) {
    const auto [folder, name] = split_path(path);
    // A hidden name, cut so that a long target name still leaves room for the suffix (NAME_MAX 255).
    const std::string stem = folder + "." + name.substr(0, 200) + ".";
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string tmp = stem + random_part() + ".tmp";
        const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) return {fd, std::move(tmp)};
        if (errno != EEXIST) break;
    }
    fail(errno, "cannot write", path);
}

// The folder's entry of the rename reaches the disk too. Some file systems cannot sync a folder; the
// file is in place by then either way, so a failure here is not one of the write.
void sync_folder(const std::string& path) {
    const std::string folder = split_path(path).first;
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    (void)::fsync(fd);
    ::close(fd);
}

// The bytes go to a new temporary, which takes the final owner and mode before its first byte, and
// then replace whatever name stands at the path. `old` is the regular file replaced, if any.
void replace_atomically(const std::string& path, std::string_view bytes, const struct stat* old) {
    Temporary tmp = create_temporary(path);
    int& fd = tmp.fd;
    const auto fail_here = [&](const char* what) {
        const int err = errno;
        if (fd >= 0) ::close(fd);
        ::unlink(tmp.path.c_str());
        fail(err, what, path);
    };
    mode_t mode = 0;
    if (old != nullptr) {
        (void)::fchown(fd, old->st_uid, old->st_gid);  // first: a change of owner clears set-id bits
        mode = old->st_mode & 07777;
    } else {
        mode = new_file_mode();
    }
    if (::fchmod(fd, mode) != 0) fail_here("cannot write");
    // On the disk before the rename, so a crash leaves the old file or the whole new one.
    if (!write_all(fd, bytes)) fail_here("cannot write");
    // A write by a process that may not keep set-id bits clears them; they are the old file's.
    if ((mode & (S_ISUID | S_ISGID)) != 0 && ::fchmod(fd, mode) != 0) fail_here("cannot write");
    if (::fsync(fd) != 0) fail_here("cannot write");
    const int closed = ::close(fd);
    fd = -1;
    if (closed != 0) fail_here("cannot write");
    if (std::rename(tmp.path.c_str(), path.c_str()) != 0) fail_here("cannot replace");
    sync_folder(path);
}

}  // namespace

void write_file_atomically(const std::string& path, std::string_view bytes) {
    if (path.empty()) fail(ENOENT, "cannot write", path);
    // The system sees a path up to its first NUL; a name it does not hold is never written.
    if (path.find('\0') != std::string::npos) fail(EINVAL, "cannot write", path);
    // A node can be swapped for something else between the look and the open; the look is then
    // taken again, a few times at most.
    for (int attempt = 0; attempt < 8; ++attempt) {
        const Plan plan = plan_for(path);
        switch (plan.route) {
            case Route::create: return replace_atomically(path, bytes, nullptr);
            case Route::replace_file: return replace_atomically(path, bytes, &plan.st);
            case Route::replace_link: return replace_atomically(path, bytes, nullptr);
            case Route::directory: fail(EISDIR, "cannot replace", path);
            case Route::link_loop: fail(ELOOP, "cannot write", path);
            case Route::own_descriptor: {
                struct stat st {};
                if (::fstat(plan.descriptor, &st) != 0) fail(errno, "cannot write", path);
                if (S_ISDIR(st.st_mode)) fail(EISDIR, "cannot replace", path);
                const int fd = ::fcntl(plan.descriptor, F_DUPFD_CLOEXEC, 0);
                if (fd < 0) fail(errno, "cannot write", path);
                return write_into(fd, path, bytes);
            }
            case Route::in_place: {
                // A FIFO waits here for a reader, as for any writer.
                const int fd = ::open(plan.target.c_str(), O_WRONLY | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC);
                if (fd < 0) {
                    if (errno == ELOOP) continue;  // became a link
                    fail(errno, "cannot write", path);
                }
                struct stat st {};
                if (::fstat(fd, &st) != 0 || st.st_dev != plan.st.st_dev || st.st_ino != plan.st.st_ino) {
                    ::close(fd);  // not the node looked at: nothing written, look again
                    continue;
                }
                return write_into(fd, path, bytes);
            }
        }
    }
    fail(EAGAIN, "cannot write", path);
}

}  // namespace halvane::util
