/*
 * Checks how the connection procedure finds the saw. Each test lays out simulated serial ports,
 * some silent and some answered by a saw model, on a virtual clock. It then runs the procedure
 * from onLoad until the fake dialog is closed, scheduling the operator's answers ahead of time
 * with callAfter. The tests read the outcome from the greeted ports, the link state, the port's
 * final settings, the dialog controls the procedure switched, and the virtual time used.
 */
#include "link/connection.h"

#include <gtest/gtest.h>

#include "saw_model.h"
#include "sim_port.h"
#include "support/fake_view.h"
#include "support/virtual_loop.h"

namespace korva {
namespace {

using namespace std::chrono_literals;
using testing::utf8;

// Records what the procedure does to the dialog. Every control starts enabled and visible, so a
// false value can only come from the procedure.
class FakeDialog : public ConnectionDialogView {
  public:
    void setEnabled(DialogControl c, bool on) override { enabled[static_cast<int>(c)] = on; }
    void setVisible(DialogControl c, bool on) override { visible[static_cast<int>(c)] = on; }
    void close() override { closed = true; }
    bool isEnabled(DialogControl c) const { return enabled[static_cast<int>(c)]; }
    bool isVisible(DialogControl c) const { return visible[static_cast<int>(c)]; }
    bool enabled[4] = {true, true, true, true};
    bool visible[4] = {true, true, true, true};
    bool closed = false;
};

class ConnectionTest : public ::testing::Test {
  protected:
    // Ports that exist: `silent` ones open but nothing answers; the saw answers
    // on `sawPort`.
    void setUpPorts(std::initializer_list<int> silent, int sawPort) {
        // A null model makes a port that opens but never answers, while ports not attached do not
        // exist at all.
        for (int p : silent) port.attach(p, nullptr);
        if (sawPort > 0) port.attach(sawPort, &saw);
    }
    // The ASSERT returns only from this helper, so a test goes on to its own checks even after the
    // ten virtual minutes run out.
    void runDialog(const char16_t* stored) {
        state.portText = stored;
        procedure.onLoad();
        // The operator answers a prompt after a while, if a test has said how.
        ASSERT_TRUE(loop.runUntil([this] { return dialog.closed; }, 10min));
    }
    // A greeting is recognised as any write of exactly four bytes, the length of the handshake
    // frame.
    std::vector<int> greetedPorts() const {
        std::vector<int> out;
        for (const auto& w : port.writes) {
            if (w.bytes.size() == 4) out.push_back(w.port);
        }
        return out;
    }
    // A finished connection leaves the port closed, set to 9600,N,8,1 with input length 1 and
    // input mode 1, and records the expected count "3".
    void expectConnectedAndSettled() {
        EXPECT_TRUE(state.connected);
        EXPECT_EQ(utf8(state.expectedCount), "3");
        EXPECT_EQ(port.inputLen(), 1);
        EXPECT_FALSE(port.portOpen());
        EXPECT_EQ(port.settings(), "9600,N,8,1");
        EXPECT_EQ(port.inputMode(), 1);
    }

