/*
 * Tests the device link that writes command and move frames to the serial port and decodes what
 * comes back, using a simulated port on a virtual loop. In report mode the link reads one byte per
 * receive event and passes each complete three-byte report to the report handler. In greeting mode
 * it reads every waiting byte and calls the greeting handler once the expected count has arrived.
 * The LinkState fields connected and expectedCount, together with the port's input length and
 * receive threshold, select between the two modes.
 */
#include "link/device_link.h"

#include <gtest/gtest.h>

#include "sim_port.h"
#include "support/virtual_loop.h"

namespace korva {
namespace {

class DeviceLinkTest : public ::testing::Test {
  protected:
    DeviceLinkTest() {
        // The port must be attached, given a port number and opened before any write can reach it.
        port.attach(1, nullptr);
        EXPECT_TRUE(port.setCommPort(1));
        EXPECT_TRUE(port.open());
        link.setReportHandler([this](std::int32_t count) { reports.push_back(count); });
        link.setGreetingHandler([this] { greetings.push_back(state.rxBytes); });
    }
    void reportMode() {
        state.connected = true;
        state.expectedCount = u"3";
        // An input length of 1 makes each receive event read a single byte, which is why reports
        // complete one event at a time.
        port.setInputLen(1);
        port.setRThreshold(1);
    }
    void greetingMode() {
        state.connected = false;
        state.expectedCount = u"4";
        // An input length of 0 reads every waiting byte at once.
        port.setInputLen(0);
        port.setRThreshold(1);
    }
    Bytes lastWrite() const { return port.writes.empty() ? Bytes{} : port.writes.back().bytes; }

