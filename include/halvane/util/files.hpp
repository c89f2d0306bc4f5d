#pragma once
// Writing a whole file so that readers see the old content or the new one, never a part.

#include <string>
#include <string_view>

namespace halvane::util {

/// Writes `bytes` to `path`, replacing the file. The bytes go to a temporary file in the target's
/// directory ("<path>.tmp<pid>.<n>") that is then renamed over the target, so a failure leaves the
/// target as it was and removes the temporary. std::system_error naming the path when the file
/// cannot be written ("cannot write '<path>'") or put in place ("cannot replace '<path>'", for
/// instance when the target is a directory).
void write_file_atomically(const std::string& path, std::string_view bytes);

}  // namespace halvane::util
