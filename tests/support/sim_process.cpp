/*
 * Runs korva-sim as a child process with tracing on and its stdout and stderr merged into one
 * channel. All of its output is collected in output_, which start(), stop() and traceLines() each
 * extend, so nothing read is ever lost.
 */
#include "support/sim_process.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <sstream>

namespace korva::testing {

bool SimProcess::start(const QString& link, const QStringList& extra) {
    QStringList args{"--link", link, "--trace"};
    args += extra;
    process_.setProcessChannelMode(QProcess::MergedChannels);
    process_.start(KORVA_SIM_PATH, args);
    if (!process_.waitForStarted(5000)) return false;
    QDeadlineTimer deadline(5000);
    // Polls every 100 ms for up to 5 s. The "listening" line and the existing link are both
    // required before the pseudo-terminal counts as ready.
    while (!deadline.hasExpired()) {
        process_.waitForReadyRead(100);
        output_ += process_.readAll().toStdString();
        if (output_.find("listening") != std::string::npos && QFileInfo::exists(link)) return true;
    }
    return false;
}

void SimProcess::stop() {
    if (process_.state() == QProcess::NotRunning) return;
    process_.terminate();
    if (!process_.waitForFinished(3000)) process_.kill();
    // Picks up whatever the process wrote before it ended.
    output_ += process_.readAll().toStdString();
}

std::vector<std::string> SimProcess::traceLines() {
    output_ += process_.readAll().toStdString();
    std::vector<std::string> lines;
    // Splits the whole output each time, so lines returned by earlier calls appear again.
    std::istringstream in(output_);
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

}  // namespace korva::testing
