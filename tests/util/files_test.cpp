#include "halvane/util/files.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>

#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

class AtomicWrite : public ::testing::Test {
protected:
    fs::path dir = fs::temp_directory_path() / ("halvane_files_" + std::to_string(::getpid()));
    void SetUp() override {
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    static std::string slurp(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        std::ostringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    std::size_t entries() const { return std::distance(fs::directory_iterator(dir), fs::directory_iterator()); }
};

TEST_F(AtomicWrite, ReplacesTheFileWholeAndLeavesNoTemporary) {
    const auto target = dir / "out.bin";
    std::ofstream(target) << "a longer old content that must not survive as a tail";
    const std::string bytes("new\0bytes", 9);
    halvane::util::write_file_atomically(target.string(), bytes);
    EXPECT_EQ(slurp(target), bytes);
    EXPECT_EQ(entries(), 1u);
}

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
            EXPECT_NE(e.code().value(), 0) << c.target;
        }
    }
    EXPECT_TRUE(fs::is_directory(dir / "taken"));
    EXPECT_TRUE(fs::is_empty(dir / "taken"));
    EXPECT_EQ(slurp(dir / "plain"), "keep");
    EXPECT_EQ(entries(), 2u);  // no temporary beside the targets
}

TEST_F(AtomicWrite, ALinkPlantedUnderATemporarysNameIsNeverFollowed) {
    // Links under every name a temporary could once be given ("<path>.tmp<pid>.<n>"), all pointing
    // at a file the writer must not touch.
    const auto victim = dir / "victim";
    std::ofstream(victim) << "precious";
    const auto target = dir / "export.csv";
    const std::string prefix = target.string() + ".tmp" + std::to_string(::getpid()) + ".";
    for (int n = 0; n < 16; ++n) fs::create_symlink(victim, prefix + std::to_string(n));
    for (int round = 0; round < 3; ++round) halvane::util::write_file_atomically(target.string(), "a,b\n1,2\n");
    EXPECT_EQ(slurp(target), "a,b\n1,2\n");
    EXPECT_EQ(slurp(victim), "precious");
    for (int n = 0; n < 16; ++n) {
        const fs::path link = prefix + std::to_string(n);
        EXPECT_TRUE(fs::is_symlink(link)) << link;
        EXPECT_EQ(fs::read_symlink(link), victim) << link;
    }
    EXPECT_EQ(entries(), 2u + 16u);  // target, victim, the links; no temporary
}

TEST_F(AtomicWrite, AReplacedFileKeepsItsModeAndOwnerANewOneTheUmasks) {
    struct stat st {};
    const auto kept = dir / "private.csv";
    std::ofstream(kept) << "old";
    ASSERT_EQ(::chmod(kept.c_str(), 0600), 0);
    halvane::util::write_file_atomically(kept.string(), "new");
    ASSERT_EQ(::stat(kept.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(slurp(kept), "new");

    const mode_t old_mask = ::umask(027);
    const auto fresh = dir / "fresh.png";
    halvane::util::write_file_atomically(fresh.string(), "png");
    ::umask(old_mask);
    ASSERT_EQ(::stat(fresh.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);

    if (::geteuid() == 0) {  // only a privileged process may give a file away
        const auto owned = dir / "owned.csv";
        std::ofstream(owned) << "old";
        ASSERT_EQ(::chown(owned.c_str(), 4321, 4321), 0);
        halvane::util::write_file_atomically(owned.string(), "new");
        ASSERT_EQ(::stat(owned.c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, 4321u);
        EXPECT_EQ(st.st_gid, 4321u);
    }
}

}  // namespace
