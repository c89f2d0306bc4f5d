#include "halvane/util/files.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>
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

}  // namespace
