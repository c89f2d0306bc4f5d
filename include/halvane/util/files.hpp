#pragma once
// Writing a whole file so that readers see the old content or the new one, never a part.

#include "halvane/version.hpp"

#include <string>
#include <string_view>

namespace halvane::util {

/// Writes `bytes` to `path`. What happens depends on what stands at the path:
///
///   nothing           a new file, with the mode open(..., 0666) gives under the umask (0600 where
///                     the umask cannot be read) and this process's owner;
///   a regular file    replaced by a new file with the old one's permission bits and, where this
///                     process may set it, its owner (another user's file in a shared folder is
///                     refused, below). A hard link is not written through: the path gets the new
///                     file, the file's other names keep the old content;
///   a symbolic link   to a regular file, or dangling: the link itself is replaced by a new file,
///                     with a new file's mode and this process's owner; the file it pointed to is
///                     neither written nor read;
///   a FIFO, a device node, or a link to one: written into, as any writer would (no temporary, no
///                     rename, nothing created; a FIFO waits for its reader), but for another
///                     user's in a shared folder (below). A FIFO whose reader has gone gives an
///                     error (EPIPE), not SIGPIPE;
///   a socket, or a link to one: refused by the system, whoever made it ("cannot write '<path>'",
///                     ENXIO, "No such device or address"); nothing is connected or created;
///   one of this process's descriptors (/dev/stdout, /dev/stderr, /dev/fd/N, /proc/self/fd/N):
///                     the bytes are written to that descriptor, so "/dev/stdout" follows what
///                     standard output is (a terminal, a pipe, a socket, a file it was sent to);
///   a directory, or a link to one: refused ("cannot replace '<path>'", EISDIR).
///
/// A link at the path, and each link it leads to, is followed only where this process's user or root
/// made it: a link anybody else planted, whatever it points at, is replaced by a new file like a link
/// to a regular file. A link met as a folder on the way is followed as the system follows it, but in
/// a shared folder (below). A path is one of this process's descriptors only when every link on the
/// way to /proc/<pid>/fd, as written and the folders' ones included, was made by this process's user
/// or root (/proc/self and /proc/thread-self count as root's whatever owner a user namespace shows
/// for them); one that reaches there through anybody else's link is refused with EACCES ("cannot write
/// '<path>': '<link>' is a link of <user> (uid <n>) on the way to this process's descriptors").
///
/// Shared folders: in a folder with the sticky bit that others may write (world- or group-writable,
/// like /tmp), a regular file, a FIFO or a device node at the path, or a link met as a folder on the
/// way, that belongs to neither this process's user, root, nor the folder's owner is refused, as the
/// kernel does where fs.protected_regular, protected_fifos and protected_symlinks are set, whatever
/// they are set to here: std::system_error with EACCES, "cannot replace '<path>': a file of <user>
/// (uid <n>) in a sticky folder others may write" for a file, "cannot write '<path>': a FIFO of ..."
/// (or "a device node of ...", or "'<link>' is a link of ..." for a folder on the way) for the
/// others, "uid <n>" alone where the owner has no name; where a link of this process's user led
/// there, the node is named as well ("'<node>' is a FIFO of ..."). Nothing is opened, written,
/// created or changed: such a FIFO is never opened, so the call does not wait on it, and the
/// planter's file keeps its content, owner and mode. Refused rather than replaced: only root may take
/// another user's name out of such a folder, so every caller meets the same outcome. A FIFO of this
/// process's user or root still waits for its reader.
///
/// A new file is written to a temporary in the target's directory, created new under a name nobody
/// can guess, ".<name>.<11 random letters and digits>.tmp" (the name cut to its first 200 bytes; a
/// name that exists, a planted symbolic link included, is never opened), readable and writable by its
/// owner alone until it has the final owner and mode, which it gets before its first byte. It is
/// synced to the disk and then renamed over the path, so a failure or a crash leaves the path as it
/// was or wholly new, and a failure removes the temporary. A process that is killed (SIGKILL, a power
/// cut) cannot remove its temporary: such a ".<name>.<random>.tmp" beside the target is an
/// unfinished write that nothing will finish, safe to delete once no writer of the target runs.
///
/// std::system_error naming the path (control characters escaped) when the file cannot be written
/// ("cannot write '<path>'": an empty path, ENOENT, or one holding a NUL byte, EINVAL; a missing
/// directory, a device that refuses the bytes, ...) or put in place ("cannot replace '<path>'").
HALVANE_API void write_file_atomically(const std::string& path, std::string_view bytes);

}  // namespace halvane::util
