/*
 * Exercises write_file_atomically on a real file system by putting something at a path, calling
 * the writer, and then checking content, mode, owner, links and the number of directory entries,
 * which gives away a leftover temporary. One fixture offers a private scratch folder, the other a
 * sticky shared folder in which a second user gets to the name first. That user and the FIFO
 * readers are forked children, which talk to the parent over pipes or exit codes and are collected
 * by wait_for. Cases that need root or the user 'nobody' are skipped elsewhere. The umask, the
 * working folder and the SIGALRM handler belong to the whole process, so tests that change them
 * put them back.
 */
#include "halvane/util/files.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <sched.h>
#include <sys/inotify.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/socket.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

using halvane::util::write_file_atomically;

// Binary mode keeps NULs and line ends as they are. A file that cannot be opened gives an empty
// string and no failure, so it takes a comparison with non-empty text to reveal a missing file.
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Each test starts with an empty folder. The process ID in the name keeps test processes running
// side by side apart, and SetUp clears what an aborted run with the same ID may have left.
class AtomicWrite : public ::testing::Test {
protected:
    fs::path dir = fs::temp_directory_path() / ("halvane_files_" + std::to_string(::getpid()));
    void SetUp() override {
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    // Counts direct children only, with hidden names and dangling links included; a subfolder
    // counts as one. The writer's temporaries appear beside the target, so a stray one raises this
    // number.
    std::size_t entries() const { return std::distance(fs::directory_iterator(dir), fs::directory_iterator()); }
};

TEST_F(AtomicWrite, ReplacesTheFileWholeAndLeavesNoTemporary) {
    const auto target = dir / "out.bin";
    std::ofstream(target) << "a longer old content that must not survive as a tail";
    // The length is passed because the constructor without it would stop at the NUL: 3 + 1 + 5 = 9
    // bytes.
    const std::string bytes("new\0bytes", 9);
    halvane::util::write_file_atomically(target.string(), bytes);
    EXPECT_EQ(slurp(target), bytes);
    EXPECT_EQ(entries(), 1u);
}

// The wording separates two kinds of failure: "cannot replace" where the target itself is
// unsuitable, "cannot write" where the folder meant to hold it cannot be used. Both quote the path
// exactly as the caller gave it.
TEST_F(AtomicWrite, FailuresNameThePathAndLeaveEverythingAsItWas) {
    fs::create_directories(dir / "taken");
    std::ofstream(dir / "plain") << "keep";
    const struct {
        fs::path target;
        const char* what;
    } cases[] = {
        {dir / "taken", "cannot replace"},           // the target is a directory
        {dir / "missing" / "x.bin", "cannot write"},  // the parent does not exist
        {dir / "plain" / "x.bin", "cannot write"},    // the parent is a file
    };
    for (const auto& c : cases) {
        try {
            halvane::util::write_file_atomically(c.target.string(), "data");
            ADD_FAILURE() << c.target << " was written";
        } catch (const std::system_error& e) {
            EXPECT_NE(std::string(e.what()).find(std::string(c.what) + " '" + c.target.string() + "'"), std::string::npos)
                << e.what();
            // A zero code would look like success to a caller that tests only the error_code.
            EXPECT_NE(e.code().value(), 0) << c.target;
        }
    }
    EXPECT_TRUE(fs::is_directory(dir / "taken"));
    EXPECT_TRUE(fs::is_empty(dir / "taken"));
    EXPECT_EQ(slurp(dir / "plain"), "keep");
    EXPECT_EQ(entries(), 2u);  // no temporary beside the targets
}

// The names of the temporaries created in `folder` while `write` runs, as inotify reports them.
std::vector<std::string> temporaries_created(const fs::path& folder, const std::function<void()>& write) {
    // Non-blocking, so that the read loop ends once the queue is empty instead of waiting for
    // another event. The watch has to be in place before write() runs, because inotify does not
    // report what happened earlier. Only creations are asked for; a rename onto the target counts
    // as a move and is not listed.
    const int events = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    EXPECT_GE(events, 0);
    EXPECT_GE(::inotify_add_watch(events, folder.c_str(), IN_CREATE), 0);
    write();
    std::vector<std::string> names;
    // Aligned because the events are read in place through a cast, and static to keep 64 KiB off
    // the stack.
    alignas(inotify_event) static char buf[1 << 16];
    for (ssize_t n; (n = ::read(events, buf, sizeof buf)) > 0;) {
        for (ssize_t at = 0; at < n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buf + at);
            if (event->len != 0) names.emplace_back(event->name);
            // Records differ in length: a fixed header, then len bytes with the name and its
            // padding. A step of the header size alone would land inside the name.
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
    ::close(events);
    return names;
}

TEST_F(AtomicWrite, ALinkPlantedUnderATemporarysNameIsNeverFollowed) {
    // The names the writer gave its temporaries are learnt from a first round of writes; links to a
    // file the writer must not touch are then planted under each, and under the same names' shape,
    // before a second round. A writer whose names can be foreseen, or that opens a name it did not
    // create, writes the victim.
    const auto victim = dir / "victim";
    std::ofstream(victim) << "precious";
    // 250 characters fit the usual limit of 255 bytes for a name, but not with the temporary's 17
    // extra ones. The expected shape therefore cuts the name to 200: 1 + 200 + 1 + 11 + 4 = 217.
    const std::string long_name(250, 'n');
    for (const std::string name : {"export.csv", long_name.c_str()}) {
        const auto target = dir / name;
        const auto write_rounds = [&] {
            for (int round = 0; round < 20; ++round) write_file_atomically(target.string(), "a,b\n1,2\n");
        };
        // For export.csv this accepts, for example, .export.csv.0aB3dE6gH9k.tmp: a leading dot,
        // the name, eleven letters or digits, and the suffix.
        const std::regex shape("\\." + name.substr(0, 200) + "\\.[0-9A-Za-z]{11}\\.tmp");
        const auto first = temporaries_created(dir, write_rounds);
        // One creation for each of the 20 rounds. Fewer would mean a write that went straight to
        // the target, more a second attempt within a round.
        ASSERT_EQ(first.size(), 20u) << name;
        for (const auto& tmp : first) EXPECT_TRUE(std::regex_match(tmp, shape)) << tmp;
        EXPECT_EQ(std::set<std::string>(first.begin(), first.end()).size(), first.size()) << "a name came twice";

        std::vector<fs::path> planted;
        for (const auto& tmp : first) planted.push_back(dir / tmp);
        for (const char* random : {"00000000000", "AAAAAAAAAAA", "zzzzzzzzzzz"})
            planted.push_back(dir / ("." + name.substr(0, 200) + "." + random + ".tmp"));
        // The links share one destination, so a single look at the victim's content covers each
        // planted name.
        for (const auto& link : planted) fs::create_symlink(victim, link);
        // The links exist before this second watch starts, so the creations counted here are the
        // writer's own.
        const auto second = temporaries_created(dir, write_rounds);
        ASSERT_EQ(second.size(), 20u) << name;
        for (const auto& tmp : second) {
            EXPECT_TRUE(std::regex_match(tmp, shape)) << tmp;
            EXPECT_EQ(std::count(first.begin(), first.end(), tmp), 0) << tmp << " came again";
        }
        EXPECT_EQ(slurp(target), "a,b\n1,2\n");
        EXPECT_EQ(slurp(victim), "precious");
        // The planted links must survive as well, with their destination unchanged. Removing them
        // and the target leaves the victim as the one entry that the count below allows.
        for (const auto& link : planted) {
            EXPECT_TRUE(fs::is_symlink(link)) << link;
            EXPECT_EQ(fs::read_symlink(link), victim) << link;
            fs::remove(link);
        }
        fs::remove(target);
        EXPECT_EQ(entries(), 1u) << "a temporary was left";
    }
}

TEST_F(AtomicWrite, AReplacedFileKeepsItsModeAndOwnerANewOneTheUmasks) {
    struct stat st {};
    const auto kept = dir / "private.csv";
    std::ofstream(kept) << "old";
    ASSERT_EQ(::chmod(kept.c_str(), 0600), 0);
    halvane::util::write_file_atomically(kept.string(), "new");
    ASSERT_EQ(::stat(kept.c_str(), &st), 0);
    // The mask 07777 drops the file type bits and keeps the permissions with the set-ID and sticky
    // bits.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(slurp(kept), "new");

    // A file requested with 0666 under mask 027 ends up as 0640. The mask goes back right after
    // the write, since everything the process creates later would be affected.
    const mode_t old_mask = ::umask(027);
    const auto fresh = dir / "fresh.png";
    halvane::util::write_file_atomically(fresh.string(), "png");
    ::umask(old_mask);
    ASSERT_EQ(::stat(fresh.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);

    if (::geteuid() == 0) {  // only a privileged process may give a file away
        const auto owned = dir / "owned.csv";
        std::ofstream(owned) << "old";
        // chown takes plain numbers, so no such account has to exist. A file newly made by root
        // would be root's; finding 4321 afterwards shows that the writer handed the ownership on.
        ASSERT_EQ(::chown(owned.c_str(), 4321, 4321), 0);
        halvane::util::write_file_atomically(owned.string(), "new");
        ASSERT_EQ(::stat(owned.c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, 4321u);
        EXPECT_EQ(st.st_gid, 4321u);
    }
}

}  // namespace

// What the writer does with each kind of thing at the path, and what another user can see of it.
namespace {

using halvane::util::write_file_atomically;

// Holds a umask for the life of the object and restores the former one at scope exit, even when an
// ASSERT leaves the test early. It cannot be copied, because a copy would restore the mask a
// second time.
class UmaskScope {
public:
    explicit UmaskScope(mode_t mask) : old_(::umask(mask)) {}
    ~UmaskScope() { ::umask(old_); }
    UmaskScope(const UmaskScope&) = delete;
    UmaskScope& operator=(const UmaskScope&) = delete;

private:
    mode_t old_;
};

// Examines the name itself and not what a link leads to, as the tests must tell the two apart. For
// a missing path it records a failure and returns a zeroed struct, for which the S_IS checks are
// false.
struct stat lstat_of(const fs::path& p) {
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0) ADD_FAILURE() << "no " << p;
    return st;
}

// The unprivileged user the tests act as, when this process may become it.
std::optional<std::pair<uid_t, gid_t>> other_user() {
    // An empty result tells the caller to skip: the process is not root, the account does not
    // exist, or the account is itself user 0, which would prove nothing.
    if (::geteuid() != 0) return std::nullopt;
    const passwd* pw = ::getpwnam("nobody");
    if (pw == nullptr || pw->pw_uid == 0) return std::nullopt;
    return std::pair{pw->pw_uid, pw->pw_gid};
}

// In a child only: the user for good, with /proc/self readable by it as after a fresh login.
bool become(uid_t uid, gid_t gid) {
    // The order matters. Groups can be changed only while the process is still root, so setuid
    // comes last, and from root it gives up the saved ID too, leaving no way back. Changing IDs
    // also clears the dumpable flag, which leaves /proc/self in root's hands until prctl sets it
    // again.
    return ::setgroups(0, nullptr) == 0 && ::setgid(gid) == 0 && ::setuid(uid) == 0 &&
           ::prctl(PR_SET_DUMPABLE, 1) == 0;
}

// A child process that reads a FIFO into a file: all of it, or only its first chunk before it leaves.
pid_t read_fifo_into(const fs::path& fifo, const fs::path& out, bool first_chunk_only) {
    const pid_t pid = ::fork();
    // The parent leaves here with the child's ID, or with -1 if fork failed; everything below runs
    // in the child.
    if (pid != 0) return pid;
    // This open blocks until somebody opens the FIFO for writing, so reader and writer meet here
    // without any other signal.
    const int in = ::open(fifo.c_str(), O_RDONLY);
    const int to = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // _exit and not exit: the child holds copies of the parent's stdio buffers and exit handlers,
    // which must not run twice.
    if (in < 0 || to < 0) ::_exit(2);
    static char buf[1 << 16];
    for (;;) {
        const ssize_t n = ::read(in, buf, sizeof buf);
        if (n <= 0 || ::write(to, buf, static_cast<std::size_t>(n)) != n) break;
        // Leaving closes the read end after at most 64 KiB. With a CSV of over a megabyte the
        // writer still has most of its bytes to deliver and meets a pipe without a reader.
        if (first_chunk_only) break;
    }
    ::_exit(0);
}

// The child's exit code; a child still running after 30 s is killed (-1), so a reader waiting on a
// FIFO that was never written cannot hold the test.
int wait_for(pid_t pid) {
    int status = 0;
    // 3000 polls with pauses of 10 ms make up the 30 s. WNOHANG returns at once while the child is
    // still running; a plain waitpid would block and defeat the limit.
    for (int tick = 0; tick < 3000; ++tick) {
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        // A child ended by a signal has no exit code and gives -1, which cannot be confused with a
        // code the child chose, as those lie between 0 and 255.
        if (done == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        if (done < 0 && errno != EINTR) return -1;
        ::usleep(10'000);
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    return -1;
}

// The row number goes into the value, so a lost or repeated block changes the text. The day wraps:
// row 27 has day 28 and value 27.5, row 28 is back at day 1 with 28.5.
std::string csv_of(std::size_t rows) {
    std::string csv = "TIME,OPEN,CLOSE\n";
    for (std::size_t i = 0; i < rows; ++i) csv += "2025-01-" + std::to_string(i % 28 + 1) + "," + std::to_string(i) + ".5,7\n";
    return csv;
}

}  // namespace

TEST_F(AtomicWrite, ANewFileHasTheModeTheUmaskGives) {
    // The expected mode is 0666 without the bits of the mask: 022 leaves 0644, and 0277 leaves
    // 0400. In that last case not even the owner has write permission on the result, yet the
    // content must be in it.
    const struct {
        mode_t mask;
        mode_t mode;
    } cases[] = {{022, 0644}, {027, 0640}, {077, 0600}, {0, 0666}, {0277, 0400}};
    for (const auto& c : cases) {
        // The mask goes into the name in decimal (022 becomes new18.csv), so each case creates a
        // file that was not there before.
        const auto target = dir / ("new" + std::to_string(c.mask) + ".csv");
        {
            UmaskScope mask(c.mask);
            write_file_atomically(target.string(), "a,b\n");
        }
        EXPECT_EQ(lstat_of(target).st_mode & 07777, c.mode) << "umask " << std::oct << c.mask;
        EXPECT_EQ(slurp(target), "a,b\n");
    }
}

TEST_F(AtomicWrite, TheTemporaryOfAPrivateFileIsNeverOpenToAnotherUser) {
    const auto user = other_user();
    if (!user) GTEST_SKIP() << "acting as another user needs root and a user 'nobody'";
    // Mask 022 and folder mode 0755 let the other user list and enter the folder, and would make a
    // file of default mode readable to it. Only a tighter mode from the moment of creation keeps
    // the temporary closed.
    UmaskScope mask(022);
    ASSERT_EQ(::chmod(dir.c_str(), 0755), 0);
    const auto target = dir / "private.csv";
    std::ofstream(target) << "old";
    ASSERT_EQ(::chmod(target.c_str(), 0600), 0);

    // The other user watches the folder and opens every temporary the moment it appears, keeping
    // what it could open; once the writes are over it reads what it holds.
    struct Report {
        // seen counts the temporaries reported, opened those the other user got a descriptor for,
        // and leaked the held descriptors in which the secret turned up. Plain integers let the
        // struct travel through the pipe as raw bytes.
        int seen = 0;
        int opened = 0;
        int leaked = 0;
    };
    // ready tells the parent that the watch is in place, stop ends the child's loop when the
    // parent closes it, and result brings the Report back.
    int ready[2], stop[2], result[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(stop), 0);
    ASSERT_EQ(::pipe(result), 0);
    const pid_t watcher = ::fork();
    ASSERT_GE(watcher, 0);
    // The child first drops its copy of stop's write end. If it kept one, the parent's close would
    // cause no hang-up and the loop would not end.
    if (watcher == 0) {
        ::close(stop[1]);
        if (!become(user->first, user->second)) ::_exit(2);
        const int events = ::inotify_init1(IN_CLOEXEC);
        // Opened after the change of user, so access depends on that user's rights alone. With
        // this descriptor, openat can take the bare names that inotify reports.
        const int folder = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
        if (events < 0 || folder < 0 || ::inotify_add_watch(events, dir.c_str(), IN_CREATE) < 0) ::_exit(3);
        // The parent starts writing on this byte, so it must follow the watch; temporaries made
        // before it would go unseen.
        if (::write(ready[1], "r", 1) != 1) ::_exit(4);
        // Descriptors are kept and read later because a temporary may still be empty when it is
        // opened. An open descriptor goes on reaching the file after it has been renamed.
        static int held[1024];
        int held_count = 0;
        Report report;
        alignas(inotify_event) static char buf[1 << 16];
        for (bool stopping = false; !stopping;) {
            pollfd wait[2] = {{events, POLLIN, 0}, {stop[0], POLLIN, 0}};
            if (::poll(wait, 2, -1) < 0) continue;
            // The parent's close shows up here as a hang-up. The round is still finished, so file
            // events reported together with it are read before the loop ends.
            stopping = wait[1].revents != 0;
            if ((wait[0].revents & POLLIN) == 0) continue;
            const ssize_t n = ::read(events, buf, sizeof buf);
            for (ssize_t at = 0; at < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buf + at);
                const std::size_t len = event->len ? ::strlen(event->name) : 0;
                // The length check comes first, since a shorter name would put the start of the
                // comparison before the buffer's name.
                if (len > 4 && ::memcmp(event->name + len - 4, ".tmp", 4) == 0) {
                    ++report.seen;
                    // A failed open is no error for the watcher: the mode may refuse it, or the
                    // name may already be gone. Only successes are counted.
                    const int fd = ::openat(folder, event->name, O_RDONLY);
                    if (fd >= 0) {
                        ++report.opened;
                        if (held_count < 1024) held[held_count++] = fd;
                    }
                }
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        for (int i = 0; i < held_count; ++i) {
            // Reading from offset 0 shows what the file holds now. memmem takes lengths, as the
            // bytes carry no terminating NUL.
            const ssize_t n = ::pread(held[i], buf, sizeof buf, 0);
            if (n > 0 && ::memmem(buf, static_cast<std::size_t>(n), "SECRET", 6) != nullptr) ++report.leaked;
        }
        ::_exit(::write(result[1], &report, sizeof report) == sizeof report ? 0 : 5);
    }
    ::close(stop[0]);
    ::close(ready[1]);
    ::close(result[1]);
    char ok = 0;
    // If the child exits before it is ready, this read returns 0 and the assertion fails. That
    // works because the parent has closed its own copy of the write end; otherwise it would wait
    // for good.
    ASSERT_EQ(::read(ready[0], &ok, 1), 1) << "the watcher did not start";

    // Each write replaces the file that the one before left, so the mode 0600 has to be carried
    // over 400 times. One slip to a wider mode would persist until the final check.
    for (int i = 0; i < 400; ++i) write_file_atomically(target.string(), "SECRET " + std::to_string(i) + "\n" + csv_of(40));
    ::close(stop[1]);
    Report report;
    EXPECT_EQ(::read(result[0], &report, sizeof report), static_cast<ssize_t>(sizeof report));
    EXPECT_EQ(wait_for(watcher), 0);
    ::close(ready[0]);
    ::close(result[0]);

    EXPECT_GT(report.seen, 0) << "the watcher saw no temporary, so it proves nothing";
    EXPECT_EQ(report.opened, 0) << "of " << report.seen << " temporaries";
    EXPECT_EQ(report.leaked, 0);
    EXPECT_EQ(lstat_of(target).st_mode & 07777, 0600u);
    // The last round has i = 399, and the word, the space, the number and the line end make 6 + 1
    // + 3 + 1 = 11 characters.
    EXPECT_EQ(slurp(target).substr(0, 11), "SECRET 399\n");
    EXPECT_EQ(entries(), 1u);
}

TEST_F(AtomicWrite, AFifoOrALinkToOneIsWrittenIntoAndStaysAFifo) {
    const std::string csv = csv_of(60000);  // over a megabyte: many times a pipe's buffer
    ASSERT_GT(csv.size(), 1u << 20);
    const auto fifo = dir / "fifo.csv";
    const auto link = dir / "link.csv";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The link text is relative and is resolved from the link's own folder, not from the working
    // folder of the test.
    fs::create_symlink("fifo.csv", link);
    for (const auto& path : {fifo, link}) {
        const auto received = dir / "received";
        // The reader opens the FIFO directly, even when the writer goes through the link. It has
        // to be started first: opening a FIFO for writing blocks until a reader is there, and this
        // process has only one thread.
        const pid_t reader = read_fifo_into(fifo, received, false);
        write_file_atomically(path.string(), csv);
        EXPECT_EQ(wait_for(reader), 0);
        EXPECT_EQ(slurp(received), csv) << path;
        // Removed before the count, so that just the FIFO and the link are expected.
        fs::remove(received);
        EXPECT_TRUE(S_ISFIFO(lstat_of(fifo).st_mode));
        EXPECT_TRUE(fs::is_symlink(link));
        EXPECT_EQ(entries(), 2u) << "no temporary, nothing created";
    }

    // A reader that leaves early: the write fails with the pipe's error, and the process lives on.
    const pid_t reader = read_fifo_into(fifo, dir / "received", true);
    try {
        write_file_atomically(fifo.string(), csv);
        ADD_FAILURE() << "the whole CSV went into a FIFO whose reader had gone";
    } catch (const std::system_error& e) {
        // A write to a pipe without a reader also raises SIGPIPE, which ends a process by default.
        // Reaching this handler shows that the signal did not take that course.
        EXPECT_EQ(e.code().value(), EPIPE);
        EXPECT_NE(std::string(e.what()).find("cannot write '" + fifo.string() + "'"), std::string::npos) << e.what();
    }
    EXPECT_EQ(wait_for(reader), 0);
    EXPECT_TRUE(S_ISFIFO(lstat_of(fifo).st_mode));
}

TEST_F(AtomicWrite, ADeviceNodeOrALinkToOneIsWrittenIntoAndStaysANode) {
    // Copies of /dev/null (takes everything) and /dev/full (refuses everything) in the scratch folder.
    const auto null_node = dir / "null.csv";
    // The nodes are made in the scratch folder, so a writer that wrongly replaced one would not
    // damage the system's own /dev.
    const auto full_node = dir / "full.png";
    if (::mknod(null_node.c_str(), S_IFCHR | 0666, ::makedev(1, 3)) != 0 ||
        ::mknod(full_node.c_str(), S_IFCHR | 0666, ::makedev(1, 7)) != 0)
        GTEST_SKIP() << "device nodes cannot be made here: " << std::strerror(errno);
    const auto link = dir / "link.csv";
    fs::create_symlink(null_node, link);
    const std::string csv = csv_of(60000);
    write_file_atomically(null_node.string(), csv);
    write_file_atomically(link.string(), csv);
    try {
        write_file_atomically(full_node.string(), "png");
        ADD_FAILURE() << "a full device took the bytes";
    } catch (const std::system_error& e) {
        // Three bytes are enough, because the device refuses any write with ENOSPC. The refusal
        // must reach the caller as an exception that names the path.
        EXPECT_EQ(e.code().value(), ENOSPC);
        EXPECT_NE(std::string(e.what()).find("cannot write '" + full_node.string() + "'"), std::string::npos) << e.what();
    }
    // The type check reveals a node turned into a regular file. The device number is compared as
    // well, since another node of the same type would pass the first check.
    for (const auto& [node, number] : {std::pair{null_node, ::makedev(1, 3)}, std::pair{full_node, ::makedev(1, 7)}}) {
        const struct stat st = lstat_of(node);
        EXPECT_TRUE(S_ISCHR(st.st_mode)) << node;
        EXPECT_EQ(st.st_rdev, number) << node;
    }
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(entries(), 3u) << "no temporary, nothing created";
}

TEST_F(AtomicWrite, ALinkIsReplacedByANewFileOfTheWriterAndItsTargetIsLeftAlone) {
    UmaskScope mask(022);
    const auto victim = dir / "victim.txt";
    std::ofstream(victim) << "precious";
    // Under mask 022 a new file of this process could not get mode 0666, nor, as root, the owner
    // 1234 set below. Either one on the result would mean that it had been copied from the link's
    // target.
    ASSERT_EQ(::chmod(victim.c_str(), 0666), 0);
    const bool root = ::geteuid() == 0;
    if (root) {
        ASSERT_EQ(::chown(victim.c_str(), 1234, 1234), 0);
    }
    fs::create_symlink(victim, dir / "victim.link");
    // Here to is the text stored in the link. The dangling entry lacks its parent folder too, so a
    // writer that followed the link could not even create the file there.
    const struct {
        const char* name;
        fs::path to;
    } cases[] = {
        {"absolute.csv", victim},
        {"relative.csv", "victim.txt"},
        {"chain.csv", "victim.link"},  // a link to a link to the file
        {"dangling.csv", dir / "nothing" / "here"},
    };
    for (const auto& c : cases) {
        const auto path = dir / c.name;
        fs::create_symlink(c.to, path);
        write_file_atomically(path.string(), "a,b\n1,2\n");
        // A link that was still in place would show here as a link and fail the next check, even
        // if its target had the right content.
        const struct stat st = lstat_of(path);
        EXPECT_TRUE(S_ISREG(st.st_mode)) << c.name;
        EXPECT_EQ(st.st_mode & 07777, 0644u) << c.name << ": a new file's mode, not the target's";
        EXPECT_EQ(st.st_uid, ::geteuid()) << c.name;
        EXPECT_EQ(slurp(path), "a,b\n1,2\n") << c.name;
    }
    const struct stat kept = lstat_of(victim);
    EXPECT_EQ(slurp(victim), "precious");
    EXPECT_EQ(kept.st_mode & 07777, 0666u);
    if (root) {
        EXPECT_EQ(kept.st_uid, 1234u);
    }
    EXPECT_FALSE(fs::exists(dir / "nothing"));
}

TEST_F(AtomicWrite, AHardLinksOtherNamesKeepTheOldContent) {
    const auto one = dir / "one.csv";
    const auto other = dir / "other.csv";
    std::ofstream(one) << "old";
    // Both names share one inode with a link count of 2. Writing in place would change the text
    // under both; a replacement gives one.csv a new inode and leaves each name with a count of 1.
    fs::create_hard_link(one, other);
    write_file_atomically(one.string(), "new");
    EXPECT_EQ(slurp(one), "new");
    EXPECT_EQ(slurp(other), "old");
    EXPECT_EQ(lstat_of(one).st_nlink, 1u);
    EXPECT_EQ(lstat_of(other).st_nlink, 1u);
}

TEST_F(AtomicWrite, ALinkSomebodyElsePlantedIsReplacedWhateverItPointsAt) {
    if (::geteuid() != 0) GTEST_SKIP() << "planting a link of another user needs root";
    const auto node = dir / "node";
    if (::mknod(node.c_str(), S_IFCHR | 0666, ::makedev(1, 3)) != 0)
        GTEST_SKIP() << "device nodes cannot be made here: " << std::strerror(errno);
    // This process's own link to a device is written through, as the device test shows. Here the
    // node is root's and only the link belongs to somebody else, so it is the link's owner that
    // decides.
    const auto planted = dir / "export.csv";
    fs::create_symlink(node, planted);
    // lchown changes the link itself; chown would follow it and give the node away instead.
    ASSERT_EQ(::lchown(planted.c_str(), 1234, 1234), 0);
    write_file_atomically(planted.string(), "a,b\n");
    EXPECT_TRUE(S_ISREG(lstat_of(planted).st_mode));
    EXPECT_EQ(slurp(planted), "a,b\n");
    EXPECT_TRUE(S_ISCHR(lstat_of(node).st_mode));
}

// A link to a folder is refused just like the folder, unlike a link to a file, which is replaced.
// Replacing it would cut the path off from the folder it led to.
TEST_F(AtomicWrite, ADirectoryOrALinkToOneIsRefused) {
    fs::create_directories(dir / "folder");
    fs::create_symlink("folder", dir / "link");
    for (const auto& path : {dir / "folder", dir / "link"}) {
        try {
            write_file_atomically(path.string(), "data");
            ADD_FAILURE() << path << " was written";
        } catch (const std::system_error& e) {
            EXPECT_EQ(e.code().value(), EISDIR) << path;
            EXPECT_NE(std::string(e.what()).find("cannot replace '" + path.string() + "'"), std::string::npos);
        }
    }
    EXPECT_TRUE(fs::is_symlink(dir / "link"));
    EXPECT_TRUE(fs::is_empty(dir / "folder"));
    EXPECT_EQ(entries(), 2u);
}

TEST_F(AtomicWrite, ARelativePathIsTakenFromTheWorkingFolderNameByName) {
    fs::create_directories(dir / "sub" / "deeper");
    fs::create_symlink("sub/deeper", dir / "lnk");
    // The working folder belongs to the whole process, so the destructor puts it back even if an
    // exception leaves the test. before is initialised ahead of the constructor's body and thus
    // still sees the old folder.
    struct InFolder {
        fs::path before = fs::current_path();
        explicit InFolder(const fs::path& to) { fs::current_path(to); }
        ~InFolder() { fs::current_path(before); }
    };
    // Built in place, because destroying a temporary InFolder would change the folder back at
    // once. The optional lets the test leave the folder before the final count and before the
    // fixture removes it.
    std::optional<InFolder> in(std::in_place, dir);
    // Tracing lnk/../out5.csv: lnk leads to sub/deeper, whose parent is sub, so the file lands in
    // sub. Shortening the path as text would drop "lnk/.." and put out5.csv directly into the
    // scratch folder.
    const struct {
        std::string path;
        fs::path lands;  // below the scratch folder; "" where refused
    } cases[] = {
        {"out.csv", "out.csv"},
        {"./sub/../out2.csv", "out2.csv"},
        {"sub//deeper/./out3.csv", "sub/deeper/out3.csv"},
        {"lnk/out4.csv", "sub/deeper/out4.csv"},
        {"lnk/../out5.csv", "sub/out5.csv"},  // ".." from where the link leads, as the system takes it
        {(dir / "sub" / ".." / "out6.csv").string(), "out6.csv"},
        {"sub/", ""},
        {"lnk/..", ""},
    };
    for (const auto& c : cases) {
        try {
            // The path doubles as the content, so a file that landed in the wrong place tells
            // which case wrote it.
            write_file_atomically(c.path, c.path);
            EXPECT_FALSE(c.lands.empty()) << c.path << " was written";
            if (!c.lands.empty()) {
                EXPECT_EQ(slurp(dir / c.lands), c.path);
            }
        } catch (const std::system_error& e) {
            EXPECT_TRUE(c.lands.empty()) << e.what();
            // The refused paths, "sub/" and "lnk/..", both name existing folders, hence the same
            // code as for a folder named plainly.
            EXPECT_EQ(e.code().value(), EISDIR) << c.path;
        }
    }
    in.reset();
    EXPECT_EQ(entries(), 5u);  // sub, lnk, out.csv, out2.csv, out6.csv
}

TEST_F(AtomicWrite, APathHoldingANulWritesNothing) {
    using namespace std::string_literals;
    // The s suffix keeps the NUL. A system call would see just the part before it and create
    // out.csv, a different file from the one asked for, so the folder must stay empty.
    const std::string path = (dir / "out.csv").string() + "\0.png"s;
    try {
        write_file_atomically(path, "data");
        ADD_FAILURE() << "written";
    } catch (const std::system_error& e) {
        EXPECT_EQ(e.code().value(), EINVAL);
        // The NUL is spelled out as \x00 in the message; as a raw byte it would end what() and
        // hide the rest of the path.
        EXPECT_NE(std::string(e.what()).find("cannot write '" + (dir / "out.csv").string() + "\\x00.png'"),
                  std::string::npos)
            << e.what();
    }
    // For an empty path only the exception's type is fixed here, not its code or text.
    EXPECT_THROW(write_file_atomically("", "data"), std::system_error);
    EXPECT_EQ(entries(), 0u);
}

// Standard output as a path, for this process's user and for another one, whatever it is connected to:
// each case runs in a fresh process of its own (a death test) that points its standard output at a
// pipe or a file.
namespace {

// How one child is set up: the path it writes, whether it first becomes the other user, and what
// stands behind descriptor 1. Without to_file that is a pipe. closed outranks the other flags,
// since the child handles it first and then ends.
struct OutputCase {
    const char* path;
    bool as_other_user;
    bool to_file;
    bool closed = false;  // standard output closed: an error, and nothing put in its name's place
};

// The child ends without the fixture's tear-down, so it removes its own scratch folder.
[[noreturn]] void end_child(const fs::path& scratch, int code) {
    // Failure is ignored because the folder may be gone already, or the child may by now be a user
    // without the right to remove it.
    std::error_code ignored;
    fs::remove_all(scratch, ignored);
    // _Exit runs no exit handlers and flushes no stdio buffers, so nothing extra reaches the
    // standard output under test. Complaints go to stderr, which is unbuffered.
    std::_Exit(code);
}

[[noreturn]] void write_through_standard_output(const OutputCase& c, const fs::path& scratch) {
    // Reports on stderr, as standard output is the thing being tested. It does not return, because
    // end_child ends the process, so code after a complaint can rely on the checked condition.
    const auto complain = [&](const std::string& what) {
        std::fprintf(stderr, "%s\n", what.c_str());
        end_child(scratch, 1);
    };
    int pipe_ends[2] = {-1, -1};
    int file = -1;
    if (c.closed) {
        ::close(STDOUT_FILENO);
        try {
            write_file_atomically(c.path, "a,b\n");
            complain("written to a closed standard output");
        } catch (const std::system_error& e) {
            if (e.code().value() != EBADF) complain(e.what());
        }
        // /dev/stdout is a link that the whole system uses. A writer that replaced it as it does a
        // link to an ordinary file would, when run as root, put a regular file in its place.
        struct stat st {};
        if (::lstat("/dev/stdout", &st) != 0 || !S_ISLNK(st.st_mode)) complain("/dev/stdout is no longer a link");
        end_child(scratch, 0);
    }
    if (c.to_file) {
        file = ::open((scratch / "stdout.txt").c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
        // The head line moves the shared offset to 5 before the call. A writer that truncated the
        // file or started again at its beginning would destroy that line. O_RDWR is needed for
        // reading the file back below.
        if (file < 0 || ::write(file, "head\n", 5) != 5 || ::dup2(file, STDOUT_FILENO) < 0) complain("no file");
    } else if (::pipe(pipe_ends) != 0 || ::dup2(pipe_ends[1], STDOUT_FILENO) < 0) {
        complain("no pipe");
    }
    // The cases for the other user name only paths outside the scratch folder, so removing the
    // folder takes nothing from them. stdout.txt loses its name but lives on through its
    // descriptors.
    if (c.as_other_user) {
        std::error_code ignored;
        fs::remove_all(scratch, ignored);  // the other user could not; an open file stays readable
        const auto user = other_user();
        if (!user || !become(user->first, user->second)) complain("cannot become the other user");
    }
    try {
        write_file_atomically(c.path, "a,b\n1,2\n");
    } catch (const std::exception& e) {
        complain(e.what());
    }
    // Going through descriptor 1 once more proves that the writer neither closed it nor pointed it
    // elsewhere, and that the next output follows the CSV.
    if (::write(STDOUT_FILENO, "tail\n", 5) != 5) complain("standard output is gone");
    char buf[256] = {};
    // For a file the offset now stands at the end, so pread goes back to 0. In the pipe both
    // writes are already queued, and one read takes them together: 8 + 5 = 13 bytes, or 18 with
    // the head line in a file.
    const ssize_t n = c.to_file ? ::pread(file, buf, sizeof buf, 0) : ::read(pipe_ends[0], buf, sizeof buf);
    const std::string expected = std::string(c.to_file ? "head\n" : "") + "a,b\n1,2\ntail\n";
    if (n < 0 || std::string(buf, static_cast<std::size_t>(n)) != expected)
        complain("standard output got '" + std::string(buf, static_cast<std::size_t>(std::max<ssize_t>(n, 0))) + "'");
    struct stat st {};
    if (::lstat("/dev/stdout", &st) != 0 || !S_ISLNK(st.st_mode)) complain("/dev/stdout is no longer a link");
    end_child(scratch, 0);
}

}  // namespace

TEST_F(AtomicWrite, StandardOutputAsAPathIsWrittenToWhateverItIs) {
    // In this style the child is a freshly executed copy of the test program that runs SetUp and
    // this body again up to its own case. Its process ID differs, so it has a scratch folder of
    // its own, which end_child removes.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const bool other = other_user().has_value();
    fs::create_symlink("/dev/stdout", dir / "out.csv");  // a link of this user's own
    // Kept in a named string, because the cases store only its c_str() and would otherwise point
    // at freed memory.
    const std::string own_link = (dir / "out.csv").string();
    const OutputCase cases[] = {
        {"/dev/stdout", false, false}, {"/dev/stdout", false, true}, {"/dev/fd/1", false, false},
        {"/proc/self/fd/1", false, true}, {own_link.c_str(), false, false}, {own_link.c_str(), false, true},
        {"/dev/stdout", true, false},  {"/dev/stdout", true, true},  {"/proc/self/fd/1", true, false},
        {"/dev/stdout", false, false, true}, {own_link.c_str(), false, false, true},
    };
    for (const auto& c : cases) {
        // Passed over here and reported by the skip at the end, so the cases for this user still
        // run without root.
        if (c.as_other_user && !other) continue;
        EXPECT_EXIT(write_through_standard_output(c, dir), ::testing::ExitedWithCode(0), "")
            << c.path << (c.as_other_user ? " as another user" : "")
            << (c.closed ? " closed" : c.to_file ? " into a file" : " into a pipe");
    }
    EXPECT_TRUE(fs::is_symlink(dir / "out.csv"));
    if (!other) GTEST_SKIP() << "the other user's cases need root and a user 'nobody'";
}

// Another user plants the name first in a folder with the sticky bit that others may write, as in
// /tmp. Every call runs under a deadline, so a write that waits on a planted FIFO fails instead of
// holding the suite.
namespace {

// An empty handler is enough: the default action would end the process, and an ignored signal
// would interrupt nothing.
extern "C" void on_alarm(int) {}

// SIGALRM after `seconds`, with a handler that interrupts a blocked open or write (EINTR).
class Deadline {
public:
    explicit Deadline(unsigned seconds) {
        // Zeroed, so sa_flags lacks SA_RESTART. With that flag a blocked call could resume after
        // the handler instead of failing with EINTR.
        struct sigaction action {};
        action.sa_handler = on_alarm;
        sigemptyset(&action.sa_mask);
        ::sigaction(SIGALRM, &action, &old_);
        ::alarm(seconds);
    }
    // The alarm is cancelled before the old handler returns; the other way round, a late alarm
    // could meet the default action and end the test program. A process has a single alarm, so two
    // of these objects must not overlap.
    ~Deadline() {
        ::alarm(0);
        ::sigaction(SIGALRM, &old_, nullptr);
    }
    Deadline(const Deadline&) = delete;
    Deadline& operator=(const Deadline&) = delete;

private:
    struct sigaction old_ {};
};

// The searches below look for the words "root-only secret" in files, so a change to this text has
// to be made there too.
const std::string kSecret = "root-only secret,42\n";

// The outcome of one call: "" when it wrote, else the error's code and text.
struct Outcome {
    int code = 0;
    std::string text;
};

// The 10 s are a ceiling that a write or a refusal should not reach. Only system_error becomes an
// Outcome; an exception of another type goes on to the test and fails it.
Outcome write_with_deadline(const fs::path& path, unsigned seconds = 10) {
    Deadline deadline(seconds);
    try {
        write_file_atomically(path.string(), kSecret);
        return {};
    } catch (const std::system_error& e) {
        return {e.code().value(), e.what()};
    }
}

// Waits up to 10 s for a byte on `fd`.
bool readable(int fd) {
    pollfd wait{fd, POLLIN, 0};
    // poll returns the number of ready descriptors: 0 on timeout and -1 on an error both give
    // false.
    return ::poll(&wait, 1, 10'000) == 1;
}

// Imitates /tmp: a folder of root's with the sticky bit, open to everybody, in which as_planter
// acts as the second user. The tests need root for that, so SetUp skips them otherwise.
class SharedFolder : public ::testing::Test {
protected:
    std::optional<std::pair<uid_t, gid_t>> user = other_user();
    fs::path dir;

    void SetUp() override {
        if (!user) GTEST_SKIP() << "planting as another user needs root and a user 'nobody'";
        std::string name = (fs::temp_directory_path() / "halvane_shared_XXXXXX").string();
        ASSERT_NE(::mkdtemp(name.data()), nullptr) << std::strerror(errno);
        dir = fs::canonical(name);  // as the writer names what it refuses
        // mkdtemp creates the folder with 0700, which would keep the other user out. chmod is not
        // subject to the umask, so the mode is exactly 01777.
        ASSERT_EQ(::chmod(dir.c_str(), 01777), 0);
        if (as_planter([&] { return ::access(dir.c_str(), W_OK | X_OK) == 0; }) != 0)
            GTEST_SKIP() << "user 'nobody' cannot reach " << dir << " (a folder on the way is closed to it)";
    }
    void TearDown() override {
        // TearDown also runs after a skip in SetUp, and dir is still empty if no folder had been
        // made by then.
        if (!dir.empty()) fs::remove_all(dir);
    }

    // Runs `act` in a child process as the other user: 0 where it returned true.
    int as_planter(const std::function<bool()>& act) const {
        const pid_t pid = ::fork();
        // Only the exit code comes back: variables that act changes are changed in the child's
        // copy of memory. Failing to become the other user counts as 1, the same as a false
        // result.
        if (pid == 0) ::_exit(become(user->first, user->second) && act() ? 0 : 1);
        return wait_for(pid);
    }

    // A folder for one case: `mode`, owned by root or by the other user, its group the other user's.
    fs::path folder(const std::string& name, mode_t mode, bool planters = false) const {
        const auto path = dir / name;
        fs::create_directory(path);
        // The group is the other user's in either case, so mode 01770 opens the folder to that
        // user through the group bits alone.
        EXPECT_EQ(::chown(path.c_str(), planters ? user->first : 0, user->second), 0);
        // A separate chmod, because the umask would cut bits from a mode given at creation.
        EXPECT_EQ(::chmod(path.c_str(), mode), 0);
        return path;
    }

    // Whether the other user finds the secret in anything it can read below the shared folder.
    bool planter_reads_secret() const {
        // The child returns false on finding the secret, so a non-zero result means it was read. A
        // child that fails or hangs gives non-zero too, and so cannot pass for one that found
        // nothing.
        return as_planter([&] {
                   std::error_code ec;
                   for (fs::recursive_directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec), end;
                        !ec && it != end; it.increment(ec)) {
                       // Only regular files are opened, since opening a FIFO for reading would
                       // block the child.
                       if (!it->is_regular_file(ec) || it->is_symlink(ec)) continue;
                       std::ifstream in(it->path(), std::ios::binary);
                       std::ostringstream text;
                       text << in.rdbuf();
                       if (text.str().find("root-only secret") != std::string::npos) return false;
                   }
                   return true;
               }) != 0;
    }

    // What below the shared folder the other user owns and holds the secret.
    std::vector<fs::path> planter_owns_secret() const {
        // Runs as root in this process, so it also finds files whose mode shuts their owner out.
        // An owner can change the mode later, which is why owning the secret counts as much as
        // reading it.
        std::vector<fs::path> found;
        for (const auto& entry : fs::recursive_directory_iterator(dir)) {
            struct stat st {};
            if (::lstat(entry.path().c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != user->first) continue;
            if (slurp(entry.path()).find("root-only secret") != std::string::npos) found.push_back(entry.path());
        }
        return found;
    }

    static std::size_t entries_of(const fs::path& folder) {
        return std::distance(fs::directory_iterator(folder), fs::directory_iterator());
    }
};

}  // namespace

TEST_F(SharedFolder, AFifoAnotherUserPlantedIsNeverOpened) {
    // refused means an error without a byte reaching the FIFO, written that the bytes arrive, and
    // waits that the call blocks until the deadline interrupts it.
    enum class Then { refused, written, waits };
    // The expected refusals share a pattern: the folder is sticky and others or its group may
    // write, and the FIFO belongs neither to this process's user nor to the folder's owner.
    // Whether a reader is present, or the path goes through a link of this user's, does not change
    // the answer.
    const struct {
        const char* what;
        mode_t folder_mode;
        bool planters_folder;  // the folder is the other user's
        bool planted;          // the FIFO is the other user's, else this process's
        bool reader;           // a reader of the FIFO's owner holds it open during the call
        Then then;
        bool via_link = false;  // written through a link of this process's user beside it
    } cases[] = {
        {"another user's FIFO with its reader", 01777, false, true, true, Then::refused},
        {"another user's FIFO without a reader", 01777, false, true, false, Then::refused},
        {"a group-writable sticky folder", 01770, false, true, true, Then::refused},
        {"this user's link to another user's FIFO", 01777, false, true, false, Then::refused, true},
        {"a FIFO of the folder's owner", 01777, true, true, true, Then::written},
        {"this user's FIFO with a reader", 01777, false, false, true, Then::written},
        {"this user's FIFO without a reader", 01777, false, false, false, Then::waits},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto here = folder("case" + std::to_string(n++), c.folder_mode, c.planters_folder);
        const auto fifo = here / "export.csv";
        if (c.planted) {
            ASSERT_EQ(as_planter([&] { return ::mkfifo(fifo.c_str(), 0666) == 0; }), 0);
        } else {
            ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        }
        // The reader opens without waiting for a writer, and once the call is over reports how many
        // bytes came.
        int ready[2], done[2], count[2];
        ASSERT_EQ(::pipe(ready), 0);
        ASSERT_EQ(::pipe(done), 0);
        ASSERT_EQ(::pipe(count), 0);
        pid_t reader = -1;
        if (c.reader) {
            reader = ::fork();
            ASSERT_GE(reader, 0);
            if (reader == 0) {
                if (c.planted && !become(user->first, user->second)) ::_exit(2);
                // O_NONBLOCK lets this open return without a writer, so the read end is open
                // before the call begins and the writer finds a reader.
                const int in = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
                char byte = 0;
                // Waits for the parent's word before reading. The 20 bytes of the secret fit into
                // the pipe's buffer, so the writer can finish without anybody reading meanwhile.
                if (in < 0 || ::write(ready[1], "r", 1) != 1 || ::read(done[0], &byte, 1) != 1) ::_exit(3);
                long total = 0;
                char buf[4096];
                for (ssize_t got; (got = ::read(in, buf, sizeof buf)) > 0;) total += got;
                ::_exit(::write(count[1], &total, sizeof total) == sizeof total ? 0 : 4);
            }
            ASSERT_TRUE(readable(ready[0])) << "the reader did not start";
        }
        const auto path = c.via_link ? here / "link.csv" : fifo;
        if (c.via_link) fs::create_symlink("export.csv", path);
        const auto started = std::chrono::steady_clock::now();
        // The waiting case is meant to run into its deadline, so it gets 1 s; for the others the
        // limit is only a safeguard.
        const Outcome outcome = write_with_deadline(path, c.then == Then::waits ? 1 : 10);
        const auto took = std::chrono::steady_clock::now() - started;
        long received = 0;
        if (c.reader) {
            EXPECT_EQ(::write(done[1], "d", 1), 1);
            EXPECT_TRUE(readable(count[0]));
            EXPECT_EQ(::read(count[0], &received, sizeof received), static_cast<ssize_t>(sizeof received));
            EXPECT_EQ(wait_for(reader), 0);
        }
        for (const int fd : {ready[0], ready[1], done[0], done[1], count[0], count[1]}) ::close(fd);

        switch (c.then) {
            case Then::refused:
                EXPECT_EQ(outcome.code, EACCES) << outcome.text;
                // The text starts with the path the caller gave. If that was a link, the FIFO
                // behind it is named too, so the reader learns which object was refused: cannot
                // write link.csv, then export.csv is a FIFO of nobody.
                EXPECT_EQ(outcome.text, "cannot write '" + path.string() + "': " +
                                            (c.via_link ? "'" + fifo.string() + "' is " : std::string()) +
                                            "a FIFO of nobody (uid " + std::to_string(user->first) +
                                            ") in a sticky folder others may write: " + std::strerror(EACCES));
                EXPECT_LT(took, std::chrono::seconds(5)) << "the call waited";
                EXPECT_EQ(received, 0) << "the planter read the bytes";
                break;
            case Then::written:
                EXPECT_EQ(outcome.code, 0) << outcome.text;
                EXPECT_EQ(received, static_cast<long>(kSecret.size()));
                break;
            case Then::waits:
                // Nobody opens the read end here, so the open blocks as it does for any FIFO until
                // SIGALRM interrupts it. A FIFO of one's own is waited for and not refused.
                EXPECT_EQ(outcome.code, EINTR) << "a FIFO of this user's waits for its reader: " << outcome.text;
                break;
        }
        const struct stat st = lstat_of(fifo);
        EXPECT_TRUE(S_ISFIFO(st.st_mode));
        EXPECT_EQ(st.st_uid, c.planted ? user->first : 0u);
        EXPECT_EQ(entries_of(here), c.via_link ? 2u : 1u) << "no temporary, nothing created";
    }
}

TEST_F(SharedFolder, AFileOrNodeAnotherUserPlantedIsLeftAsItWas) {
    enum class Kind { file, device, socket };
    // A regular file would be replaced and is refused with "cannot replace"; a device or socket
    // would be written into, hence "cannot write". ENXIO is what Linux returns for opening a
    // socket, and its expected text names no owner, so only the closing quote after the path is
    // compared.
    const struct {
        const char* what;
        Kind kind;
        mode_t folder_mode;
        bool planters_folder;
        int code;          // 0: replaced
        const char* text;  // after "cannot ... '<path>'"
    } cases[] = {
        {"another user's file", Kind::file, 01777, false, EACCES, "': a file of nobody"},
        {"another user's file in a group-writable sticky folder", Kind::file, 01770, false, EACCES,
         "': a file of nobody"},
        {"another user's device node", Kind::device, 01777, false, EACCES, "': a device node of nobody"},
        {"another user's socket", Kind::socket, 01777, false, ENXIO, "'"},
        {"a file of the folder's owner", Kind::file, 01777, true, 0, ""},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto here = folder("case" + std::to_string(n++), c.folder_mode, c.planters_folder);
        const auto path = here / "export.csv";
        int held = -1;
        switch (c.kind) {
            case Kind::file: {
                // The child clears its own umask so that the file really gets 0666, the mode a
                // permitted replacement must keep. The parent's umask is not affected.
                ASSERT_EQ(as_planter([&] {
                              ::umask(0);
                              const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL, 0666);
                              return fd >= 0 && ::write(fd, "planted\n", 8) == 8;
                          }),
                          0);
                held = ::open(path.c_str(), O_RDONLY);  // the planter's file, as a descriptor it kept would see it
                break;
            }
            case Kind::device:
                if (::mknod(path.c_str(), S_IFCHR | 0666, ::makedev(1, 3)) != 0) {
                    // Only this case is dropped. GTEST_SKIP would leave the test and lose the
                    // cases after it.
                    std::printf("skipped: device nodes cannot be made here: %s\n", std::strerror(errno));
                    continue;
                }
                // Making a node takes privileges that the other user lacks, so root creates it and
                // then hands it over.
                ASSERT_EQ(::chown(path.c_str(), user->first, user->second), 0);
                break;
            case Kind::socket:
                ASSERT_EQ(as_planter([&] {
                              sockaddr_un address{};
                              address.sun_family = AF_UNIX;
                              std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
                              const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
                              // bind creates the socket's file with the child as its owner, and
                              // the file stays after the child has exited.
                              return fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
                          }),
                          0);
                break;
        }
        const struct stat before = lstat_of(path);
        const Outcome outcome = write_with_deadline(path);
        const struct stat after = lstat_of(path);
        EXPECT_EQ(after.st_uid, user->first) << "the planter's owner is kept in every case";
        // Root's write to a file of the folder's owner goes through, but the new file must carry
        // the planter's ownership and mode 0666 as the old one did.
        if (c.code == 0) {
            EXPECT_EQ(outcome.code, 0) << outcome.text;
            EXPECT_EQ(slurp(path), kSecret);
            EXPECT_EQ(after.st_mode & 07777, 0666u);
        } else {
            EXPECT_EQ(outcome.code, c.code) << outcome.text;
            const char* what = c.kind == Kind::file ? "cannot replace '" : "cannot write '";
            // rfind with position 0 tests for a prefix; the uid and the reason that follow are not
            // compared here.
            EXPECT_EQ(outcome.text.rfind(what + path.string() + c.text, 0), 0u) << outcome.text;
            EXPECT_NE(outcome.text.find(std::strerror(c.code)), std::string::npos) << outcome.text;
            // The same inode number shows that the old object is still there; a replacement with
            // equal owner and mode would slip past the other checks.
            EXPECT_EQ(after.st_ino, before.st_ino) << "replaced";
            EXPECT_EQ(after.st_mode, before.st_mode);
            if (c.kind == Kind::file) {
                EXPECT_EQ(slurp(path), "planted\n");
                char buf[64] = {};
                // The descriptor was opened before the call. Still getting exactly the 8 planted
                // bytes through it means the file was neither truncated nor written into.
                EXPECT_EQ(::pread(held, buf, sizeof buf, 0), 8);
            }
            EXPECT_FALSE(planter_reads_secret());
            EXPECT_TRUE(planter_owns_secret().empty());
        }
        if (held >= 0) ::close(held);
        EXPECT_EQ(entries_of(here), 1u) << "no temporary left";
    }
}

TEST_F(SharedFolder, ALinkAnotherUserPlantedAsAFolderNeverReachesThisProcesssDescriptors) {
    // A file this process holds open for appending, under descriptor `fd`, that nobody else can read.
    const auto held = dir / "held.log";
    // O_APPEND puts any bytes that reach this descriptor behind "kept", so a write shows as exact
    // growth of the file by the secret.
    const int fd = ::open(held.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "kept\n", 5), 5);
    const std::string number = std::to_string(fd);
    const std::string owner = "a link of nobody (uid " + std::to_string(user->first) + ") ";
    const std::string shared = "in a sticky folder others may write";
    const std::string descriptors = "on the way to this process's descriptors";
    // In the first case x leads to /proc/self/fd, which in the writing process means its own open
    // files. If fd is 7, the path x/7 would lead into held.log. The link in the other user's own
    // folder is refused too, although that folder is not sticky, and its message gives a different
    // reason. Only this user's own link is followed.
    const struct {
        const char* what;
        std::string plant_folder;  // below the case's folder: where the other user plants its link
        std::string link;          // the link's name there and its target
        std::string target;
        std::string own_name;      // a link of this process's user in the case's folder, if any
        std::string own_target;
        std::string path;          // written, below the case's folder
        std::string refused;       // the refused link, below the case's folder; "" where written
        std::string where;
    } cases[] = {
        {"a link to /proc/self/fd", "", "x", "/proc/self/fd", "", "", "x/" + number, "x", shared},
        {"a link to /dev/fd", "", "x", "/dev/fd", "", "", "x/" + number, "x", shared},
        {"this user's link through the planted one", "", "x", "/proc/self/fd", "out.csv", "x/" + number, "out.csv",
         "x", shared},
        {"a link in the other user's own folder", "own", "x", "/proc/self/fd", "", "", "own/x/" + number, "own/x",
         descriptors},
        {"this user's link to /proc/self/fd", "", "", "", "fds", "/proc/self/fd", "fds/" + number, "", ""},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto here = folder("case" + std::to_string(n++), 01777);
        if (!c.link.empty()) {
            ASSERT_EQ(as_planter([&] {
                          const auto into = here / c.plant_folder;
                          if (!c.plant_folder.empty() && ::mkdir(into.c_str(), 0755) != 0) return false;
                          return ::symlink(c.target.c_str(), (into / c.link).c_str()) == 0;
                      }),
                      0);
        }
        if (!c.own_name.empty()) fs::create_symlink(c.own_target, here / c.own_name);
        // Read afresh for each case, because the case that is allowed to write makes the file
        // longer.
        const auto before = slurp(held);
        const Outcome outcome = write_with_deadline(here / c.path);
        if (c.refused.empty()) {
            EXPECT_EQ(outcome.code, 0) << outcome.text;
            EXPECT_EQ(slurp(held), before + kSecret) << "this user's own link leads to the descriptor";
        } else {
            EXPECT_EQ(outcome.code, EACCES) << outcome.text;
            EXPECT_EQ(outcome.text, "cannot write '" + (here / c.path).string() + "': '" + (here / c.refused).string() +
                                        "' is " + owner + c.where + ": " + std::strerror(EACCES));
            EXPECT_EQ(slurp(held), before) << "the descriptor got the bytes";
            EXPECT_TRUE(fs::is_symlink(here / c.refused));
            EXPECT_FALSE(planter_reads_secret());
            EXPECT_TRUE(planter_owns_secret().empty());
        }
    }
    ::close(fd);
}

// In a user namespace that does not map root (a rootless container), the kernel's own links in /proc
// show the overflow user as their owner: they are still no links anybody planted, so /proc/self/fd/N
// stays one of this process's descriptors.
TEST(AtomicWriteInANamespace, TheKernelsLinksInProcLeadToThisProcesssDescriptors) {
    const auto user = other_user();
    if (!user) GTEST_SKIP() << "a namespace without root needs root to become another user first";
    int pipe_fds[2];
    ASSERT_EQ(::pipe(pipe_fds), 0);
    // Tells the parent that the setting could not be built, which is a skip. It differs from 1,
    // the code for a failed write.
    constexpr int kNoNamespace = 77;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(pipe_fds[0]);
        // Root is given up before the namespace is made, as in a rootless container; from here on
        // the child has no rights over the outer root's IDs.
        if (!become(user->first, user->second)) ::_exit(kNoNamespace);
        if (::unshare(CLONE_NEWUSER) != 0) ::_exit(kNoNamespace);
        const auto put = [](const char* file, const std::string& text) {
            const int fd = ::open(file, O_WRONLY | O_CLOEXEC);
            const bool ok = fd >= 0 && ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
            if (fd >= 0) ::close(fd);
            return ok;
        };
        // Maps one ID: 0 inside stands for the other user outside. The outer root has no entry, so
        // files it owns show the overflow user from now on.
        if (!put("/proc/self/uid_map", "0 " + std::to_string(user->first) + " 1\n")) ::_exit(kNoNamespace);
        struct stat self {};
        // Confirms the condition under test: /proc/self must appear to belong neither to root nor
        // to this process. Otherwise the write would prove nothing about foreign-looking links.
        if (::lstat("/proc/self", &self) != 0 || self.st_uid == 0 || self.st_uid == ::geteuid()) ::_exit(kNoNamespace);
        try {
            write_file_atomically("/proc/self/fd/" + std::to_string(pipe_fds[1]), "through the kernel's links\n");
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s\n", e.what());
            ::_exit(1);
        }
        ::_exit(0);
    }
    ::close(pipe_fds[1]);
    // The short text fits into the pipe's buffer, so the child can finish before anybody reads.
    const int code = wait_for(pid);
    std::string got(64, '\0');
    // The parent has closed its write end, so after a child that wrote nothing this read returns 0
    // instead of blocking.
    const ssize_t n = ::read(pipe_fds[0], got.data(), got.size());
    ::close(pipe_fds[0]);
    // Cuts the filler away for the comparison; an error or an empty pipe leaves an empty string.
    got.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    if (code == kNoNamespace) GTEST_SKIP() << "no user namespace without root here";
    EXPECT_EQ(code, 0);
    EXPECT_EQ(got, "through the kernel's links\n");
}
