#pragma once
// Writing a whole file so that readers see the old content or the new one, never a part.

#include <string>
#include <string_view>

namespace halvane::util {

/// Writes `bytes` to `path`, replacing the file. The bytes go to a temporary file in the target's
/// directory, created new under a name nobody can guess (".<name>.<random>.tmp"; a name that exists,
/// a planted symbolic link included, is never opened), synced to the disk and then renamed over the
/// target, so a failure or a crash leaves the target as it was or wholly new, and a failure removes
/// the temporary. A replaced file keeps its permission bits (and its owner where the process may
/// set it); a new one gets the umask's default. std::system_error naming the path when the file
/// cannot be written ("cannot write '<path>'") or put in place ("cannot replace '<path>'", for
/// instance when the target is a directory).
void write_file_atomically(const std::string& path, std::string_view bytes);

}  // namespace halvane::util
