/*
 * Follows automatic runs and jogs from the view and controller state after each event, and
 * publishes the result as the window title, status callbacks, desktop notices and journal rows.
 * onMoveSent stamps each sent move with the motion clock and holds it until afterEvent. afterEvent
 * starts a run on the cycle's rising edge, feeds the held moves to the run's TimeLeftEstimator,
 * and ends the run once the cycle is no longer under way. The motion clock counts only time spent
 * Running, so pauses and the exit question add nothing to the time estimates.
 */
#include "progress/run_tracker.h"

#include <cmath>

#include "control/convert.h"
#include "progress/progress_text.h"
#include "progress/run_plan.h"

namespace korva {

using namespace std::chrono_literals;

namespace {
// Cycle moves and any other non-jog kind give no axis.
std::optional<Axis> jogAxisOf(MotionKind kind) {
    switch (kind) {
        case MotionKind::JogXLeft:
        case MotionKind::JogXRight:
            return Axis::X;
        case MotionKind::JogYUp:
        case MotionKind::JogYDown:
            return Axis::Y;
        case MotionKind::JogZLower:
        case MotionKind::JogZUpper:
            return Axis::Z;
        default:
            return std::nullopt;
    }
}

std::string utf8Of(const MainView& view, Control field) {
    return toUtf8(view.text(field));
}

// Relies on every cycle move lying between CycleZ and CycleYReturn in the enum's order.
bool isCycleMove(MotionKind kind) {
    return kind >= MotionKind::CycleZ && kind <= MotionKind::CycleYReturn;
}
}  // namespace

// Lines come from the wall clock and run length from the loop's clock. The refresh timer updates
// the countdown each second, and the journal timer polls the writer every 200 ms.
RunTracker::RunTracker(MainView& view, const ControllerState& state, const LinkState& link,
                       EventLoop& loop)
    : view_(view),
      state_(state),
      link_(link),
      loop_(loop),
      wallClock_([] { return std::chrono::system_clock::now(); }),

