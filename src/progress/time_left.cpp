/*
 * Scales a plan's nominal move times by how long this run's arrived moves really took, which gives
 * the seconds left in motion time.
 */
#include "progress/time_left.h"

#include <algorithm>

namespace korva {

TimeLeftEstimator::TimeLeftEstimator(std::vector<PlannedMove> plan)
    : plan_(std::move(plan)), nominalFrom_(plan_.size() + 1, 0.0) {
    // Summed from the back: moves of 3 s and 2 s give nominalFrom_ {5, 2, 0}.
    for (std::size_t i = plan_.size(); i-- > 0;) {
        nominalFrom_[i] = nominalFrom_[i + 1] + moveSeconds(plan_[i].distance, plan_[i].speed);
    }
}

void TimeLeftEstimator::moveSent(double at, int distance, int speed) {
    if (sent_ == 0) {
        firstStart_ = at;
    } else {
        finishedNominal_ += currentNominal_;
    }
    currentStart_ = at;
    currentNominal_ = moveSeconds(distance, speed);
    ++sent_;
}

double TimeLeftEstimator::ratio() const {
    // Too little nominal time says nothing yet about the saw.
    constexpr double kEnoughNominal = 0.5;
    if (finishedNominal_ < kEnoughNominal) return 1.0;
    // If the first move went out at 0 and the current one at 12, with 10 nominal seconds finished,
    // the ratio is 1.2.
    return (currentStart_ - firstStart_) / finishedNominal_;
}

double TimeLeftEstimator::secondsLeft(double now) const {
    if (sent_ == 0) return nominalFrom_.front();
    const double r = ratio();
    const double current = std::max(0.0, r * currentNominal_ - (now - currentStart_));
    // Moves sent beyond the plan's end leave nothing to come.
    const double toCome = r * nominalFrom_[std::min(sent_, plan_.size())];
    return current + toCome;
}

}  // namespace korva
