/*
 * Runs the logic's repeating timers, waits and delayed tasks on Qt's application event loop. Each
 * repeating timer wraps a QTimer owned by the returned object, so destroying that object stops its
 * ticks; one-shot tasks are parented to the application instance instead and fire while it lives.
 */
#include "ui/qt_event_loop.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

namespace korva::ui {

namespace {
class QtTimer : public Timer {
  public:
    QtTimer(std::chrono::milliseconds interval, std::function<void()> onTick) {
        // A precise timer keeps the 30 ms poll at 30 ms, not at a coarse slot.
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(interval);
        QObject::connect(&timer_, &QTimer::timeout, [tick = std::move(onTick)] { tick(); });
    }
    void start() override { timer_.start(); }
    void stop() override { timer_.stop(); }
    bool isActive() const override { return timer_.isActive(); }

  private:
    QTimer timer_;
};
}  // namespace

std::unique_ptr<Timer> QtEventLoop::createTimer(std::chrono::milliseconds interval,
                                                std::function<void()> onTick) {
    return std::make_unique<QtTimer>(interval, std::move(onTick));
}

void QtEventLoop::processPendingEvents() {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void QtEventLoop::waitForEvents() {
    // Blocks until at least one event arrives, then handles whatever is pending before returning.
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

void QtEventLoop::callAfter(std::chrono::nanoseconds delay, std::function<void()> task) {
    // Rounds up, so a task never runs before its delay: 1 ns waits 1 ms and 2.5 ms waits 3 ms.
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(delay);
    QTimer::singleShot(ms, Qt::PreciseTimer, QCoreApplication::instance(), std::move(task));
}

std::chrono::nanoseconds QtEventLoop::now() const {
    // A steady clock never goes back when the system time is set, so the difference of two now()
    // values measures elapsed time.
    return std::chrono::steady_clock::now().time_since_epoch();
}

}  // namespace korva::ui
