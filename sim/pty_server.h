#pragma once
// Serves a SawModel on a pseudo-terminal in real time, so the operator
// program can open it like any serial port.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "saw_model.h"

namespace korva::sim {

struct PtyOptions {
    std::filesystem::path link;      // symlink to the terminal; empty: none
    bool lineTiming = false;         // 10 bit times at 9600 baud per byte
    bool trace = false;              // one line per frame on stdout
    double hangUpAfterSeconds = -1;  // the line goes away after this long
    double greetingDelayMs = 0;      // the controller takes this long to echo a greeting
    // From muteFromSeconds on, for muteForSeconds, no answer reaches the line
    // (a broken wire towards the PC); the saw still obeys every frame.
    double muteFromSeconds = -1;
    double muteForSeconds = 0;
};

class PtyServer {
  public:
    PtyServer(SawModel& model, PtyOptions options);
    ~PtyServer();
    PtyServer(const PtyServer&) = delete;
    PtyServer& operator=(const PtyServer&) = delete;

    // Opens the terminal and the symlink; false with `error` set on failure.
    bool open(std::string& error);
    const std::string& devicePath() const { return device_; }
    // Serves until `stop` becomes true (checked at least every 100 ms).
    void serve(const volatile bool& stop);

  private:
    Nanos now() const;
    void writeOut(const Bytes& bytes);

    SawModel& model_;
    PtyOptions options_;
    int master_ = -1;
    int slaveKeepAlive_ = -1;
    std::string device_;
    std::chrono::steady_clock::time_point start_;
    std::vector<std::pair<Nanos, Bytes>> outgoing_;  // replies waiting for the line
    Nanos lineFreeAt_{0};
};

}  // namespace korva::sim
