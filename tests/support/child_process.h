#pragma once
// A program started in a process of its own, with its environment, working
// folder and stderr chosen by the test, and its end seen as the system
// reports it (exit status or the signal that killed it).
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace korva::testing {

class ChildProcess {
  public:
    struct Options {
        std::vector<std::string> args;  // args[0] is the program
        std::map<std::string, std::string> setEnv;
        std::vector<std::string> unsetEnv;
        std::filesystem::path workDir;
        std::filesystem::path stderrFile;  // empty: inherited
        bool noCoreDump = true;
    };
    explicit ChildProcess(const Options& options);
    // Kills a process still running and reaps it.
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return pid_; }
    bool started() const { return pid_ > 0; }
    // Waits for the end at most `limit`; the raw wait status, or nullopt.
    std::optional<int> wait(std::chrono::milliseconds limit);

  private:
    pid_t pid_ = -1;
    std::optional<int> status_;
};

}  // namespace korva::testing
