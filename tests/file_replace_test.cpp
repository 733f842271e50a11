// A save killed midway leaves the old file whole and its unique temporary
// file behind; the next save in that folder clears such leftovers, and only
// them.
#include "params/file_replace.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include "support/rig.h"

namespace korva {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> dotFiles(const fs::path& folder) {
    std::vector<std::string> out;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with(".")) out.push_back(name);
    }
    std::sort(out.begin(), out.end());
    return out;
}

TEST(FileReplace, ACleanSaveRemovesWhatKilledSavesLeft) {
    testing::TempDir dir;
    const fs::path file = dir.file("Configuration.ini");
    dir.write("Configuration.ini", "old");
    // Three saves, each killed by the system while it writes its temporary
    // file (past the file size limit the child is given).
    for (int i = 0; i < 3; ++i) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::signal(SIGXFSZ, SIG_DFL);
            const rlimit noCore{0, 0}, small{4096, 4096};
            ::setrlimit(RLIMIT_CORE, &noCore);
            ::setrlimit(RLIMIT_FSIZE, &small);
            (void)replaceFile(file, std::string(64 * 1024, 'n'));
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << "killed midway";
    }
    // Each killed save cleared what the one before it left: they never pile up.
    ASSERT_EQ(dotFiles(dir.path()).size(), 1u);
    EXPECT_EQ(dir.read("Configuration.ini"), "old") << "never damaged";
    // Leftovers of saves from before this program cleaned up, as they were.
    dir.write(".Configuration.ini.Xy12Zq", std::string(3000, 'n'));
    dir.write(".Configuration.ini.000000", "");

    // What is not a leftover of this file's saves stays: another file's, a
    // name of another shape, and one a save under way holds.
    dir.write(".Other.ini.a1b2c3", "");
    dir.write(".Configuration.ini.notes", "");
    dir.write(".Configuration.ini.HELD01", "");
    const int held = ::open(dir.file(".Configuration.ini.HELD01").c_str(), O_RDONLY);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);

    EXPECT_FALSE(replaceFile(file, "new"));
    EXPECT_EQ(dir.read("Configuration.ini"), "new");
    EXPECT_EQ(dotFiles(dir.path()),
              (std::vector<std::string>{".Configuration.ini.HELD01", ".Configuration.ini.notes",
                                        ".Other.ini.a1b2c3"}));
    ::close(held);
}

}  // namespace
}  // namespace korva
