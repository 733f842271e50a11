/*
 * Translates the main window logic's state into fleet messages. fleetStatusOf combines the run
 * tracker's status, the line health and the three travel display texts; fleetRunOf turns a journal
 * row's typed entries into numbers. LabFeed sets hooks on Form1Logic so each status change,
 * line-health change and handled report rebuilds and sends the whole status through status_, while
 * each journal row goes straight to run_. The destructor clears those hooks again, because every
 * lambda captures this.
 */
#include "fleet/lab_feed.h"

#include "control/convert.h"

namespace korva::fleet {

namespace {

// Idle and any value not listed map to Idle; this mapping never yields Offline.
MachineState machineState(Activity activity) {
    switch (activity) {
        case Activity::Jogging:
            return MachineState::Jogging;
        case Activity::Running:
            return MachineState::Running;
        case Activity::Paused:
            return MachineState::Paused;
        case Activity::Idle:
            break;
    }
    return MachineState::Idle;
}

// A journal entry as the operator typed it; empty or unreadable is no number.
std::optional<double> entry(const std::string& text) {
    // The empty check returns no number without attempting a conversion; text that fails to
    // convert is caught as ConversionError and also becomes no number.
    if (text.empty()) return std::nullopt;
    try {
        return toNumber(fromUtf8(text));
    } catch (const ConversionError&) {
        return std::nullopt;
    }
}

}  // namespace

FleetStatus fleetStatusOf(const RunStatus& run, LineHealth line, const MainView& view) {
    FleetStatus status;
    status.state = machineState(run.activity);
    status.controller = controllerHealth(line);
    // A run, going or paused (a jog held by the exit question has no slices).
    if ((run.activity == Activity::Running || run.activity == Activity::Paused) && run.slices > 0) {
        status.slice = run.slice;
        status.slices = run.slices;
        status.secondsLeft = run.secondsLeft;
    }
    // The displays show format00 texts; valOf reads a blank one as 0.
    status.x = valOf(view.text(Control::xxian));
    status.y = valOf(view.text(Control::yxian));
    status.z = valOf(view.text(Control::zxian));
    return status;
}

FleetRun fleetRunOf(const JournalRow& row) {
    FleetRun run;
    run.started = row.start;
    run.ended = row.end;
    run.outcome = std::string(outcomeText(row.outcome));
    run.shape = row.shape;
    run.length = entry(row.length);
    run.width = entry(row.width);
    run.cutWidth = entry(row.cutWidth);
    run.kerf = entry(row.kerf);
    run.liftHeight = entry(row.liftHeight);
    run.cutDepth = entry(row.cutDepth);
    // Interleaves the two per-axis lists: axis 0 fills speeds[0] and [1], axis 2 fills [4] and
    // [5], in the order runJson's keys expect.
    for (std::size_t axis = 0; axis < 3; ++axis) {
        run.speeds[2 * axis] = entry(row.movingSpeeds[axis]);
        run.speeds[2 * axis + 1] = entry(row.cuttingSpeeds[axis]);
    }
    run.slicesPlanned = row.slicesPlanned;
    run.slicesDone = row.slicesDone;
    run.port = row.port;
    return run;
}

LabFeed::LabFeed(Form1Logic& logic, const MainView& view, StatusOut status, RunOut run)
    : logic_(logic), view_(view), status_(std::move(status)), run_(std::move(run)) {
    // Assigning replaces whatever hook the logic held before.
    logic_.progress().onStatusChanged = [this](const RunStatus&) { refresh(); };
    logic_.onLineHealthChanged = [this](LineHealth) { refresh(); };
    logic_.onReportHandled = [this] { refresh(); };
    logic_.progress().onJournalRow = [this](const JournalRow& row) { run_(fleetRunOf(row)); };
}

// Without this, the logic could later call a lambda holding a dangling this.
LabFeed::~LabFeed() {
    logic_.progress().onStatusChanged = nullptr;
    logic_.onLineHealthChanged = nullptr;
    logic_.onReportHandled = nullptr;
    logic_.progress().onJournalRow = nullptr;
}

// The status is rebuilt from scratch each time, so the hook's argument is not needed.
void LabFeed::refresh() {
    status_(fleetStatusOf(logic_.progress().status(), logic_.lineHealth(), view_));
}

}  // namespace korva::fleet
