#pragma once
// The time a run has left, from the moves still to come and the rest of the
// current one. The saw's real moves take longer than their nominal d * p / 500
// seconds (it accelerates and brakes, and the poll notices an arrival up to one
// period late), so the nominal times are scaled by what the finished moves of
// this run actually took. Times are seconds of motion: the caller's clock
// leaves out the pauses.
#include <cstddef>
#include <vector>

#include "progress/run_plan.h"

namespace korva {

class TimeLeftEstimator {
  public:
    explicit TimeLeftEstimator(std::vector<PlannedMove> plan = {});

    // A move frame went out at motion time `at`; the move before it has
    // arrived.
    void moveSent(double at, int distance, int speed);
    // Seconds left at motion time `now`.
    double secondsLeft(double now) const;

    std::size_t movesSent() const { return sent_; }
    std::size_t movesPlanned() const { return plan_.size(); }
    // Measured over nominal time of the finished moves; 1 before any finished.
    double ratio() const;

  private:
    std::vector<PlannedMove> plan_;
    std::vector<double> nominalFrom_;  // nominal seconds of plan moves i.. end
    std::size_t sent_ = 0;
    double firstStart_ = 0;
    double currentStart_ = 0;
    double currentNominal_ = 0;
    double finishedNominal_ = 0;
};

}  // namespace korva
