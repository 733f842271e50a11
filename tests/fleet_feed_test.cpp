// The status messages: their JSON, and when the feed sends them (virtual time).
#include <gtest/gtest.h>

#include <vector>

#include "fleet/fleet_status.h"
#include "fleet/status_feed.h"
#include "support/virtual_loop.h"

namespace korva::fleet {
namespace {

using namespace std::chrono_literals;

// The fixed clock value sits 250 ms past a whole second, so the expected JSON can show that the
// time field keeps milliseconds as ".250Z".
const auto kNoon = std::chrono::system_clock::time_point(std::chrono::seconds(1714564800)) + 250ms;

// slice, slices and seconds_left are left out when empty. x, y and z always appear; a default
// status gives zeros.
TEST(FleetStatusJson, StatesRunFieldsAndNumbers) {
    struct Case {
        FleetStatus status;
        std::string json;
    };
    FleetStatus idle;
    idle.controller = ControllerHealth::Answering;
    // Aggregate order is state, controller, slice, slices, seconds_left, x, y, z, as the expected
    // JSON for this case shows.
    FleetStatus running{MachineState::Running, ControllerHealth::Silent, 2, 5, 83, 12.35, -0.5, 3};
    // seconds_left is empty here, so its key is absent while slice and slices remain. z is -0.0
    // and must print as 0.
    FleetStatus paused{
        MachineState::Paused, ControllerHealth::Lost, 5, 5, std::nullopt, 0, 0, -0.0};
    // NotConnected is written "not connected", with a space.
    FleetStatus jogging{
        MachineState::Jogging, ControllerHealth::NotConnected, {}, {}, {}, 150, 0, 0};
    const Case cases[] = {
        {idle, R"({"state":"idle","controller":"answering","x":0,"y":0,"z":0,)"
               R"("time":"2024-05-01T12:00:00.250Z"})"},
        {running,
         R"({"state":"running","controller":"silent","slice":2,"slices":5,)"
         R"("seconds_left":83,"x":12.35,"y":-0.5,"z":3,"time":"2024-05-01T12:00:00.250Z"})"},
        {paused, R"({"state":"paused","controller":"lost","slice":5,"slices":5,"x":0,"y":0,"z":0,)"
                 R"("time":"2024-05-01T12:00:00.250Z"})"},
        {jogging, R"({"state":"jogging","controller":"not connected","x":150,"y":0,"z":0,)"
                  R"("time":"2024-05-01T12:00:00.250Z"})"},
    };
    // The time is passed apart from the status, which keeps the output fixed for comparison.
    for (const auto& c : cases) EXPECT_EQ(statusJson(c.status, kNoon), c.json);
}

TEST(FleetStatusJson, ControllerFollowsTheLine) {
    EXPECT_EQ(controllerHealth(LineHealth::Answering), ControllerHealth::Answering);
    EXPECT_EQ(controllerHealth(LineHealth::Silent), ControllerHealth::Silent);
    EXPECT_EQ(controllerHealth(LineHealth::Lost), ControllerHealth::Lost);
    EXPECT_EQ(controllerHealth(LineHealth::NotConnected), ControllerHealth::NotConnected);
}

// Unlike the status, an empty run field is written as null rather than left out. The six speeds
// become named keys in x, y, z order, moving before cutting, and quotes in the port are escaped.
TEST(FleetStatusJson, RunRowWithEmptyEntriesAndQuotes) {
    FleetRun run;
    run.started = "2024-05-01T14:00:00+02:00";
    run.ended = "2024-05-01T15:12:40+02:00";
    run.outcome = "finished";
    run.shape = "block";
    run.length = 20;
    run.width = 50;
    run.cutWidth = 0.8;
    run.kerf = 0.2;
    run.liftHeight = 1;
    run.cutDepth = std::nullopt;  // an empty field
    run.speeds = {20, 10, 20, 10, 10, 5};
    run.slicesPlanned = 5;
    run.slicesDone = 5;
    run.port = "/dev/tty\"USB0\"";
    EXPECT_EQ(runJson(run),
              R"({"started":"2024-05-01T14:00:00+02:00","ended":"2024-05-01T15:12:40+02:00",)"
              R"("outcome":"finished","shape":"block","length":20,"width":50,"cut_width":0.8,)"
              R"("kerf":0.2,"lift_height":1,"cut_depth":null,"x_moving_speed":20,)"
              R"("x_cutting_speed":10,"y_moving_speed":20,"y_cutting_speed":10,)"
              R"("z_moving_speed":10,"z_cutting_speed":5,"slices_planned":5,"slices_done":5,)"
              R"("port":"/dev/tty\"USB0\""})");
}

// Each status is stamped with the virtual loop's time when published, so the tests can measure the
// spacing. Run rows carry no time.
struct RecordingSink : StatusSink {
    struct Sent {
        std::chrono::nanoseconds at;
        std::string json;
    };
    explicit RecordingSink(testing::VirtualLoop& loop) : loop(loop) {}
    void publishStatus(std::string json) override {
        statuses.push_back({loop.now(), std::move(json)});
    }
    void publishRun(std::string json) override { runs.push_back(std::move(json)); }
    testing::VirtualLoop& loop;
    std::vector<Sent> statuses;
    std::vector<std::string> runs;
};

// Declaration order matters: sink holds a reference to loop, and feed holds references to loop and
// sink. Members are built top to bottom.
class StatusFeedTest : public ::testing::Test {
  protected:
    testing::VirtualLoop loop;
    RecordingSink sink{loop};
    // A constant clock makes identical statuses produce identical strings, which the half-minute
    // test compares.
    StatusFeed feed{loop, sink, [] { return kNoon; }};
};

FleetStatus jogAt(double x) {
    return {MachineState::Jogging, ControllerHealth::Answering, {}, {}, {}, x, 0, 0};
}

// Updates arrive at 0, 30, …, 1980 ms. The first goes out at once, the rest no closer than 500 ms
// apart. The last x is 66 × 0.15 = 9.9.
TEST_F(StatusFeedTest, MovingPositionsGoOutAtMostTwiceASecondAndEndOnTheLast) {
    // A 2-second jog reporting every 30 ms: 67 updates.
    double x = 0;
    for (int i = 0; i <= 66; ++i) {
        x = i * 0.15;
        feed.update(jogAt(x));
        loop.advance(30ms);
    }
    // The extra second lets the deferred final position go out.
    loop.advance(1s);
    ASSERT_GE(sink.statuses.size(), 4u);
    EXPECT_LE(sink.statuses.size(), 6u);  // the first at once, then one per 500 ms
    for (std::size_t i = 1; i < sink.statuses.size(); ++i)
        EXPECT_GE(sink.statuses[i].at - sink.statuses[i - 1].at, 500ms) << i;
    // The last message must carry the latest position, not an earlier one kept while the throttle
    // waited.
    EXPECT_NE(sink.statuses.back().json.find(R"("x":9.9,)"), std::string::npos)
        << sink.statuses.back().json;
}

// A change of state skips the 500 ms wait and discards any position still deferred.
TEST_F(StatusFeedTest, AChangeOfStateGoesOutAtOnce) {
    feed.update(jogAt(1));
    loop.advance(10ms);
    feed.update(jogAt(2));  // deferred: within 500 ms of the last
    loop.advance(10ms);
    FleetStatus stopped;
    stopped.controller = ControllerHealth::Answering;
    stopped.x = 2;
    feed.update(stopped);
    ASSERT_EQ(sink.statuses.size(), 2u);
    // The two 10 ms advances put the stop at 20 ms, not at the 500 ms mark.
    EXPECT_EQ(sink.statuses[1].at, 20ms);
    EXPECT_NE(sink.statuses[1].json.find(R"("state":"idle")"), std::string::npos);
    loop.advance(2s);
    EXPECT_EQ(sink.statuses.size(), 2u) << "the deferred jog position must not follow the stop";

    // Each of these is a change of activity and goes out at once.
    FleetStatus run{MachineState::Running, ControllerHealth::Answering, 1, 5, 600, 2, 0, 0};
    feed.update(run);
    // A new slice, a new controller health and a new state each count as a change of activity.
    run.slice = 2;
    feed.update(run);
    run.controller = ControllerHealth::Silent;
    feed.update(run);
    run.state = MachineState::Paused;
    feed.update(run);
    EXPECT_EQ(sink.statuses.size(), 6u);
    // All four are at 20 ms plus the 2 s advance; no time passes between them.
    for (std::size_t i = 3; i < sink.statuses.size(); ++i) EXPECT_EQ(sink.statuses[i].at, 2020ms);
}

// The deferred 1.5 is replaced by 1 before the interval ends. Since that equals what was last
// sent, nothing follows, and a later repeat of 1 is dropped too.
TEST_F(StatusFeedTest, NothingNewSendsNothing) {
    feed.update(jogAt(1));
    loop.advance(100ms);
    feed.update(jogAt(1.5));
    feed.update(jogAt(1));  // back where it was before the interval was up
    loop.advance(2s);
    feed.update(jogAt(1));
    loop.advance(1s);
    EXPECT_EQ(sink.statuses.size(), 1u);
}

TEST_F(StatusFeedTest, AQuietStatusIsSentAgainEveryHalfMinute) {
    FleetStatus idle;
    idle.controller = ControllerHealth::Answering;
    feed.update(idle);
    loop.advance(29s);
    EXPECT_EQ(sink.statuses.size(), 1u);
    loop.advance(1s);
    ASSERT_EQ(sink.statuses.size(), 2u);
    EXPECT_EQ(sink.statuses[1].at, 30s);
    EXPECT_EQ(sink.statuses[1].json, sink.statuses[0].json);  // the same words, sent again
    // A change goes out at once, and the half minute counts from it.
    loop.advance(10s);
    // At 40 s the jog and then the idle both go out at once, as statuses 2 and 3. Resends then
    // fall at 70, 100, 130 and 160 s; 190 s is past the 189 s reached, giving 8.
    feed.update(jogAt(1));
    feed.update(idle);
    loop.advance(29s);
    EXPECT_EQ(sink.statuses.size(), 4u);
    loop.advance(2min);
    ASSERT_EQ(sink.statuses.size(), 8u);
    EXPECT_EQ(sink.statuses[4].at, 70s);
    EXPECT_EQ(sink.statuses[7].at, 160s);
}

// Run rows skip the throttle and the duplicate check: two identical rows both arrive, and the
// status list stays empty.
TEST_F(StatusFeedTest, RunRowsGoStraightThrough) {
    FleetRun run;
    run.outcome = "stopped";
    feed.publishRun(run);
    feed.publishRun(run);
    ASSERT_EQ(sink.runs.size(), 2u);
    EXPECT_NE(sink.runs[0].find(R"("outcome":"stopped")"), std::string::npos);
    EXPECT_TRUE(sink.statuses.empty());
}

// seq is added as the last key, after port, only when set.
TEST(FleetRunJson, CarriesTheSawsNumberForTheRunWhenItHasOne) {
    FleetRun run;
    run.seq = 12;
    EXPECT_NE(runJson(run).find(R"("port":"","seq":12})"), std::string::npos);
    run.seq.reset();
    EXPECT_EQ(runJson(run).find("seq"), std::string::npos);
}

}  // namespace
}  // namespace korva::fleet
