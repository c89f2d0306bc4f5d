#include "halvane/util/files.hpp"

#include <fmt/format.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <random>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace halvane::util {

namespace {

// The folder part of a path, with its trailing slash ("" for a bare name), and the name.
std::pair<std::string, std::string> split_path(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return {"", path};
    return {path.substr(0, slash + 1), path.substr(slash + 1)};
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

// Opens a new temporary beside the target, created by this call and by nothing else: O_EXCL fails
// on any name that exists, a planted symbolic link included, and a name taken is tried again.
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
        const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0) return {fd, std::move(tmp)};
        if (errno != EEXIST) break;
    }
    const int err = errno;
    throw std::system_error(err, std::generic_category(), fmt::format("cannot write '{}'", path));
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

// The folder's entry of the rename reaches the disk too. Some file systems cannot sync a folder; the
// file is in place by then either way, so a failure here is not one of the write.
void sync_folder(const std::string& path) {
    const std::string folder = split_path(path).first;
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    (void)::fsync(fd);
    ::close(fd);
}

}  // namespace

void write_file_atomically(const std::string& path, std::string_view bytes) {
    Temporary tmp = create_temporary(path);
    int& fd = tmp.fd;
    const auto fail = [&](const char* what) {
        const int err = errno;
        if (fd >= 0) ::close(fd);
        ::unlink(tmp.path.c_str());
        throw std::system_error(err, std::generic_category(), fmt::format("{} '{}'", what, path));
    };
    // A file being replaced keeps its permission bits and, where this process may set it, its owner;
    // a new one has the umask's default, as open gave it.
    struct stat old {};
    if (::stat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode)) {
        (void)::fchown(fd, old.st_uid, old.st_gid);  // first: a change of owner clears set-id bits
        if (::fchmod(fd, old.st_mode & 07777) != 0) fail("cannot write");
    }
    // On the disk before the rename, so a crash leaves the old file or the whole new one.
    if (!write_all(fd, bytes) || ::fsync(fd) != 0) fail("cannot write");
    const int closed = ::close(fd);
    fd = -1;
    if (closed != 0) fail("cannot write");
    if (std::rename(tmp.path.c_str(), path.c_str()) != 0) fail("cannot replace");
    sync_folder(path);
}

}  // namespace halvane::util
