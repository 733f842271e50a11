// The saw's numbers for its runs: from 1, kept over a restart, never given twice.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "progress/run_sequence.h"

namespace korva {
namespace {

// mkdtemp replaces the XXXXXX in pattern in place, so each run gets its own empty folder, and the
// folder and the file are removed at the end.
TEST(RunSequence, NumbersGoOnAfterARestartAndAnUnwritableFileIsToldOnce) {
    char pattern[] = "/tmp/korva-seq-XXXXXX";
    const std::filesystem::path dir = ::mkdtemp(pattern);
    const auto file = dir / "runs.seq";
    {
        RunSequence sequence(file);
        EXPECT_EQ(sequence.next(), 1);
        EXPECT_EQ(sequence.next(), 2);
        EXPECT_TRUE(sequence.problem().empty());
    }
    // A second RunSequence on the same file carries on after the last number given out, and the
    // file then holds that number, 3, as plain text that operator>> reads back.
    RunSequence again(file);
    EXPECT_EQ(again.next(), 3);
    std::ifstream in(file);
    long long kept = 0;
    in >> kept;
    EXPECT_EQ(kept, 3);
    // No file named runs.seq.new may be left beside the kept file once a number has been written.
    EXPECT_FALSE(std::filesystem::exists(dir / "runs.seq.new"));

    // The folder does not exist, so the number cannot be kept, yet next() still counts up in
    // memory and problem() names the path.
    RunSequence nowhere(dir / "missing-folder" / "runs.seq");
    EXPECT_EQ(nowhere.next(), 1);
    EXPECT_EQ(nowhere.next(), 2);  // still counts
    EXPECT_NE(nowhere.problem().find("missing-folder/runs.seq"), std::string::npos);
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace korva