    testing::VirtualLoop loop;
    sim::SimPort port{loop};
    LinkState state;
    DeviceLink link{state, port};
    std::vector<std::int32_t> reports;
    std::vector<Bytes> greetings;
};

TEST_F(DeviceLinkTest, FramesGoOutByteForByte) {
    const struct {
        std::function<void(DeviceLink&)> send;
        Bytes expected;
    } cases[] = {
        {[](DeviceLink& l) { l.sendCommand(Command::Query); }, {75, 18}},
        {[](DeviceLink& l) { l.sendCommand(Command::Go); }, {75, 15}},
        {[](DeviceLink& l) { l.sendMove(12, 20000, 30); }, {75, 12, 78, 32, 0, 30}},
        {[](DeviceLink& l) { l.sendMove(88, 255, 256); }, {75, 88, 0, 255, 1, 0}},
        {[](DeviceLink& l) { l.sendMove(122, 32767, 0); }, {75, 122, 127, 255, 0, 0}},
    };
    for (const auto& c : cases) {
        c.send(link);
        EXPECT_EQ(lastWrite(), c.expected);
        EXPECT_EQ(state.txBytes, c.expected);
    }
}

TEST_F(DeviceLinkTest, MoveOutsideTheSixteenBitRangeSendsNothing) {
    // Distance 32768, distance -1 and speed 40000 each fall outside the range a move accepts, so
    // all three are dropped before writing.
    link.sendMove(88, 32768, 10);
    link.sendMove(88, -1, 10);
    link.sendMove(88, 100, 40000);
    EXPECT_TRUE(port.writes.empty());
}

TEST_F(DeviceLinkTest, WriteToAClosedPortIsDroppedSilently) {
    port.close();
    state.connected = true;
    const LinkState before = state;
    link.sendCommand(Command::Stop);
    EXPECT_TRUE(port.writes.empty());
    // The failed write leaves the connection flag and the expected count as they were.
    EXPECT_EQ(state.connected, before.connected);
    EXPECT_EQ(state.expectedCount, before.expectedCount);
}

TEST_F(DeviceLinkTest, MoveObserversHearOnlyOfFramesThatWentOut) {
    std::vector<std::int32_t> heard;
    link.setMoveTap([&heard](std::int32_t distance, std::int32_t) { heard.push_back(distance); });
    link.sendMove(88, 100, 30);
    port.close();
    // The tap is called only after the write succeeds, so neither the closed port nor the
    // unplugged device is reported.
    link.sendMove(88, 200, 30);  // lost to the closed port: no move
    ASSERT_TRUE(port.open());
    link.sendMove(88, 300, 30);
    port.unplug();
    link.sendMove(88, 400, 30);  // the device is gone
    EXPECT_EQ(heard, (std::vector<std::int32_t>{100, 300}));
}

TEST_F(DeviceLinkTest, ReportModeDecodesOneReportPerEvent) {
    reportMode();
    port.inject({75, 1});
    EXPECT_TRUE(reports.empty()) << "two bytes are not a report";
    EXPECT_EQ(port.inBufferCount(), 2);
    port.inject({44});
    // The report value is the two bytes after 75, high byte first: 1 * 256 + 44 = 300.
    ASSERT_EQ(reports, std::vector<std::int32_t>{300});  // 1.50 mm
    EXPECT_EQ(port.inBufferCount(), 0);

    port.inject({75, 0, 10, 75, 255, 255});  // two reports at once
    EXPECT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports.back(), 10);
    // One event completes only one report, so the second report's three bytes wait until another
    // event, here an empty inject.
    EXPECT_EQ(port.inBufferCount(), 3) << "the second report waits for the next event";
    port.inject({});
    EXPECT_EQ(reports.back(), 65535);
}

TEST_F(DeviceLinkTest, StrayByteIsDroppedAloneAndTheStreamRecovers) {
    reportMode();
    // The leading 0 is not 75, so it is dropped on its own and the 75 that follows starts a
    // report.
    port.inject({0, 75, 2});
    EXPECT_TRUE(reports.empty());
    EXPECT_EQ(port.inBufferCount(), 2);
    port.inject({88});
    EXPECT_EQ(reports, std::vector<std::int32_t>{2 * 256 + 88});
}

TEST_F(DeviceLinkTest, AFloodOfGarbageDrainsWithoutDispatch) {
    reportMode();
    port.inject(Bytes(2000, 0x55));  // more than the 1024-byte buffer holds
    // The 2000 bytes are capped at the 1024-byte buffer, and the event's single read leaves 1023.
    EXPECT_EQ(port.inBufferCount(), 1023) << "buffer capped; one byte dropped by the event";
    for (int i = 0; i < 1100; ++i) port.inject({});
    EXPECT_TRUE(reports.empty());
    // None of the bytes is 75, so draining them never produces a report.
    EXPECT_LT(port.inBufferCount(), 3);
}

TEST_F(DeviceLinkTest, GreetingModeReadsEveryWaitingByteAtOnce) {
    greetingMode();
    port.inject({75, 83});
    EXPECT_TRUE(greetings.empty());
    port.inject({65, 87, 1});
    ASSERT_EQ(greetings.size(), 1u);
    // The greeting handler receives all five bytes, read in one event once the expected count of 4
    // has been reached.
    EXPECT_EQ(greetings[0], (Bytes{75, 83, 65, 87, 1}));
    EXPECT_EQ(port.inBufferCount(), 0);
}

TEST_F(DeviceLinkTest, NonReceiveEventsAndAnUnsetCountReadNothing) {
    reportMode();
    // A receive threshold of 0 means the injected bytes stay unread.
    port.setRThreshold(0);
    port.inject({75, 0, 1});
    EXPECT_EQ(port.inBufferCount(), 3);
    // The event kind is still "receive" from nowhere: call the handler with a
    // port that reports another kind.
    struct OtherEventPort : sim::SimPort {
        using SimPort::SimPort;
        int commEvent() const override { return 1; }
    } other(loop);
    other.attach(1, nullptr);
    ASSERT_TRUE(other.open());
    LinkState otherState;
    otherState.connected = true;
    otherState.expectedCount = u"3";
    DeviceLink otherLink(otherState, other);
    bool dispatched = false;
    otherLink.setReportHandler([&](std::int32_t) { dispatched = true; });
    other.setRThreshold(1);
    // The port reports an event kind other than receive, so the link reads nothing even with a
    // threshold set.
    other.inject({75, 0, 1});
    EXPECT_FALSE(dispatched);
    EXPECT_EQ(other.inBufferCount(), 3);

    state.expectedCount.clear();
    port.setRThreshold(1);
    // With expectedCount cleared the link reads nothing, even though bytes are waiting and the
    // threshold is 1.
    port.inject({});
    EXPECT_TRUE(reports.empty());
}

}  // namespace
}  // namespace korva
