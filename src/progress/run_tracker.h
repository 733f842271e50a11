#pragma once
// Follows the main window's logic from event to event and keeps what the
// operator wants to know away from the saw: what the saw is doing, which slice
// it cuts and how long the run has left (in the window's title), a desktop
// notice when a run ends, and one row per run in the journal runs.csv.
//
// The logic tells it about three things only: every move frame it sends, the
// end of each event it handles (after which the tracker compares what it sees
// with what it saw before), and the exit confirmation. A run is under way
// while the cycle's "Stop" is enabled; it is paused while `running` is false.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "control/controller_state.h"
#include "control/event_loop.h"
#include "control/main_view.h"
#include "link/link_state.h"
#include "progress/journal_row.h"
#include "progress/journal_writer.h"
#include "progress/notifier.h"
#include "progress/run_status.h"
#include "progress/status_line.h"
#include "progress/time_left.h"

namespace korva {

class RunTracker {
  public:
    // Where the event that just ended came from: an arrival can only finish a
    // run in a position report.
    enum class Source { Operator, Report, Other };

    RunTracker(MainView& view, const ControllerState& state, const LinkState& link,
               EventLoop& loop);
    ~RunTracker();
    RunTracker(const RunTracker&) = delete;
    RunTracker& operator=(const RunTracker&) = delete;

    // Rows go to this file from now on, written off the window's thread.
    void attachJournal(std::filesystem::path csvPath);
    JournalWriter* journal() { return journal_.get(); }
    void setNotifier(Notifier* notifier) { notifier_ = notifier; }
    // The clock of the journal's times (the system clock unless replaced).
    void setWallClock(std::function<std::chrono::system_clock::time_point()> clock) {
        wallClock_ = std::move(clock);
    }

    // A move frame goes out.
    void onMoveSent(int distance, int speed);

    // Calls afterEvent when the handler that holds it returns.
    class [[nodiscard]] EventScope {
      public:
        EventScope(RunTracker& tracker, Source source) : tracker_(tracker), source_(source) {}
        ~EventScope() { tracker_.afterEvent(source_); }
        EventScope(const EventScope&) = delete;
        EventScope& operator=(const EventScope&) = delete;

      private:
        RunTracker& tracker_;
        Source source_;
    };
    EventScope observe(Source source) { return EventScope(*this, source); }
    void afterEvent(Source source);

    // The exit question holds the saw; a cancel lets it go on.
    void onExitAsked();
    void onExitCancelled();
    // The program ends: a run under way is journalled and the journal closed,
    // waiting for it at most JournalWriter::kExitLimit. Gives a line for each
    // row that did not reach the file (why, and the row).
    std::vector<std::string> onProgramExit();
    // The serial line is gone: a run under way ends with that outcome.
    void onLineLost();
    // A notice about the line, passed on to the desktop.
    void onLineNotice(std::string_view text);

    const RunStatus& status() const { return status_; }
    // Seconds left of the run under way, unrounded.
    std::optional<double> estimateSeconds() const;
    // What the window's status line shows, with the line's health as the
    // supervisor sees it.
    StatusFacts statusFacts(LineHealth health) const;

    // Called whenever status() changes (at least every second while running).
    std::function<void(const RunStatus&)> onStatusChanged;
    // Called with each row as it goes to the journal.
    std::function<void(const JournalRow&)> onJournalRow;
    // A line for the program's log (each journal row that could not be
    // written); stderr unless replaced.
    std::function<void(const std::string&)> onLog = [](const std::string& line) {
        std::fprintf(stderr, "korva: %s\n", line.c_str());
        std::fflush(stderr);
    };

  private:
    struct Run {
        int slices = 0;
        TimeLeftEstimator estimator;
        JournalRow row;
        std::chrono::nanoseconds startedAt{};
    };
    struct SentMove {
        double at;  // motion seconds
        int distance;
        int speed;
    };

    bool cycleUnderWay() const;
    Activity observedActivity() const;
    void startRun();
    // `quietly`: only the journal hears of it (the window may be gone).
    void endRun(RunOutcome outcome, bool quietly = false);
    void updateClock();
    double motionNow() const;
    void refresh();
    void checkJournal();
    void notify(std::string_view text);

    MainView& view_;
    const ControllerState& state_;
    const LinkState& link_;
    EventLoop& loop_;
    Notifier* notifier_ = nullptr;
    std::function<std::chrono::system_clock::time_point()> wallClock_;
    std::unique_ptr<JournalWriter> journal_;
    bool journalFailureShown_ = false;

    std::optional<Run> run_;
    std::vector<SentMove> pending_;
    bool inRunSeen_ = false;
    // The exit question holds the saw with a Pause: it reads as paused.
    bool exitHeld_ = false;
    bool closed_ = false;

    // Seconds of motion of the run: the clock stands while it is paused.
    double motionBefore_ = 0;
    bool clockRunning_ = false;
    std::chrono::nanoseconds clockSince_{};

    RunStatus status_;
    std::optional<RunResult> lastRun_;  // until the saw moves again
    Text title_ = u"Korva";
    std::unique_ptr<Timer> refreshTimer_;
    std::unique_ptr<Timer> journalTimer_;
};

}  // namespace korva
