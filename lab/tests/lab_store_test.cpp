// The history in SQLite, and the live stream's fan-out.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <variant>

#include "data_lock.h"
#include "event_hub.h"
#include "lab.h"
#include "run_store.h"

namespace korva::lab {
namespace {

// Creates a unique folder under /tmp and removes it with everything in it when the object is
// destroyed.
class TempDir {
  public:
    TempDir() {
        char pattern[] = "/tmp/korva-lab-test-XXXXXX";
        path_ = ::mkdtemp(pattern);
    }
    ~TempDir() { std::filesystem::remove_all(path_); }
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

// The start and end text are the same, but `endedUtc` is 60 s after `startedUtc`. Three such runs
// therefore make the 180 cutting seconds checked below. `length` is left unset.
RunRecord runAt(const std::string& started, long long utc, long long done) {
    RunRecord run;
    run.started = started;
    run.ended = started;
    run.outcome = "finished";
    run.shape = "round";
    run.width = 12.5;
    run.slicesPlanned = 4;
    run.slicesDone = done;
    run.startedUtc = utc;
    run.endedUtc = utc + 60;
    return run;
}

TEST(LabRunStore, ARunIsItsMachineAndItsStartAndOutlivesTheProgram) {
    TempDir dir;
    const auto file = dir.path() / "runs.sqlite";
    const auto first = runAt("2025-03-14T09:00:00+01:00", 1741939200, 4);
    {
        RunStore store(file);
        EXPECT_TRUE(store.add("saw-a", first, 1));
        // A second add of the same machine and start returns false.
        EXPECT_FALSE(store.add("saw-a", first, 2));  // delivered twice
        EXPECT_TRUE(store.add("saw-b", first, 3));   // same start, other saw
        EXPECT_TRUE(store.add("saw-a", runAt("2025-03-15T09:00:00+01:00", 1742025600, 2), 4));
        EXPECT_EQ(store.count(), 3);
    }
    RunStore again(file);
    EXPECT_EQ(again.count(), 3);
    // Duplicates are still refused after reopening.
    EXPECT_FALSE(again.add("saw-a", first, 5));
    // The range starts at 1742000000, which leaves only the run at 1742025600. `RunRange{}.to`
    // keeps the default upper end, and an empty machine name means every saw.
    const auto recent = again.newest(RunRange{1742000000, RunRange{}.to, ""}, std::nullopt, 100);
    ASSERT_EQ(recent.size(), 1u);
    EXPECT_EQ(recent[0].machine, "saw-a");
    EXPECT_EQ(recent[0].run.slicesDone, 2);
    EXPECT_EQ(recent[0].run.width, 12.5);
    EXPECT_FALSE(recent[0].run.length.has_value());

    const auto all = again.newest(RunRange{}, std::nullopt, 100);
    ASSERT_EQ(all.size(), 3u);
    // Two runs share the start 1741939200, and saw-b, added later, comes before saw-a.
    EXPECT_EQ(all[0].run.startedUtc, 1742025600);  // newest first, then the last to arrive
    EXPECT_EQ(all[1].machine, "saw-b");
    EXPECT_EQ(all[2].machine, "saw-a");

    // Paging walks every run once, in arrival order.
    std::vector<std::string> seen;
    std::int64_t after = 0;
    // Each page starts after the id of the previous page's last row. Starting from 0, the loop
    // ends on the first empty page.
    for (auto page = again.page(after, 2); !page.empty(); page = again.page(after, 2)) {
        for (const auto& row : page) seen.push_back(row.machine);
        after = page.back().id;
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"saw-a", "saw-b", "saw-a"}));
}

TEST(LabRunStore, PagesWalkEveryRunOnceAndHolesInASawsNumbersAreGaps) {
    TempDir dir;
    RunStore store(dir.path() / "runs.sqlite");
    const long long t0 = 1'800'000'000;
    // Seq n starts n hours after t0, and the seconds in the start text are 10 + n, so each start
    // text is distinct.
    auto numbered = [&](const std::string& machine, long long seq, const char* outcome) {
        auto run = runAt("2027-01-15T08:00:" + std::to_string(10 + seq) + "Z", t0 + seq * 3600, 3);
        run.seq = seq;
        run.outcome = outcome;
        ASSERT_TRUE(store.add(machine, run, 1));
    };
    // saw-a skips 3–4 and 7–8. saw-b's numbers are complete, and saw-c's run has no number at all.
    for (const long long seq : {1, 2, 5, 6, 9}) numbered("saw-a", seq, "finished");
    for (const long long seq : {1, 2, 3})
        numbered("saw-b", seq, seq == 2 ? "line lost" : "stopped");
    ASSERT_TRUE(store.add("saw-c", runAt("2027-01-15T08:00:00Z", t0, 1), 1));  // no numbers

    std::vector<std::int64_t> walked;
    std::optional<RunCursor> after;
    for (;;) {
        const auto page = store.newest(RunRange{}, after, 3);
        for (const auto& row : page) walked.push_back(row.id);
        if (page.size() < 3) break;
        // The cursor is passed through its text form and parsed back, as a page would send it.
        // Nine runs give three full pages; the empty fourth page ends the loop.
        after = RunCursor::parse(RunCursor{page.back().run.startedUtc, page.back().id}.text());
    }
    std::vector<std::int64_t> all;
    for (const auto& row : store.newest(RunRange{}, std::nullopt, 100)) all.push_back(row.id);
    // Equal lists mean paging by start and id repeats no run and skips none.
    EXPECT_EQ(walked, all);
    EXPECT_EQ(all.size(), 9u);

    EXPECT_EQ(store.gaps(RunRange{}), (std::vector<RunGap>{{"saw-a", 3, 4}, {"saw-a", 7, 8}}));
    // A range sees only the holes beside its runs.
    EXPECT_EQ(store.gaps(RunRange{t0 + 6 * 3600, RunRange{}.to, ""}),
              (std::vector<RunGap>{{"saw-a", 7, 8}}));
    // Up to t0 + 2 h + 1, saw-a's runs 1 and 2 are in range, and the hole after 2 is reported.
    EXPECT_EQ(store.gaps(RunRange{0, t0 + 2 * 3600 + 1, "saw-a"}),
              (std::vector<RunGap>{{"saw-a", 3, 4}}));

    // saw-b is second, between saw-a and saw-c. Runs 1 and 3 are "stopped" and run 2 is "line
    // lost". Three slices each gives 9, and 60 s each gives 180.
    const auto tallies = store.perMachine(RunRange{});
    ASSERT_EQ(tallies.size(), 3u);
    EXPECT_EQ(tallies[1].machine, "saw-b");
    EXPECT_EQ(tallies[1].runs, 3);
    EXPECT_EQ(tallies[1].stopped, 2);
    EXPECT_EQ(tallies[1].lineLost, 1);
    EXPECT_EQ(tallies[1].slices, 9);
    EXPECT_EQ(tallies[1].cuttingSeconds, 180);
    // Days in the zone asked for: 13:00 UTC plus 12 h is the next day.
    const auto days = store.perDay(RunRange{0, t0 + 5 * 3600 + 1, "saw-a"}, 720);
    ASSERT_EQ(days.size(), 2u);
    EXPECT_EQ(days[0].day, "2027-01-15");
    EXPECT_EQ(days[0].runs, 2);
    EXPECT_EQ(days[1].day, "2027-01-16");
    EXPECT_EQ(days[1].runs, 1);

    // Five runs start before t0 + 3 h: saw-a 1 and 2, saw-b 1 and 2, and saw-c. saw-b 3, which
    // starts exactly at the cut, is kept.
    EXPECT_EQ(store.prune(t0 + 3 * 3600), 5);
    EXPECT_EQ(store.count(), 4);
    EXPECT_EQ(store.newest(RunRange{}, std::nullopt, 100).size(), 4u);
}

TEST(LabRunStore, AnUnusableOrDamagedFileIsRefusedWithItsPathAndWhy) {
    TempDir dir;
    // Returns the text of the error thrown while opening, or an empty string if the open
    // succeeded.
    auto message = [](const std::filesystem::path& file, bool repair = false) {
        try {
            RunStore store(file, repair);
        } catch (const std::runtime_error& e) {
            return std::string(e.what());
        }
        return std::string();
    };
    EXPECT_NE(message("/nonexistent-folder/korva/runs.sqlite")
                  .find("folder /nonexistent-folder/korva is missing"),
              std::string::npos);

    const auto file = dir.path() / "runs.sqlite";
    {
        RunStore store(file);
        // 2000 rows across seven saws make the file large enough that the overwritten pages lie
        // inside it.
        for (int i = 0; i < 2000; ++i)
            store.add("saw-" + std::to_string(i % 7), runAt("run-" + std::to_string(i), i, 1), i);
    }
    {
        // Pages in the middle of the file overwritten.
        std::fstream bytes(file, std::ios::in | std::ios::out | std::ios::binary);
        // Writes 3 × 4096 = 12288 bytes of one filler byte, starting at offset 32768.
        bytes.seekp(8 * 4096);
        const std::string junk(3 * 4096, '\x5a');
        bytes.write(junk.data(), static_cast<std::streamsize>(junk.size()));
    }
    const auto refused = message(file);
    EXPECT_NE(refused.find(file.string() + " is damaged"), std::string::npos) << refused;
    // The refusal names the file and points to --repair.
    EXPECT_NE(refused.find("--repair"), std::string::npos);

    // With repair the store opens empty, and the damaged file is kept beside it under a name
    // starting with runs.sqlite.damaged-.
    RunStore fresh(file, true);
    EXPECT_EQ(fresh.count(), 0);
    int asides = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        asides += entry.path().filename().string().starts_with("runs.sqlite.damaged-") ? 1 : 0;
    EXPECT_GE(asides, 1);
}

TEST(LabDataLock, ASecondKorvaLabOnTheSameFolderIsRefusedWithWhoHasIt) {
    TempDir dir;
    std::string refused;
    {
        DataLock first(dir.path());
        try {
            DataLock second(dir.path());
        } catch (const std::runtime_error& e) {
            refused = e.what();
        }
    }
    // The message names the holder's process id and the folder.
    EXPECT_NE(refused.find("(process " + std::to_string(::getpid()) +
                           ") already uses the data folder " + dir.path().string()),
              std::string::npos)
        << refused;
    // Would throw if the first lock had not been released when it went out of scope.
    DataLock again(dir.path());  // free once the first has ended
}

// The events in what a page was given, each "event: ...\ndata: ...\n\n".
std::vector<std::string> events(const std::vector<EventHub::Frame>& frames) {
    std::vector<std::string> out;
    for (const auto& frame : frames)
        for (std::size_t at = 0; at < frame->size();) {
            const auto end = frame->find("\n\n", at);
            out.push_back(frame->substr(at, end + 2 - at));
            at = end + 2;
        }
    return out;
}

// Only the data of each event: "S0", "1", "2"...
std::vector<std::string> data(const std::vector<EventHub::Frame>& frames) {
    std::vector<std::string> out;
    for (const auto& event : events(frames)) {
        // Data starts after the six characters of "data: " and ends before the closing "\n\n".
        const auto at = event.find("data: ") + 6;
        out.push_back(event.substr(at, event.size() - 2 - at));
    }
    return out;
}

std::vector<EventHub::Frame> taken(EventHub& hub, EventHub::Client& client,
                                   EventHub::Take expected = EventHub::Take::Frames) {
    std::vector<EventHub::Frame> frames;
    // Checks the kind of result as well as collecting the frames.
    EXPECT_EQ(hub.take(client, frames), expected);
    return frames;
}

using Texts = std::vector<std::string>;

TEST(LabEventHub, PagesUpToDateShareEachBatchAndOneFarBehindGoesOnFromASnapshot) {
    EventHub hub(2, 4);
    int wakes = 0;
    hub.setWake([&] { ++wakes; });
    const auto snap = [](const char* text) { return sseFrame("snapshot", text); };
    // Joining takes the current sequence from `seal`, so both pages start from the same point and
    // each holds its own snapshot.
    auto a = hub.join(snap("S0"), hub.seal());
    auto b = hub.join(snap("S0"), hub.seal());
    ASSERT_TRUE(a && b);
    // The hub built with 2 refuses a third page.
    EXPECT_EQ(hub.join(snap("S0"), 0), nullptr);  // full

    // Changes gather until the tick seals them; the tick is asked for once.
    hub.publish("saw", "1");
    hub.publish("saw", "2");
    // Two changes ask for one wake: the tick is not asked for again until it has sealed.
    EXPECT_EQ(wakes, 1);
    EXPECT_EQ(data(taken(hub, *a)), (Texts{"S0"}));
    // Unsealed changes are not handed out.
    taken(hub, *a, EventHub::Take::Empty);
    // `seal` returns the sequence reached, here 2 after two changes.
    EXPECT_EQ(hub.seal(), 2u);
    const auto forA = taken(hub, *a);
    const auto forB = taken(hub, *b);
    EXPECT_EQ(data(forA), (Texts{"1", "2"}));
    EXPECT_EQ(data(forB), (Texts{"S0", "1", "2"}));
    ASSERT_EQ(forA.size(), 1u);
    EXPECT_EQ(forA[0].get(), forB[1].get());  // one text for both pages, not a copy each
    EXPECT_EQ(*forA[0], "event: saw\ndata: 1\n\nevent: saw\ndata: 2\n\n");

    // a keeps up; b stops reading and falls more than four changes behind.
    Texts seenByA;
    // a skips reading only after the batch 4–6. It is then three changes behind, which is still
    // kept, so its next take gets 4 to 7. b last read at 2 and is five behind, so it must resync.
    for (const auto& batch : {Texts{"3"}, Texts{"4", "5", "6"}, Texts{"7"}}) {
        for (const auto& change : batch) hub.publish("saw", change);
        hub.seal();
        if (batch.front() != "4") {
            const auto got = data(taken(hub, *a));
            seenByA.insert(seenByA.end(), got.begin(), got.end());
        }
    }
    EXPECT_EQ(seenByA, (Texts{"3", "4", "5", "6", "7"}));  // a page still writing catches up
    // One wake per sealed batch: 1–2, 3, 4–6 and 7.
    EXPECT_EQ(wakes, 4);
    EXPECT_TRUE(taken(hub, *b, EventHub::Take::Resync).empty());

    // b goes on from a snapshot of change 7: the next change reaches both
    // pages once, as the same text.
    EXPECT_TRUE(hub.recent(7));
    hub.restart(*b, snap("S7"), 7);
    hub.publish("saw", "8");
    EXPECT_EQ(hub.seal(), 8u);
    const auto nextForA = taken(hub, *a);
    const auto nextForB = taken(hub, *b);
    EXPECT_EQ(data(nextForA), (Texts{"8"}));
    EXPECT_EQ(data(nextForB), (Texts{"S7", "8"}));
    EXPECT_EQ(nextForA[0].get(), nextForB[1].get());
    // A sequence counts as recent while at most one change follows it: 6 has two after it, and 7
    // stops being recent once 9 is sealed.
    EXPECT_TRUE(hub.recent(7) && hub.recent(8));  // one change since 7: still fresh
    EXPECT_FALSE(hub.recent(6));
    hub.publish("saw", "9");
    hub.seal();
    EXPECT_FALSE(hub.recent(7));

    // A snapshot whose sequel is no longer kept is not sent: the page is
    // due another.
    hub.restart(*b, snap("S3"), 3);
    EXPECT_TRUE(taken(hub, *b, EventHub::Take::Resync).empty());

    hub.leave(a);
    EXPECT_EQ(hub.clients(), 1u);
    hub.close();
    EXPECT_EQ(wakes, 7);  // "8", "9" and the close
    taken(hub, *b, EventHub::Take::Closed);
}

TEST(LabCore, PagesJoiningWithinATickShareOneSnapshotAndMissNoChange) {
    TempDir dir;
    RunStore store(dir.path() / "runs.sqlite");
    EventHub hub(8, 4);  // a snapshot is fresh while one change follows it
    Lab lab(store, hub);
    const auto status = [&](const char* state, std::int64_t at) {
        // The third argument is the receive time, which rises with each status.
        lab.onMessage("korva/saw-a/status", std::string(R"({"state":")") + state + "\"}", at);
    };
    const auto stateOf = [](const std::string& event) {
        const auto at = event.find(R"("state":")");
        // Nine is the length of "state":" so the value starts right after it. The quote that
        // follows ends it.
        return at == std::string::npos ? std::string()
                                       : event.substr(at + 9, event.find('"', at + 9) - at - 9);
    };
    status("idle", 1000);
    auto first = lab.subscribe();
    auto second = lab.subscribe();
    // This change comes after the first two snapshots but before the seal, so those pages must get
    // it as a change.
    status("jogging", 2000);  // after both snapshots, before the tick
    // Joining in the same tick shares the snapshot the first two got, so this page too sees
    // "jogging" as a change.
    auto third = lab.subscribe();
    hub.seal();
    status("paused", 3000);
    hub.seal();
    // After two seals the shared snapshot is no longer fresh, so this page gets a new one that
    // already shows "paused".
    auto late = lab.subscribe();  // two ticks on: a snapshot of its own
    ASSERT_TRUE(first && second && third && late);

    std::vector<std::vector<EventHub::Frame>> got;
    for (auto* client : {first.get(), second.get(), third.get(), late.get()})
        got.push_back(taken(hub, *client));
    EXPECT_EQ(got[0][0].get(), got[1][0].get());
    EXPECT_EQ(got[0][0].get(), got[2][0].get());
    EXPECT_NE(got[0][0].get(), got[3][0].get());
    for (std::size_t page = 0; page < got.size(); ++page) {
        SCOPED_TRACE(page);
        Texts states;
        for (const auto& event : events(got[page])) states.push_back(stateOf(event));
        EXPECT_EQ(states, page < 3 ? (Texts{"idle", "jogging", "paused"}) : (Texts{"paused"}));
    }
}

TEST(LabCore, SnapshotThenChangesRunsAreStoredOnceAndPushedOnce) {
    TempDir dir;
    RunStore store(dir.path() / "runs.sqlite");
    EventHub hub(4, 64);
    Lab lab(store, hub);
    lab.onMessage("korva/saw-a/status", R"({"state":"idle","x":1})", 1000);
    auto client = lab.subscribe();
    ASSERT_TRUE(client);
    lab.onMessage("korva/saw-a/status", R"({"state":"jogging","x":2})", 2000);
    const std::string run =
        R"({"started":"2025-03-14T09:00:00Z","ended":"2025-03-14T09:10:00Z","outcome":"finished","slices_planned":2,"slices_done":2})";
    lab.onMessage("korva/saw-a/runs", run, 3000);
    // The duplicate adds neither an event nor a row, and the "{" status counts as malformed. That
    // leaves four events: the snapshot, two saw changes and one run.
    lab.onMessage("korva/saw-a/runs", run, 4000);  // again: stored and pushed once
    lab.onMessage("korva/saw-a/status", "{", 5000);

    hub.seal();
    const auto got = events(taken(hub, *client));
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0].rfind("event: snapshot\ndata: ", 0), 0u);
    EXPECT_NE(got[0].find(R"("state":"idle")"), std::string::npos);
    EXPECT_EQ(got[1].rfind("event: saw\ndata: ", 0), 0u);
    EXPECT_NE(got[1].find(R"("state":"jogging")"), std::string::npos);
    // The run changes the saw's last run, then goes to the history.
    EXPECT_EQ(got[2].rfind("event: saw\ndata: ", 0), 0u);
    // `ended_ms` comes from the run's ended text, not from the receive time 3000.
    EXPECT_NE(got[2].find(R"("last_run":{"ended_ms":1741943400000,"outcome":"finished"})"),
              std::string::npos);
    EXPECT_EQ(got[3].rfind("event: run\ndata: ", 0), 0u);
    EXPECT_EQ(store.count(), 1);
    const auto health = lab.health();
    // All five messages are counted as received, including the duplicate run and the malformed
    // status.
    EXPECT_EQ(health["received"], 5);
    EXPECT_EQ(health["ignored"]["malformed"], 1);
    EXPECT_EQ(health["stream_clients"], 1);
}

}  // namespace
}  // namespace korva::lab