    // The members are built in this order and each one takes references to those above it, so
    // reordering them hands out references to objects not yet built.
    testing::VirtualLoop loop;
    sim::SawModel saw;
    sim::SimPort port{loop};
    LinkState state;
    DeviceLink link{state, port};
    FakeDialog dialog;
    ConnectionProcedure procedure{link, loop, dialog};
};

TEST_F(ConnectionTest, StoredPortAnswersAtOnce) {
    setUpPorts({1, 2, 4}, 3);
    runDialog(u"3");
    EXPECT_EQ(greetedPorts(), std::vector<int>{3});
    EXPECT_EQ(port.opens, std::vector<int>{3}) << "no scan";
    EXPECT_EQ(utf8(state.portText), "3");
    expectConnectedAndSettled();
    EXPECT_LT(loop.now(), 100ms);
    EXPECT_EQ(port.commPort(), 3);
}

// Port 3 waits its whole second before the scan moves on. The scan skips the absent port 4 and
// finds the saw on 5 within a further 100 ms.
TEST_F(ConnectionTest, SilentStoredPortTimesOutAndTheScanFindsTheSaw) {
    setUpPorts({3}, 5);  // no port 4
    runDialog(u"3");
    EXPECT_EQ(greetedPorts(), (std::vector<int>{3, 5}));
    EXPECT_EQ(utf8(state.portText), "5");
    EXPECT_GE(loop.now(), 1000ms) << "port 3 had its full second";
    EXPECT_LT(loop.now(), 1100ms);
    expectConnectedAndSettled();
}

// Ended by the system before the first greeting (a signal in the dialog's
// first moments): no port is greeted and the prompt never waits for anybody.
TEST_F(ConnectionTest, AbandonedBeforeTheGreetingGreetsNothing) {
    setUpPorts({1, 2, 3}, 0);
    state.portText = u"2";
    procedure.onLoad();
    // Called straight after onLoad, before the loop runs at all, so the first greeting is never
    // sent.
    procedure.abandon();
    ASSERT_TRUE(loop.runUntil([this] { return dialog.closed; }, 1s));
    EXPECT_TRUE(port.opens.empty());
    EXPECT_TRUE(greetedPorts().empty());
    EXPECT_FALSE(state.connected);
    EXPECT_FALSE(dialog.isEnabled(DialogControl::Cd1)) << "no prompt";
}

TEST_F(ConnectionTest, NoSawAnywherePromptsAndCancelGivesUp) {
    setUpPorts({3, 7, 9}, 0);
    loop.callAfter(30s, [this] {
        EXPECT_TRUE(dialog.isVisible(DialogControl::Ll1));
        EXPECT_FALSE(dialog.isVisible(DialogControl::Ll2));
        EXPECT_TRUE(dialog.isEnabled(DialogControl::Cd1));
        EXPECT_TRUE(dialog.isEnabled(DialogControl::Cd2));
        procedure.onCancelClick();
    });
    runDialog(u"3");
    EXPECT_EQ(greetedPorts(), (std::vector<int>{3, 7, 9}));
    EXPECT_FALSE(state.connected);
    // Cancel gives up and also resets the stored port text to "1".
    EXPECT_EQ(utf8(state.portText), "1");
    EXPECT_FALSE(port.portOpen());
}

TEST_F(ConnectionTest, ConnectAtThePromptScansFromPortOneAgain) {
    setUpPorts({2, 3, 12}, 0);
    int prompts = 0;
    // First prompt: Connect; the prompt comes again after ports 1..14; then Cancel.
    std::function<void()> answer = [&] {
        // Checks every virtual second until the failure label shows, which means a prompt is up.
        if (!dialog.isVisible(DialogControl::Ll1)) return loop.callAfter(1s, answer);
        ++prompts;
        if (prompts == 1) {
            procedure.onConnectClick();
            EXPECT_FALSE(dialog.isEnabled(DialogControl::Cd1));
            EXPECT_TRUE(dialog.isVisible(DialogControl::Ll2));
            EXPECT_FALSE(dialog.isVisible(DialogControl::Ll1));
            loop.callAfter(1s, answer);
        } else {
            procedure.onCancelClick();
        }
    };
    loop.callAfter(1s, answer);
    runDialog(u"3");
    EXPECT_EQ(prompts, 2);
    // The first scan goes upward from the stored port 3 and finds only 12, but Connect starts
    // again from port one: 2, 3 and 12.
    EXPECT_EQ(greetedPorts(), (std::vector<int>{3, 12, 2, 3, 12}));
}

TEST_F(ConnectionTest, ConnectAtThePromptFindsASawPluggedInMeanwhile) {
    setUpPorts({}, 0);
    loop.callAfter(5s, [this] {
        port.attach(6, &saw);
        procedure.onConnectClick();
    });
    runDialog(u"2");
    EXPECT_TRUE(state.connected);
    EXPECT_EQ(utf8(state.portText), "6");
}

// Port 14 is the last, so a silent stored 14 leaves nothing above it to scan and the prompt
// follows at once.
TEST_F(ConnectionTest, StoredFourteenWithoutAnswerPromptsAtOnce) {
    setUpPorts({14}, 0);
    loop.callAfter(2s, [this] {
        EXPECT_TRUE(dialog.isVisible(DialogControl::Ll1));
        procedure.onCancelClick();
    });
    runDialog(u"14");
    EXPECT_EQ(greetedPorts(), std::vector<int>{14});
    EXPECT_EQ(port.opens, std::vector<int>{14});
}

TEST_F(ConnectionTest, RepliesThatAreNotTheEchoTimeOut) {
    saw.faults.wrongHandshake = true;
    setUpPorts({}, 3);
    loop.callAfter(5s, [this] { procedure.onCancelClick(); });
    runDialog(u"3");
    EXPECT_FALSE(state.connected);
}

TEST_F(ConnectionTest, StrayLeadByteSpoilsTheReplyButSplitRepliesAreRecognised) {
    // A stand-in controller on port 3 answering as each case says.
    struct Case {
        std::vector<Bytes> bursts;
        bool recognised;
    };
    const Bytes echo = handshakeFrame();
    // A stray 0 ahead of the echo spoils the reply. The echo split into two bursts 5 ms apart is
    // still recognised, and so is the echo followed by an extra byte.
    const Case cases[] = {
        {{Bytes{0, echo[0], echo[1], echo[2], echo[3]}}, false},
        {{Bytes{echo[0], echo[1]}, Bytes{echo[2], echo[3]}}, true},
        {{Bytes{echo[0], echo[1], echo[2], echo[3], 99}}, true},
    };
    for (const auto& c : cases) {
        testing::VirtualLoop loop;
        sim::SimPort port{loop};
        port.attach(3, nullptr);
        LinkState state;
        DeviceLink link{state, port};
        FakeDialog dialog;
        ConnectionProcedure procedure{link, loop, dialog};
        state.portText = u"14";  // stored 14: no scan, prompt right after
        port.attach(14, nullptr);
        bool answered = false;
        // Waits, checking every millisecond, until a port is open, then sends the case's bursts
        // once, 5 ms apart.
        std::function<void()> reply = [&] {
            if (!port.portOpen() || answered) return loop.callAfter(1ms, reply);
            answered = true;
            std::chrono::milliseconds at{0};
            for (const auto& burst : c.bursts)
                loop.callAfter(at += 5ms, [&port, burst] { port.inject(burst); });
        };
        loop.callAfter(1ms, reply);
        // Ends the prompt that follows a reply that was not recognised.
        loop.callAfter(5s, [&] { procedure.onCancelClick(); });
        procedure.onLoad();
        ASSERT_TRUE(loop.runUntil([&] { return dialog.closed; }, 1min));
        EXPECT_EQ(state.connected, c.recognised) << c.bursts.size();
    }
}

TEST_F(ConnectionTest, InvalidStoredPortsScanFromPortOne) {
    // An empty, non-numeric, zero, out-of-range, negative or fractional stored port is not tried.
    // The scan starts at port 1, and since every write counts here, the only ones are to ports 1
    // and 4.
    for (const char16_t* stored : {u"", u"abc", u"0", u"15", u"99", u"-3", u"2.5"}) {
        testing::VirtualLoop loop;
        sim::SimPort port{loop};
        sim::SawModel saw;
        port.attach(1, nullptr);
        port.attach(4, &saw);
        LinkState state;
        DeviceLink link{state, port};
        FakeDialog dialog;
        ConnectionProcedure procedure{link, loop, dialog};
        state.portText = stored;
        procedure.onLoad();
        ASSERT_TRUE(loop.runUntil([&] { return dialog.closed; }, 1min)) << utf8(stored);
        EXPECT_TRUE(state.connected) << utf8(stored);
        EXPECT_EQ(utf8(state.portText), "4");
        std::vector<int> greeted;
        for (const auto& w : port.writes) greeted.push_back(w.port);
        EXPECT_EQ(greeted, (std::vector<int>{1, 4})) << utf8(stored);
    }
}

TEST_F(ConnectionTest, DialogOpensWithButtonsOffAndTheFailureLabelHidden) {
    setUpPorts({}, 3);
    state.portText = u"3";
    procedure.onLoad();
    EXPECT_FALSE(dialog.isEnabled(DialogControl::Cd1));
    EXPECT_FALSE(dialog.isEnabled(DialogControl::Cd2));
    EXPECT_FALSE(dialog.isVisible(DialogControl::Ll1));
    // The discovery timer starts on load and has fired and stopped by 5 ms, and it does not start
    // again.
    EXPECT_TRUE(procedure.t2().isActive());
    loop.advance(5ms);
    EXPECT_FALSE(procedure.t2().isActive()) << "discovery runs once";
}

}  // namespace
}  // namespace korva
