#include <gtest/gtest.h>

#include <cmath>

#include "progress/time_left.h"
#include "support/rig.h"

namespace korva {
namespace {

using namespace std::chrono_literals;
using Nanos = std::chrono::nanoseconds;

double seconds(Nanos n) {
    return std::chrono::duration<double>(n).count();
}

// A 10 mm block cut into 5 slices with speeds that make short and long moves:
// X moving 20 mm/min, Y moving 5, Z moving 10, X cutting 2, Y cutting 10,
// Z cutting 5. Nominal: 357 s a slice (cut 300 s, traverse 30 s, the Z moves
// and the Y step 6 to 9 s) and a Y return of 48 s, 1833 s in all.
std::string fiveSlices() {
    return "[mbcz]\nDiameter=10\nDiameter1=50\nWide=0.8\nQuantity=5\nHighly=1\nDeep=0.5\n"
           "Thickness=0.2\nRound=False\nRectangular=True\n[ydtjsu]\nspeed1=20\nspeed2=10\n"
           "speed3=10\nspeed4=2\nspeed5=5\nspeed6=5\nOpposite1=1\nOpposite2=0\nOpposite3=0\n"
           "com=3\n";
}

struct AccuracyCase {
    const char* name;
    double timeScale;  // how much faster than nominal the saw moves
    bool pause;        // a 10-minute pause 100 s into the run
};

void PrintTo(const AccuracyCase& c, std::ostream* out) {
    *out << c.name;
}

class TimeLeftAccuracy : public ::testing::TestWithParam<AccuracyCase> {};

// The estimate at 25 %, 50 % and 75 % of a run against the simulated saw, with
// bytes taking their time on a 9600-baud line, is within 2 % (or 1 s) of the
// time the run then really took.
TEST_P(TimeLeftAccuracy, WithinTwoPercentAtAQuarterHalfAndThreeQuarters) {
    const AccuracyCase& c = GetParam();
    testing::Rig rig(c.timeScale);
    rig.port.setLineTiming(true);
    rig.load(fiveSlices());
    rig.connectLink();
    RunTracker& progress = rig.logic.progress();

    std::optional<Nanos> endedAt;
    progress.onStatusChanged = [&](const RunStatus& s) {
        if (s.activity == Activity::Idle && !endedAt) endedAt = rig.loop.now();
    };
    rig.view.click(Control::yunxing);
    const Nanos startedAt = rig.loop.now();
    ASSERT_EQ(progress.status().activity, Activity::Running);
    EXPECT_NEAR(*progress.estimateSeconds(), 1833.0, 1e-9);

    struct Sample {
        Nanos at;
        double estimate;
        int shown;
    };
    std::vector<Sample> samples;
    Nanos pauseLength{0};
    while (!endedAt && rig.loop.now() - startedAt < 4h) {
        if (c.pause && pauseLength == Nanos{0} && rig.loop.now() - startedAt >= 100s) {
            rig.view.click(Control::Command4);
            const double before = *progress.estimateSeconds();
            rig.loop.advance(10min);
            // The saw stood still: nothing of the run went by.
            EXPECT_NEAR(*progress.estimateSeconds(), before, 1e-9);
            EXPECT_EQ(progress.status().activity, Activity::Paused);
            pauseLength = 10min;
            rig.view.click(Control::Command2);
        }
        rig.loop.advance(100ms);
        if (auto estimate = progress.estimateSeconds()) {
            samples.push_back({rig.loop.now(), *estimate, *progress.status().secondsLeft});
        }
    }
    ASSERT_TRUE(endedAt) << "the run did not end";

    const double motion = seconds(*endedAt - startedAt - pauseLength);
    for (double fraction : {0.25, 0.5, 0.75}) {
        const Nanos checkpoint =
            startedAt + pauseLength +
            std::chrono::duration_cast<Nanos>(std::chrono::duration<double>(fraction * motion));
        const auto nearest =
            std::min_element(samples.begin(), samples.end(), [&](const Sample& a, const Sample& b) {
                return std::abs(seconds(a.at - checkpoint)) < std::abs(seconds(b.at - checkpoint));
            });
        ASSERT_NE(nearest, samples.end());
        const double truth = seconds(*endedAt - nearest->at);
        const double bound = std::max(0.02 * truth, 1.0);
        EXPECT_NEAR(nearest->estimate, truth, bound) << "at " << fraction * 100 << " %";
        // The title shows the estimate to the second.
        EXPECT_NEAR(nearest->shown, truth, bound + 0.5) << "at " << fraction * 100 << " %";
    }
}

INSTANTIATE_TEST_SUITE_P(FiveSlices, TimeLeftAccuracy,
                         ::testing::Values(AccuracyCase{"NominalSaw", 1.0, false},
                                           AccuracyCase{"SlowerThanNominal", 0.8, false},
                                           AccuracyCase{"ThreeTimesFaster", 3.0, false},
                                           AccuracyCase{"PausedTenMinutes", 1.0, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The rest of the current move counts, scaled as the finished moves were.
TEST(TimeLeftEstimator, ScalesTheRestByWhatFinishedMovesTook) {
    // Three moves of 10 s, 20 s and 30 s nominal.
    TimeLeftEstimator estimator({{500, 10}, {1000, 10}, {1500, 10}});
    EXPECT_DOUBLE_EQ(estimator.secondsLeft(0), 60);
    estimator.moveSent(0, 500, 10);
    EXPECT_DOUBLE_EQ(estimator.secondsLeft(4), 56);
    // The first move took 12.5 s: everything takes 1.25 times its nominal.
    estimator.moveSent(12.5, 1000, 10);
    EXPECT_DOUBLE_EQ(estimator.ratio(), 1.25);
    EXPECT_DOUBLE_EQ(estimator.secondsLeft(12.5), 1.25 * 50);
    EXPECT_DOUBLE_EQ(estimator.secondsLeft(22.5), 1.25 * 50 - 10);
    // A move that overruns leaves only the moves to come.
    EXPECT_DOUBLE_EQ(estimator.secondsLeft(100), 1.25 * 30);
}

}  // namespace
}  // namespace korva