      refreshTimer_(loop.createTimer(1000ms, [this] { refresh(); })),
      journalTimer_(loop.createTimer(200ms, [this] { checkJournal(); })) {}

// Quietly means the row is queued but no timer, callback or notice follows.
RunTracker::~RunTracker() {
    // The program ends without the exit question (the system ended it): the
    // run still gets its row, written before the writer's thread is joined.
    if (run_) endRun(RunOutcome::ProgramExit, true);
}

void RunTracker::attachJournal(std::filesystem::path csvPath) {
    journal_ = std::make_unique<JournalWriter>(std::move(csvPath), csvHeader());
}

// Moves sent while no run exists are dropped in afterEvent.
void RunTracker::onMoveSent(int distance, int speed) {
    pending_.push_back({motionNow(), distance, speed});
}

bool RunTracker::cycleUnderWay() const {
    // The cycle's "Stop" is enabled from "Run" to the end of the run, paused
    // or not, and at no other time.
    return view_.isEnabled(Control::Command5) && isCycleMove(state_.motionKind);
}

// The exit question turns a running cycle or jog into Paused.
Activity RunTracker::observedActivity() const {
    if (cycleUnderWay()) {
        return state_.running && !exitHeld_ ? Activity::Running : Activity::Paused;
    }
    if (state_.running && jogAxisOf(state_.motionKind))
        return exitHeld_ ? Activity::Paused : Activity::Jogging;
    return Activity::Idle;
}

// Ignored once the program's exit has closed the tracker.
void RunTracker::afterEvent(Source source) {
    if (closed_) return;
    const bool inRun = cycleUnderWay();
    // A run starts with "Run", which sets the saw going.
    if (inRun && !inRunSeen_ && state_.running) startRun();
    // Stays true while the cycle lasts and a run was seen or exists. If the cycle is enabled but
    // the saw is not yet running, it stays false, so the run starts once running is seen.
    inRunSeen_ = inRun && (inRunSeen_ || run_);
    if (run_) {
        // Runs after startRun, so the moves sent with "Run" reach the new estimator.
        for (const auto& move : pending_)
            run_->estimator.moveSent(move.at, move.distance, move.speed);
    }
    pending_.clear();
    if (run_ && !inRun) {
        // Only the arrival of the Y return, seen in a report, finishes a run.
        const bool allSent = run_->estimator.movesSent() >= run_->estimator.movesPlanned();
        endRun(source == Source::Report && allSent ? RunOutcome::Finished : RunOutcome::Stopped);
    }
    updateClock();
    refresh();
}

// The slice count comes from the ps field, and state_.sliceTotal is used when that text does not
// convert.
void RunTracker::startRun() {
    Run run;
    try {
        run.slices = roundToInt16(valOf(view_.text(Control::ps)));
    } catch (const ConversionError&) {
        run.slices = state_.sliceTotal;
    }
    run.estimator = TimeLeftEstimator(planRunMoves(state_, run.slices));
    run.startedAt = loop_.now();

    JournalRow& row = run.row;
    row.start = isoLocalTime(wallClock_());
    const bool round = view_.isSelected(Control::Option1);
    row.shape = round ? "round" : "block";
    // A round sample leaves length empty.
    if (!round) row.length = utf8Of(view_, Control::chang);
    row.width = utf8Of(view_, Control::zhi);
    row.cutWidth = utf8Of(view_, Control::pk);
    row.kerf = utf8Of(view_, Control::hd);
    row.liftHeight = utf8Of(view_, Control::daog);
    row.cutDepth = utf8Of(view_, Control::daos);
    row.movingSpeeds = {utf8Of(view_, Control::Xsedu), utf8Of(view_, Control::Yqsudu),
                        utf8Of(view_, Control::Zsudu)};
    row.cuttingSpeeds = {utf8Of(view_, Control::Xqsedu), utf8Of(view_, Control::Ysudu),
                         utf8Of(view_, Control::Zqsudu)};
    row.slicesPlanned = run.slices;
    row.port = toUtf8(link_.portText);

    // Resets the motion clock. updateClock, called next in afterEvent, starts it again if the saw
    // is running.
    motionBefore_ = 0;
    clockRunning_ = false;
    run_ = std::move(run);
}

// For example, 12 moves sent gives slicesCutBefore(11) = 2 slices done. A finished run counts
// every slice.
void RunTracker::endRun(RunOutcome outcome, bool quietly) {
    Run run = std::move(*run_);
    run_.reset();
    const std::size_t sent = run.estimator.movesSent();
    JournalRow& row = run.row;
    row.end = isoLocalTime(wallClock_());
    row.outcome = outcome;
    row.slicesDone = outcome == RunOutcome::Finished ? run.slices
                     : sent == 0                     ? 0
                                                     : slicesCutBefore(sent - 1, run.slices);
    if (journal_) {
        journal_->append(csvLine(row));
        if (!quietly) journalTimer_->start();
    }
    motionBefore_ = 0;
    clockRunning_ = false;
    // A quiet end stops here: no row callback, no last-run summary and no notice.
    if (quietly) return;
    if (onJournalRow) onJournalRow(row);
    const auto took = std::chrono::duration_cast<std::chrono::seconds>(loop_.now() - run.startedAt);
    // A program exit leaves the previous last-run summary in place. A lost line records a result
    // but sends no notice.
    if (outcome != RunOutcome::ProgramExit) {
        lastRun_ = RunResult{
            outcome,
            outcome == RunOutcome::Finished ? run.slices
                                            : sliceOfMove(sent == 0 ? 0 : sent - 1, run.slices),
            run.slices, static_cast<int>(took.count()), localClockTime(wallClock_())};
    }
    if (outcome == RunOutcome::Finished) {
        notify(toUtf8(finishedNotice(run.slices, static_cast<int>(took.count()))));
    } else if (outcome == RunOutcome::Stopped) {
        notify(toUtf8(stoppedNotice(row.slicesDone, run.slices)));
    }
}

// Acts only on a change. When stopping, motionNow is read before clockRunning_ is cleared, so the
// elapsed stretch is banked into motionBefore_.
void RunTracker::updateClock() {
    const bool runs = run_ && observedActivity() == Activity::Running && !exitHeld_;
    if (runs == clockRunning_) return;
    if (runs) {
        clockSince_ = loop_.now();
    } else {
        motionBefore_ = motionNow();
    }
    clockRunning_ = runs;
}

double RunTracker::motionNow() const {
    if (!clockRunning_) return motionBefore_;
    return motionBefore_ + std::chrono::duration<double>(loop_.now() - clockSince_).count();
}

std::optional<double> RunTracker::estimateSeconds() const {
    if (!run_) return std::nullopt;
    return run_->estimator.secondsLeft(motionNow());
}

// A closed tracker always reports Idle.
void RunTracker::refresh() {
    RunStatus status;
    status.activity = closed_ ? Activity::Idle : observedActivity();
    // A jog, going or held by the exit question.
    if (status.activity != Activity::Idle && !cycleUnderWay())
        status.jogAxis = jogAxisOf(state_.motionKind);
    const bool inRun = status.activity == Activity::Running || status.activity == Activity::Paused;
    if (inRun && run_) {
        const std::size_t sent = run_->estimator.movesSent();
        status.slice = sliceOfMove(sent == 0 ? 0 : sent - 1, run_->slices);
        status.slices = run_->slices;
        // Safe to dereference, since run_ exists here.
        status.secondsLeft = static_cast<int>(std::lround(*estimateSeconds()));
    }
    // Any activity clears the last run's summary.
    if (status.activity != Activity::Idle) lastRun_.reset();
    if (status.activity == Activity::Running) {
        // Only a running cycle or jog ticks each second, so a paused countdown stays frozen.
        if (!refreshTimer_->isActive()) refreshTimer_->start();
    } else {
        refreshTimer_->stop();
    }
    if (!closed_) {
        Text title = titleText(status);
        if (title != title_) {
            title_ = std::move(title);
            view_.setTitle(title_);
        }
    }
    if (status != status_) {
        status_ = status;
        // Listeners hear only real changes.
        if (onStatusChanged) onStatusChanged(status_);
    }
}

StatusFacts RunTracker::statusFacts(LineHealth health) const {
    StatusFacts facts;
    facts.status = status_;
    facts.motion = state_.motionKind;
    facts.health = health;
    facts.lastRun = lastRun_;
    const bool inRun =
        status_.activity == Activity::Running || status_.activity == Activity::Paused;
    // For example, 300 s of motion done and 900 s left give 25 percent. The end time is given only
    // while running.
    if (inRun && status_.secondsLeft) {
        const double done = motionNow();
        const double left = *status_.secondsLeft;
        facts.percent = done + left > 0 ? static_cast<int>(100 * done / (done + left)) : 0;
        if (status_.activity == Activity::Running)
            facts.endsAt =
                localClockTime(wallClock_() + std::chrono::seconds(*status_.secondsLeft));
    }
    return facts;
}

void RunTracker::checkJournal() {
    // With no journal, the timer stops and nothing is polled.
    if (!journal_) return journalTimer_->stop();
    const JournalWriter::Progress progress = journal_->poll();
    // Each lost row goes to the log; the operator hears of it once.
    for (const std::string& lost : progress.lostRows) {
        if (onLog) onLog("run journal: " + lost);
    }
    // The notice appears at most once per tracker, whatever later failures follow.
    if (progress.failure && !journalFailureShown_) {
        journalFailureShown_ = true;
        view_.showNotice(u"The run journal cannot be written: " + fromUtf8(*progress.failure) +
                         u". The saw works as before; runs are not recorded.");
    }
    // Polling stops once nothing is queued or being written.
    if (progress.idle) journalTimer_->stop();
}

// Pauses the motion clock without ending the run.
void RunTracker::onExitAsked() {
    exitHeld_ = true;
    updateClock();
    refresh();
}

// Goes through afterEvent with Source::Other, so a cycle that ended during the question is
// recorded as stopped.
void RunTracker::onExitCancelled() {
    exitHeld_ = false;
    afterEvent(Source::Other);
}

// A second call returns nothing. The run's row is queued before finish, so it is among the rows
// that finish waits for.
std::vector<std::string> RunTracker::onProgramExit() {
    if (closed_) return {};
    if (run_) endRun(RunOutcome::ProgramExit);
    closed_ = true;
    refreshTimer_->stop();
    journalTimer_->stop();
    // The row goes to the disk before the program goes on to end, unless the
    // disk does not answer in time: the end is not held for a journal.
    if (!journal_) return {};
    return journal_->finish(JournalWriter::kExitLimit);
}

// A line lost after the tracker has closed changes nothing.
void RunTracker::onLineLost() {
    if (run_ && !closed_) endRun(RunOutcome::LineLost);
}

void RunTracker::onLineNotice(std::string_view text) {
    notify(text);
}

// Without a notifier, nothing is shown.
void RunTracker::notify(std::string_view text) {
    if (notifier_) notifier_->notify(text);
}

}  // namespace korva
