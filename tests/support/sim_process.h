#pragma once
// korva-sim started as a separate process on a pseudo-terminal, with its
// frame trace collected.
#include <QProcess>
#include <QString>
#include <QStringList>
#include <string>
#include <vector>

namespace korva::testing {

class SimProcess {
  public:
    // Starts korva-sim with a symlink at `link`; false if it did not come up.
    bool start(const QString& link, const QStringList& extra = {});
    void stop();
    ~SimProcess() { stop(); }
    // Trace lines received so far ("... move code 122 distance 100 speed 30").
    std::vector<std::string> traceLines();
    QProcess& process() { return process_; }

  private:
    QProcess process_;
    std::string output_;
};

}  // namespace korva::testing
