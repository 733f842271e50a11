#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <future>
#include <memory>

#include "progress/journal_row.h"
#include "progress/progress_text.h"
#include "support/rig.h"

namespace korva {
namespace {

using namespace std::chrono_literals;
using SysTime = std::chrono::system_clock::time_point;

// 2025-03-14 08:00:00 UTC.
const SysTime kBase = SysTime{} + std::chrono::seconds(1741939200);

// The machine's clock in a zone two hours east of UTC, so the offset shows.
void useZonePlusTwo() {
    ::setenv("TZ", "KRV-2", 1);
    ::tzset();
}

const char kHeader[] =
    "Start,End,Outcome,Shape,Length (mm),Width or diameter (mm),Cut width (mm),"
    "Blade kerf (mm),Lift height (mm),Cut depth (mm),X moving speed (mm/min),"
    "Y moving speed (mm/min),Z moving speed (mm/min),X cutting speed (mm/min),"
    "Y cutting speed (mm/min),Z cutting speed (mm/min),Slices planned,Slices done,Port\r\n";

TEST(JournalRowFormat, LocalTimeWithItsOffset) {
    useZonePlusTwo();
    EXPECT_EQ(isoLocalTime(kBase), "2025-03-14T10:00:00+02:00");
    ::setenv("TZ", "KRV+3:30", 1);
    ::tzset();
    EXPECT_EQ(isoLocalTime(kBase + 59s), "2025-03-14T04:30:59-03:30");
}

TEST(JournalRowFormat, Rfc4180Quoting) {
    JournalRow row;
    row.start = "s";
    row.end = "e";
    row.outcome = RunOutcome::LineLost;
    row.shape = "round";
    row.width = "30";
    row.port = "lab \"B\", bench 2";
    row.slicesPlanned = 4;
    row.slicesDone = 1;
    EXPECT_EQ(csvLine(row), "s,e,line lost,round,,30,,,,,,,,,,,4,1,\"lab \"\"B\"\", bench 2\"\r\n");
    EXPECT_EQ(csvHeader(), kHeader);
}

class FakeNotifier : public Notifier {
  public:
    void notify(std::string_view text) override { texts.emplace_back(text); }
    std::vector<std::string> texts;
};

// A bench whose journal goes to runs.csv beside Configuration.ini, with the
// wall clock following the virtual one from kBase.
struct JournalBench {
    explicit JournalBench(const std::filesystem::path& csv) {
        useZonePlusTwo();
        rig->load(testing::Rig::runSettings("2"));
        rig->connectLink();
        RunTracker& progress = rig->logic.progress();
        progress.attachJournal(csv);
        progress.setNotifier(&notifier);
        progress.setWallClock([&loop = rig->loop] { return kBase + loop.now(); });
        progress.onJournalRow = [this](const JournalRow& row) { rows.push_back(row); };
    }
    RunTracker& progress() { return rig->logic.progress(); }
    void run() {
        rig->view.click(Control::yunxing);
        startedAt = rig->loop.now();
    }
    // Runs until the first cut of two has ended.
    void cutFirstSlice() {
        ASSERT_TRUE(rig->loop.runUntil([&] { return progress().status().slice == 2; }, 1h));
    }
    std::string time(std::chrono::nanoseconds at) const {
        return isoLocalTime(kBase + std::chrono::duration_cast<std::chrono::seconds>(at));
    }
    std::unique_ptr<testing::Rig> rig = std::make_unique<testing::Rig>();
    FakeNotifier notifier;
    std::vector<JournalRow> rows;
    std::chrono::nanoseconds startedAt{};
    std::string expectedNotice;  // set by an end that knows what it will say
};

std::string entriesOfTheRig() {
    // Length 20, width 50, cut width 0.8, kerf 0.2, lift 1, depth 0.5, six
    // speeds of 10 mm/min.
    return "block,20,50,0.8,0.2,1,0.5,10,10,10,10,10,10";
}

struct OutcomeCase {
    const char* name;
    std::function<void(JournalBench&)> end;  // ends the run as the operator or system would
    const char* outcome;
    int done;
    std::function<std::string(JournalBench&)> notice;  // the desktop notice, if any
    bool waitForWriter = true;
};

void PrintTo(const OutcomeCase& c, std::ostream* out) {
    *out << c.name;
}

class JournalOutcome : public ::testing::TestWithParam<OutcomeCase> {
  protected:
    testing::TempDir folder;  // outlives the bench, whose end may be the test
};

// Each way a run can end appends its row, on the disk at once, after the rows
// already there.
TEST_P(JournalOutcome, AppendsOneRowOnDisk) {
    const OutcomeCase& c = GetParam();
    const std::string earlier = std::string(kHeader) + "an earlier row\r\n";
    folder.write("runs.csv", earlier);
    JournalBench bench(folder.file("runs.csv"));
    bench.run();
    c.end(bench);
    const auto endedAt = bench.rig ? bench.rig->loop.now() : std::chrono::nanoseconds{-1};
    // The program's end writes the row itself before it goes on; other ends
    // leave it to the writer's thread.
    if (c.waitForWriter) bench.progress().journal()->waitIdle();

    const std::string written = folder.read("runs.csv");
    ASSERT_EQ(written.substr(0, earlier.size()), earlier);
    const std::string row = written.substr(earlier.size());
    const std::string tail = "," + std::string(c.outcome) + "," + entriesOfTheRig() + ",2," +
                             std::to_string(c.done) + ",3\r\n";
    ASSERT_GT(row.size(), tail.size());
    EXPECT_EQ(row.substr(0, 26), bench.time(bench.startedAt) + ",");
    if (endedAt.count() >= 0) {
        EXPECT_EQ(row.substr(26, 25), bench.time(endedAt));
    }
    EXPECT_EQ(row.substr(row.size() - tail.size()), tail);
    EXPECT_EQ(std::count(row.begin(), row.end(), '\n'), 1);

    std::vector<std::string> expected;
    if (c.notice) expected.push_back(c.notice(bench));
    EXPECT_EQ(bench.notifier.texts, expected);
    if (c.waitForWriter) {
        EXPECT_EQ(toUtf8(bench.rig->view.title), "Korva");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Runs, JournalOutcome,
    ::testing::Values(
        OutcomeCase{"Finished",
                    [](JournalBench& b) {
                        ASSERT_TRUE(b.rig->loop.runUntil(
                            [&] { return b.rig->view.isEnabled(Control::yunxing); }, 1h));
                        ASSERT_EQ(b.rows.size(), 1u);
                        EXPECT_EQ(b.rows[0].slicesDone, 2);
                    },
                    "finished", 2,
                    [](JournalBench& b) {
                        const auto took = std::chrono::duration_cast<std::chrono::seconds>(
                            b.rig->loop.now() - b.startedAt);
                        return toUtf8(finishedNotice(2, static_cast<int>(took.count())));
                    }},
        OutcomeCase{"StoppedAfterTheFirstCut",
                    [](JournalBench& b) {
                        b.cutFirstSlice();
                        b.rig->view.click(Control::Command5);
                    },
                    "stopped", 1,
                    [](JournalBench&) { return std::string("Run stopped after 1 of 2 slices"); }},
        OutcomeCase{"StoppedDuringTheYReturn",
                    [](JournalBench& b) {
                        ASSERT_TRUE(b.rig->loop.runUntil(
                            [&] {
                                return b.rig->logic.state().motionKind == MotionKind::CycleYReturn;
                            },
                            1h));
                        b.rig->view.click(Control::Command5);
                    },
                    "stopped", 2,
                    [](JournalBench&) { return std::string("Run stopped after 2 of 2 slices"); }},
        OutcomeCase{"StoppedWhilePaused",
                    [](JournalBench& b) {
                        b.rig->loop.advance(20s);
                        b.rig->view.click(Control::Command4);
                        b.rig->loop.advance(20s);
                        b.rig->view.click(Control::Command5);
                    },
                    "stopped", 0,
                    [](JournalBench&) { return std::string("Run stopped after 0 of 2 slices"); }},
        OutcomeCase{"LineLost",
                    [](JournalBench& b) {
                        b.cutFirstSlice();
                        // The notice names the travel shown before the reset
                        // to idle put the displays back to 0.
                        const auto& v = b.rig->view;
                        b.expectedNotice = toUtf8(Form1Logic::lostNotice(v.text(Control::xxian),
                                                                         v.text(Control::yxian),
                                                                         v.text(Control::zxian)));
                        ASSERT_NE(toUtf8(v.text(Control::xxian)) + toUtf8(v.text(Control::zxian)),
                                  "0.000.00");
                        b.rig->port.unplug();  // the window goes back to rest by itself
                        ASSERT_TRUE(b.rig->loop.runUntil(
                            [&] { return b.rig->view.isEnabled(Control::yunxing); }, 1s));
                        EXPECT_EQ(toUtf8(v.text(Control::xxian)), "0.00");
                    },
                    "line lost", 1, [](JournalBench& b) { return b.expectedNotice; }},
        OutcomeCase{"ProgramExitConfirmed",
                    [](JournalBench& b) {
                        b.cutFirstSlice();
                        b.rig->view.answers = {kAnswerOk};
                        ASSERT_TRUE(b.rig->logic.confirmExit());
                    },
                    "program exit", 1, nullptr, false},
        OutcomeCase{"ProgramEndedWithoutTheQuestion",
                    [](JournalBench& b) {
                        b.cutFirstSlice();
                        b.rig.reset();
                    },
                    "program exit", 1, nullptr, false}),
    [](const auto& info) { return std::string(info.param.name); });

// Cancelling the exit question lets the run go on and writes nothing.
TEST(Journal, CancelledExitWritesNothing) {
    testing::TempDir folder;
    JournalBench bench(folder.file("runs.csv"));
    bench.run();
    bench.rig->loop.advance(30s);
    bench.rig->view.answers = {kAnswerCancel};
    EXPECT_FALSE(bench.rig->logic.confirmExit());
    bench.rig->loop.advance(30s);
    EXPECT_EQ(bench.progress().status().activity, Activity::Running);
    EXPECT_TRUE(bench.rows.empty());
    EXPECT_FALSE(std::filesystem::exists(folder.file("runs.csv")));
}

// A journal that cannot be written is reported once per program run, and the
// saw works on.
TEST(Journal, UnwritableIsReportedOnceAndTheProgramGoesOn) {
    testing::TempDir folder;
    std::filesystem::create_directory(folder.file("runs.csv"));  // not a file: no append
    JournalBench bench(folder.file("runs.csv"));
    testing::Rig& rig = *bench.rig;
    std::vector<std::string> log;
    bench.progress().onLog = [&log](const std::string& line) { log.push_back(line); };
    for (int run = 0; run < 3; ++run) {
        bench.run();
        rig.loop.advance(10s);
        rig.view.click(Control::Command5);
        bench.progress().journal()->waitIdle();
        rig.loop.advance(1s);
        ASSERT_EQ(rig.view.notices.size(), 1u) << "after run " << run + 1;
        // Every lost row reaches the log, not only the first.
        ASSERT_EQ(log.size(), static_cast<std::size_t>(run + 1));
        EXPECT_EQ(log.back().rfind("run journal: " + folder.file("runs.csv").string(), 0), 0u)
            << log.back();
        EXPECT_NE(log.back().find("; row not written: "), std::string::npos) << log.back();
        EXPECT_NE(log.back().find(",stopped,block,20,50,"), std::string::npos) << log.back();
    }
    EXPECT_NE(toUtf8(rig.view.notices[0]).find("The run journal cannot be written"),
              std::string::npos);
    EXPECT_NE(toUtf8(rig.view.notices[0]).find("runs.csv"), std::string::npos);
    EXPECT_TRUE(rig.view.messages.empty()) << "nothing waits for the operator";
    EXPECT_EQ(bench.rows.size(), 3u);
    EXPECT_FALSE(rig.logic.t2().isActive());
    // The journal's watch has stopped too: nothing is left scheduled but the
    // start-up timer that the bench stopped.
    EXPECT_TRUE(rig.loop.idle());
}

// Only a regular file is written. Anything else at the journal's name is
// refused as the row comes, and nothing waits on it: a pipe nobody reads (or
// whose buffer is full), a folder, a device.
TEST(Journal, OnlyARegularFileIsWritten) {
    testing::TempDir folder;
    int pipeHeld = -1;
    const struct {
        const char* label;
        std::function<void(const std::filesystem::path&)> make;
    } cases[] = {
        {"pipe without reader",
         [](const std::filesystem::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0); }},
        {"full pipe held open",
         [&pipeHeld](const std::filesystem::path& p) {
             ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0);
             pipeHeld = ::open(p.c_str(), O_RDWR | O_NONBLOCK);
             const std::string block(4096, 'x');
             while (::write(pipeHeld, block.data(), block.size()) > 0) {
             }
         }},
        {"folder", [](const std::filesystem::path& p) { std::filesystem::create_directory(p); }},
        {"device",
         [](const std::filesystem::path& p) { std::filesystem::create_symlink("/dev/null", p); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const auto csv = folder.file(std::string(c.label) + ".csv");
        c.make(csv);
        JournalWriter writer(csv, "header\r\n");
        writer.append("row\r\n");
        writer.waitIdle();
        EXPECT_EQ(writer.poll().failure, csv.string() + ": not a regular file");
        writer.append("at exit\r\n");
        EXPECT_EQ(writer.finish(),
                  std::vector<std::string>{csv.string() + ": not a regular file; row not "
                                                          "written: at exit"});
    }
    ::close(pipeHeld);
}

// A file system that stops answering holds the journal's thread, never the
// program: the end waits no longer than it is given, names each row left
// unwritten, and the thread left behind finishes harmlessly later.
TEST(Journal, FinishIsBoundedWhenTheFileDoesNotAnswer) {
    auto release = std::make_shared<std::promise<void>>();
    auto released = release->get_future().share();
    auto written = std::make_shared<std::vector<std::string>>();
    auto wrote = std::make_shared<std::promise<void>>();
    {
        JournalWriter writer(
            "/nowhere/runs.csv", "h\r\n",
            [released, written, wrote](const std::filesystem::path&, const std::string&,
                                       const std::string& line) {
                released.wait();  // a frozen disk
                written->push_back(line);
                wrote->set_value();
                return std::string();
            });
        writer.append("first,row\r\n");
        writer.append("second,row\r\n");
        const auto begun = std::chrono::steady_clock::now();
        const auto unwritten = writer.finish(200ms);
        EXPECT_LT(std::chrono::steady_clock::now() - begun, 2s);
        EXPECT_EQ(unwritten,
                  (std::vector<std::string>{
                      "/nowhere/runs.csv: the file did not answer within 200 ms; row not written: "
                      "first,row",
                      "/nowhere/runs.csv: the file did not answer within 200 ms; row not written: "
                      "second,row"}));
    }  // the writer is gone; its thread still waits on the disk
    release->set_value();
    ASSERT_EQ(wrote->get_future().wait_for(5s), std::future_status::ready);
    EXPECT_EQ(*written, std::vector<std::string>{"first,row\r\n"}) << "the row it held, no more";
}

}  // namespace
}  // namespace korva
