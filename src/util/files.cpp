#include "halvane/util/files.hpp"

#include <fmt/format.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <system_error>
#include <unistd.h>

namespace halvane::util {

void write_file_atomically(const std::string& path, std::string_view bytes) {
    static std::atomic<unsigned> serial{0};
    const std::string tmp = fmt::format("{}.tmp{}.{}", path, static_cast<long>(::getpid()), serial++);
    const auto fail = [&](const char* what) {
        const int err = errno;
        std::remove(tmp.c_str());
        throw std::system_error(err, std::generic_category(), fmt::format("{} '{}'", what, path));
    };
    std::FILE* f = std::fopen(tmp.c_str(), "wb");
    if (!f) {
        const int err = errno;
        throw std::system_error(err, std::generic_category(), fmt::format("cannot write '{}'", path));
    }
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // errno of a failed fwrite would be lost to fclose's; keep the first failure's.
    const int write_err = written ? 0 : errno;
    if (std::fclose(f) != 0 || !written) {
        if (write_err) errno = write_err;
        fail("cannot write");
    }
    if (std::rename(tmp.c_str(), path.c_str()) != 0) fail("cannot replace");
}

}  // namespace halvane::util
