/*
 * Tests drive sim::SawModel directly, handing frames to receive with chosen timestamps and
 * collecting what its reply callback emits; the last two tests check SimPort on a VirtualLoop. The
 * fixture's move builds a six-byte frame, and queried turns reply chunks back into one count, so
 * each test reads the position at a chosen time.
 */
#include "saw_model.h"

#include <gtest/gtest.h>

#include "link/frames.h"
#include "sim_port.h"
#include "support/virtual_loop.h"

namespace korva {
namespace {

using namespace std::chrono_literals;
using sim::MotionState;
using sim::Nanos;

// The model on its own: frames in at chosen times, answers collected.
class SawModelTest : public ::testing::Test {
  protected:
    SawModelTest() {
        // Each chunk the model sends is kept as a separate entry, so split or dropped reports show
        // up in the entry count.
        saw.reply = [this](Bytes b) { replies.push_back(std::move(b)); };
    }
    void send(const Bytes& frame, Nanos at) { saw.receive(frame, at); }
    // A move of `distance` at speed parameter 30 (10 mm/min: 1000/30 counts a second).
    void move(std::uint8_t code, int distance, Nanos at) {
        // Distance is sent high byte first: 1000 becomes 3 and 232, since 3 * 256 + 232 = 1000.
        send({75, code, static_cast<std::uint8_t>(distance / 256),
              static_cast<std::uint8_t>(distance % 256), 0, 30},
             at);
    }
    std::int32_t queried(Nanos at) {
        replies.clear();
        send({75, 18}, at);
        Bytes all;
        for (const auto& r : replies) all.insert(all.end(), r.begin(), r.end());
        // Anything other than exactly three bytes starting with 75 gives -1, so a missing or
        // malformed answer fails the comparison.
        if (all.size() != 3 || all[0] != 75) return -1;
        return all[1] * 256 + all[2];
    }
    sim::SawModel saw;
    std::vector<Bytes> replies;
};

TEST_F(SawModelTest, EchoesTheGreetingAndParsesFramesAcrossReads) {
    send({75, kGreeting[0]}, 0ms);
    EXPECT_TRUE(replies.empty());
    // The greeting is split across two reads, so the model has to keep the partial frame. The
    // query that follows gets a count of 0, since nothing has moved yet.
    send({kGreeting[1], kGreeting[2], 1, 2, 75, 18}, 0ms);  // the stray 1, 2 are skipped
    ASSERT_EQ(replies.size(), 2u);
    EXPECT_EQ(replies[0], handshakeFrame());
    EXPECT_EQ(replies[1], (Bytes{75, 0, 0}));
    EXPECT_EQ(saw.skippedBytes(), 2u);
    EXPECT_EQ(saw.frames().size(), 2u);
}

TEST_F(SawModelTest, CountReachesExactlyTwiceTheDistanceAndStays) {
    move(88, 100, 0ms);
    EXPECT_EQ(queried(1s), 0) << "armed, not started";
    send({75, 15}, 1s);
    EXPECT_EQ(queried(4s), 100);  // 3 s at 1000/30 counts a second
    // By 7 s there are 6 s of motion, which gives 200: exactly twice the distance of 100. The
    // count never goes past that.
    EXPECT_EQ(queried(7s), 200);
    EXPECT_EQ(queried(60s), 200);
    EXPECT_EQ(saw.motionState(60s), MotionState::Done);
    EXPECT_EQ(saw.positions(60s)[0], 200);
    move(8, 50, 61s);
    EXPECT_EQ(queried(61s), 0) << "every move counts from 0";
}

TEST_F(SawModelTest, PauseHoldsGoResumesStopEnds) {
    move(122, 1000, 0ms);
    send({75, 15}, 0ms);
    send({75, 16}, 3s);
    // Pausing at 3 s after 3 s of motion leaves 100 counts, and these hold through 10 s.
    EXPECT_EQ(queried(10s), 100);
    EXPECT_EQ(saw.motionState(10s), MotionState::Paused);
    send({75, 15}, 10s);
    EXPECT_EQ(queried(13s), 200);
    send({75, 17}, 13s);
    EXPECT_EQ(queried(30s), 200) << "stopped where it was";
    send({75, 15}, 31s);
    EXPECT_EQ(queried(40s), 200) << "Go after Stop starts nothing";
    EXPECT_EQ(saw.positions(40s)[2], 200);
}

TEST_F(SawModelTest, Faults) {
    const auto reportsOf = [](const std::function<void(sim::SawFaults&)>& set, int queries) {
        sim::SawModel model;
        set(model.faults);
        std::vector<Bytes> out;
        model.reply = [&](Bytes b) { out.push_back(std::move(b)); };
        model.receive(handshakeFrame(), 0ms);
        model.receive(Bytes{75, 88, 0, 100, 0, 30}, 0ms);
        model.receive(Bytes{75, 15}, 0ms);
        // Queries come 100 ms apart, so 80 of them span 8 s, past the 6 s that 200 counts take at
        // this speed.
        for (int i = 1; i <= queries; ++i) model.receive(Bytes{75, 18}, Nanos(i * 100ms));
        return out;
    };
    EXPECT_TRUE(reportsOf([](sim::SawFaults& f) { f.silent = true; }, 3).empty());
    EXPECT_NE(reportsOf([](sim::SawFaults& f) { f.wrongHandshake = true; }, 0)[0],
              handshakeFrame());
    EXPECT_EQ(reportsOf([](sim::SawFaults& f) { f.strayBytes = true; }, 1)[1], Bytes{0});
    // The first entry is always the handshake echo. So 1 + 2 means two queries were answered: four
    // with every second dropped.
    EXPECT_EQ(reportsOf([](sim::SawFaults& f) { f.dropEveryNthReport = 2; }, 4).size(), 1u + 2u);
    const auto split = reportsOf([](sim::SawFaults& f) { f.splitReports = true; }, 1);
    ASSERT_EQ(split.size(), 3u);
    EXPECT_EQ(split[1], Bytes{75});
    EXPECT_EQ(split[2].size(), 2u);
    EXPECT_EQ(reportsOf([](sim::SawFaults& f) { f.stallAfterReports = 2; }, 5).size(), 1u + 2u);
    // Skipping values: counts in steps of 16 until the end, which stays exact.
    const auto skipping = reportsOf([](sim::SawFaults& f) { f.skipValues = true; }, 80);
    for (std::size_t i = 1; i < skipping.size(); ++i) {
        const int count = skipping[i][1] * 256 + skipping[i][2];
        // Counts on the way must be multiples of 16. 200 is not one (12 * 16 + 8), so it is
        // allowed separately as the exact end.
        EXPECT_TRUE(count % 16 == 0 || count == 200) << count;
    }
    EXPECT_EQ(skipping.back(), (Bytes{75, 0, 200}));
}

TEST(SimPortLine, UnpluggedDeviceTakesNoWritesAndSendsNothing) {
    testing::VirtualLoop loop;
    sim::SawModel saw;
    sim::SimPort port(loop);
    port.attach(2, &saw);
    ASSERT_TRUE(port.setCommPort(2));
    ASSERT_TRUE(port.open());
    EXPECT_TRUE(port.output(Bytes{75, 18}));
    port.unplug();
    loop.advance(10ms);
    EXPECT_EQ(port.inBufferCount(), 0) << "the answer in flight is lost";
    EXPECT_FALSE(port.output(Bytes{75, 18}));
    port.close();
    EXPECT_FALSE(port.open()) << "the device is gone";
}

TEST(SimPortLine, LineTimingTakesTenBitTimesAByte) {
    testing::VirtualLoop loop;
    sim::SawModel saw;
    sim::SimPort port(loop);
    port.setLineTiming(true);
    port.attach(1, &saw);
    ASSERT_TRUE(port.open());
    port.setRThreshold(1);
    Nanos arrived{-1};
    port.onComm = [&] {
        if (port.inBufferCount() == 3 && arrived.count() < 0) arrived = loop.now();
    };
    ASSERT_TRUE(port.output(Bytes{75, 18}));
    loop.advance(50ms);
    // 2 bytes out and 3 back at 9600 baud: 5 * 10 / 9600 s.
    const double ms = std::chrono::duration<double, std::milli>(arrived).count();
    // In milliseconds that is 50.0 / 9.6, about 5.21 ms. The 0.01 ms tolerance is far smaller than
    // one more byte time of about 1.04 ms.
    EXPECT_NEAR(ms, 50.0 / 9.6, 0.01);
}

}  // namespace
}  // namespace korva
