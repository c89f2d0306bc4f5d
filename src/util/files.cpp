#include "halvane/util/files.hpp"

#include "detail/escape.hpp"

#include <fmt/format.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <optional>
#include <random>
#include <string>
#include <system_error>
#include <utility>

#include <csignal>
#include <fcntl.h>
#include <linux/magic.h>
#include <pthread.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace halvane::util {

namespace {

[[noreturn]] void fail(int err, const char* what, const std::string& path) {
    throw std::system_error(err, std::generic_category(), fmt::format("{} '{}'", what, detail::escape_text(path)));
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

// An open descriptor, closed with its scope.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Fd& operator=(Fd&& other) noexcept {
        if (this != &other) {
            reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { reset(); }
    int get() const { return fd_; }
    void reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_ = -1;
};

// Links are followed only when this process's user or root made them.
bool made_here(uid_t owner) { return owner == 0 || owner == ::geteuid(); }

// /proc/self and /proc/thread-self: links of the kernel's own, to this process's folder, that no user
// made. In a user namespace that does not map root (a rootless container) their owner shows as the
// overflow user; the process links below /proc/<pid> show their process's user and are judged by it.
bool kernels_self_link(int link, std::string_view target) {
    const std::string pid = std::to_string(::getpid());
    if (target != pid && target.substr(0, pid.size() + 6) != pid + "/task/") return false;
    struct statfs fs {};
    return ::fstatfs(link, &fs) == 0 && fs.f_type == PROC_SUPER_MAGIC;
}

// A folder with the sticky bit that others may write (/tmp and its like): anybody can put a name
// there first. What stands in it is used only when this process's user, root or the folder's
// owner made it, the rule the kernel applies where fs.protected_* is set.
bool may_use(const struct stat& node, const struct stat& folder) {
    const bool shared = (folder.st_mode & S_ISVTX) != 0 && (folder.st_mode & (S_IWOTH | S_IWGRP)) != 0;
    return !shared || made_here(node.st_uid) || node.st_uid == folder.st_uid;
}

std::string owner_name(uid_t uid) {
    passwd entry{};
    passwd* found = nullptr;
    char buf[4096];
    if (::getpwuid_r(uid, &entry, buf, sizeof buf, &found) == 0 && found != nullptr)
        return fmt::format("{} (uid {})", detail::escape_text(found->pw_name), uid);
    return fmt::format("uid {}", uid);
}

// EACCES naming the path and what stands in the way: "cannot write '<path>': a FIFO of nobody
// (uid 65534) in a sticky folder others may write". `node` is named where it is not the path's own.
[[noreturn]] void refuse(const char* what, const std::string& path, const std::optional<std::string>& node,
                         const char* kind, uid_t owner, const char* where) {
    const std::string shown = node ? fmt::format("'{}' is ", detail::escape_text(*node)) : std::string();
    throw std::system_error(EACCES, std::generic_category(),
                            fmt::format("{} '{}': {}a {} of {} {}", what, detail::escape_text(path), shown, kind,
                                        owner_name(owner), where));
}

constexpr const char* kShared = "in a sticky folder others may write";

constexpr int kMaxLinks = 40;  // as the kernel follows at most

std::optional<std::string> read_link(int folder, const char* name) {
    std::string text(256, '\0');
    for (;;) {
        const ssize_t n = ::readlinkat(folder, name, text.data(), text.size());
        if (n < 0) return std::nullopt;
        if (static_cast<std::size_t>(n) < text.size()) {
            text.resize(static_cast<std::size_t>(n));
            return text;
        }
        if (text.size() >= PATH_MAX) return std::nullopt;
        text.resize(text.size() * 2);
    }
}

// A folder reached by following a path one name at a time, held open so that nothing can be
// swapped in on the way between the look and the use.
struct Folder {
    Fd fd;                             // O_PATH
    struct stat st {};                 // the folder's own
    std::optional<std::string> real;   // its path, with no link in it ("" for the root); unknown below
                                       // a working folder whose path cannot be read
    std::optional<std::string> other;  // the first link on the way that neither this process's user
    uid_t other_owner = 0;             // nor root made, and its owner

    // Takes `fd` (the result of an open) as the folder; false, with errno kept, where it failed.
    bool enter(int fd) {
        const int err = errno;
        this->fd = Fd(fd);
        errno = err;
        return fd >= 0 && ::fstat(fd, &st) == 0;
    }
};

struct Place {
    Folder folder;
    std::string name;  // the last name of the path: "" where the path ends in a slash
};

std::deque<std::string> names_of(std::string_view text) {
    std::deque<std::string> names;
    for (std::size_t at = 0;;) {
        const auto slash = text.find('/', at);
        names.emplace_back(text.substr(at, slash == std::string_view::npos ? std::string_view::npos : slash - at));
        if (slash == std::string_view::npos) return names;
        at = slash + 1;
    }
}

// Follows the folders of `text`, from `from` where it is relative (the working folder where `from`
// is null), as the kernel would, but one name at a time (no realpath, which follows anybody's
// links): a link of another user in a shared folder is refused, as fs.protected_symlinks does, and
// any other link of another user is remembered. nullopt with `err` set where the walk fails.
std::optional<Place> walk(std::string_view text, const Folder* from, int& links, const std::string& path, int& err) {
    Folder here;
    const auto to_root = [&] {
        here.real = "";
        return here.enter(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    };
    bool entered = false;
    if (!text.empty() && text[0] == '/') {
        entered = to_root();
    } else if (from != nullptr) {
        here.real = from->real;
        here.other = from->other;
        here.other_owner = from->other_owner;
        entered = here.enter(::fcntl(from->fd.get(), F_DUPFD_CLOEXEC, 0));
    } else {
        char cwd[PATH_MAX];
        if (::getcwd(cwd, sizeof cwd) != nullptr && cwd[0] == '/') here.real = cwd[1] == '\0' ? "" : cwd;
        entered = here.enter(::open(".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    }
    if (!entered) {
        err = errno;
        return std::nullopt;
    }
    auto names = names_of(text);
    std::string last = std::move(names.back());
    names.pop_back();
    while (!names.empty()) {
        const std::string name = std::move(names.front());
        names.pop_front();
        if (name.empty() || name == ".") continue;
        if (name == "..") {  // the physical parent, as the kernel takes it
            if (!here.enter(::openat(here.fd.get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC))) {
                err = errno;
                return std::nullopt;
            }
            if (here.real) {
                const auto slash = here.real->rfind('/');
                here.real->resize(slash == std::string::npos ? 0 : slash);
            }
            continue;
        }
        Fd next(::openat(here.fd.get(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        struct stat st {};
        if (next.get() < 0 || ::fstat(next.get(), &st) != 0) {
            err = errno;
            return std::nullopt;
        }
        std::string shown = here.real ? *here.real + "/" + name : name;
        if (S_ISLNK(st.st_mode)) {
            if (++links > kMaxLinks) {
                err = ELOOP;
                return std::nullopt;
            }
            const auto target = read_link(next.get(), "");
            if (!made_here(st.st_uid) && !(target && kernels_self_link(next.get(), *target))) {
                if (!may_use(st, here.st)) refuse("cannot write", path, shown, "link", st.st_uid, kShared);
                if (!here.other) {
                    here.other = std::move(shown);
                    here.other_owner = st.st_uid;
                }
            }
            if (!target || target->empty()) {
                err = ENOENT;
                return std::nullopt;
            }
            if ((*target)[0] == '/' && !to_root()) {
                err = errno;
                return std::nullopt;
            }
            auto more = names_of(*target);
            names.insert(names.begin(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
            continue;
        }
        if (!S_ISDIR(st.st_mode)) {
            err = ENOTDIR;
            return std::nullopt;
        }
        here.fd = std::move(next);
        here.st = st;
        if (here.real) here.real = std::move(shown);
    }
    return Place{std::move(here), std::move(last)};
}

// Whether the folder is this process's descriptor folder /proc/<pid>/fd (or a thread's,
// /proc/<pid>/task/<tid>/fd), however it was reached (/proc/self/fd, /dev/fd).
bool descriptor_folder(const Folder& folder) {
    if (!folder.real) return false;
    const std::string own = fmt::format("/proc/{}/", ::getpid());
    std::string_view rest(*folder.real);
    if (rest.substr(0, own.size()) != own) return false;
    rest.remove_prefix(own.size());
    if (rest.substr(0, 5) == "task/") {
        rest.remove_prefix(5);
        const auto slash = rest.find('/');
        if (slash == std::string_view::npos || !all_digits(rest.substr(0, slash))) return false;
        rest.remove_prefix(slash + 1);
    }
    if (rest != "fd") return false;
    struct statfs fs {};
    return ::fstatfs(folder.fd.get(), &fs) == 0 && fs.f_type == PROC_SUPER_MAGIC;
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
    struct stat st {};           // replace_file: the file's; in_place: the node's
    std::optional<Place> node{};  // in_place: where the node is, when a link led there
    int descriptor = -1;          // own_descriptor
};

// `at` is where the path itself is. Refuses (throws) what may not be used.
Plan plan_for(const Place& at, const std::string& path, int& links) {
    std::optional<Place> hop;  // where the links from the path have led
    for (;;) {
        const Place& place = hop ? *hop : at;
        const Folder& folder = place.folder;
        const std::string& name = place.name;
        const auto shown = [&]() -> std::optional<std::string> {
            if (!hop) return std::nullopt;
            return folder.real ? *folder.real + "/" + name : name;
        };
        if (name.empty() || name == "." || name == "..") return Plan{.route = Route::directory};
        // A descriptor link names the descriptor whether or not it is open: a closed standard
        // output is an error of the write, never a name to put a new file at.
        if (all_digits(name) && name.size() <= 9 && descriptor_folder(folder)) {
            if (folder.other)
                refuse("cannot write", path, folder.other, "link", folder.other_owner,
                       "on the way to this process's descriptors");
            return Plan{.route = Route::own_descriptor, .descriptor = std::atoi(name.c_str())};
        }
        struct stat st {};
        if (::fstatat(folder.fd.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            return Plan{.route = hop ? Route::replace_link : Route::create};  // any error shows when creating
        if (S_ISDIR(st.st_mode)) return Plan{.route = Route::directory};
        if (S_ISREG(st.st_mode)) {
            if (hop) return Plan{.route = Route::replace_link};
            if (!may_use(st, folder.st)) refuse("cannot replace", path, std::nullopt, "file", st.st_uid, kShared);
            return Plan{.route = Route::replace_file, .st = st};
        }
        if (S_ISLNK(st.st_mode)) {
            if (!made_here(st.st_uid)) return Plan{.route = Route::replace_link};
            if (++links > kMaxLinks) return Plan{.route = Route::link_loop};
            const auto text = read_link(folder.fd.get(), name.c_str());
            if (!text || text->empty()) return Plan{.route = Route::replace_link};
            int err = 0;
            auto next = walk(*text, &folder, links, path, err);
            if (!next) return Plan{.route = err == ELOOP ? Route::link_loop : Route::replace_link};
            hop = std::move(next);
            continue;
        }
        // A FIFO someone else planted is never opened, so no write waits on it; a socket cannot be
        // opened (ENXIO), whoever made it.
        const char* kind = S_ISFIFO(st.st_mode) ? "FIFO" : S_ISSOCK(st.st_mode) ? nullptr : "device node";
        if (kind != nullptr && !may_use(st, folder.st)) refuse("cannot write", path, shown(), kind, st.st_uid, kShared);
        return Plan{.route = Route::in_place, .st = st, .node = std::move(hop)};
    }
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
    std::string name;
};

Temporary create_temporary(const Place& at, const std::string& path) {
    // A hidden name, cut so that a long target name still leaves room for the suffix (NAME_MAX 255).
    const std::string stem = fmt::format(".{}.", std::string_view(at.name).substr(0, 200));
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string tmp = stem + random_part() + ".tmp";
        const int fd = ::openat(at.folder.fd.get(), tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) return {fd, std::move(tmp)};
        if (errno != EEXIST) break;
    }
    fail(errno, "cannot write", path);
}

// The folder's entry of the rename reaches the disk too. Some file systems cannot sync a folder; the
// file is in place by then either way, so a failure here is not one of the write.
void sync_folder(const Folder& folder) {
    const Fd fd(::openat(folder.fd.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() >= 0) (void)::fsync(fd.get());
}

// The bytes go to a new temporary, which takes the final owner and mode before its first byte, and
// then replace whatever name stands at the path. `old` is the regular file replaced, if any.
void replace_atomically(const Place& at, const std::string& path, std::string_view bytes, const struct stat* old) {
    Temporary tmp = create_temporary(at, path);
    const int folder = at.folder.fd.get();
    int& fd = tmp.fd;
    const auto fail_here = [&](const char* what) {
        const int err = errno;
        if (fd >= 0) ::close(fd);
        ::unlinkat(folder, tmp.name.c_str(), 0);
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
    if (::renameat(folder, tmp.name.c_str(), folder, at.name.c_str()) != 0) fail_here("cannot replace");
    sync_folder(at.folder);
}

}  // namespace

void write_file_atomically(const std::string& path, std::string_view bytes) {
    if (path.empty()) fail(ENOENT, "cannot write", path);
    // The system sees a path up to its first NUL; a name it does not hold is never written.
    if (path.find('\0') != std::string::npos) fail(EINVAL, "cannot write", path);
    // A node can be swapped for something else between the look and the open; the look is then
    // taken again, a few times at most.
    for (int attempt = 0; attempt < 8; ++attempt) {
        int links = 0;
        int err = 0;
        auto at = walk(path, nullptr, links, path, err);
        if (!at) fail(err, "cannot write", path);
        const Plan plan = plan_for(*at, path, links);
        switch (plan.route) {
            case Route::create: return replace_atomically(*at, path, bytes, nullptr);
            case Route::replace_file: return replace_atomically(*at, path, bytes, &plan.st);
            case Route::replace_link: return replace_atomically(*at, path, bytes, nullptr);
            case Route::directory: fail(EISDIR, "cannot replace", path);
            case Route::link_loop: fail(ELOOP, "cannot write", path);
            case Route::own_descriptor: {
                // The folders walked through are closed first: where the descriptor is closed, one
                // of them could hold its number.
                at.reset();
                struct stat st {};
                if (::fstat(plan.descriptor, &st) != 0) fail(errno, "cannot write", path);
                if (S_ISDIR(st.st_mode)) fail(EISDIR, "cannot replace", path);
                const int fd = ::fcntl(plan.descriptor, F_DUPFD_CLOEXEC, 0);
                if (fd < 0) fail(errno, "cannot write", path);
                return write_into(fd, path, bytes);
            }
            case Route::in_place: {
                const Place& node = plan.node ? *plan.node : *at;
                // A FIFO waits here for a reader, as for any writer.
                const int fd = ::openat(node.folder.fd.get(), node.name.c_str(),
                                        O_WRONLY | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC);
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
