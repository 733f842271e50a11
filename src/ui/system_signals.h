#pragma once
// The system's requests to end the program (SIGTERM at shutdown or from a
// service manager, SIGINT from Ctrl+C, SIGHUP when the terminal goes away),
// turned into an ordinary event of the Qt loop. The signal handler only
// writes the signal's number into a socket pair; the work runs later, from
// the loop, like any other event.
#include <QObject>
#include <QSocketNotifier>
#include <functional>
#include <initializer_list>
#include <memory>
#include <vector>

namespace korva::ui {

class SystemSignals : public QObject {
  public:
    // Catches the signals `numbers` until destroyed, and ignores them from
    // then on (the program is ending); only one instance at a time.
    explicit SystemSignals(std::initializer_list<int> numbers, QObject* parent = nullptr);
    ~SystemSignals() override;
    SystemSignals(const SystemSignals&) = delete;
    SystemSignals& operator=(const SystemSignals&) = delete;

    // Runs from the event loop with the signal's number.
    std::function<void(int)> onSignal;

  private:
    void readPending();

    int fds_[2] = {-1, -1};
    std::unique_ptr<QSocketNotifier> notifier_;
    std::vector<int> signals_;
};

}  // namespace korva::ui
