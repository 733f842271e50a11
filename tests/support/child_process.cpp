/*
 * Starts a test program in a forked child and tracks its end. The constructor builds argv and the
 * environment in the parent, then forks; the child changes folder, redirects stderr, drops core
 * dumps and execs, exiting with 126 if chdir fails and 127 if exec fails. `wait` polls the child
 * and caches the raw status, and the destructor kills and reaps any child not yet reaped.
 */
#include "support/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

extern char** environ;
#include <thread>

namespace korva::testing {

ChildProcess::ChildProcess(const Options& options) {
    std::vector<char*> argv;
    // `execve` takes non-const `char*`; the pointers refer into `options.args`, which the child
    // still holds after fork.
    for (const auto& arg : options.args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    // The environment is made here: the child of a process with threads may
    // only do async-signal-safe work until exec.
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        // Names given in `setEnv` are dropped from the inherited entries and appended again below,
        // so each appears once with the new value.
        bool dropped = options.setEnv.contains(name);
        for (const auto& unset : options.unsetEnv) dropped = dropped || unset == name;
        if (!dropped) env.push_back(entry);
    }
    for (const auto& [name, value] : options.setEnv) env.push_back(name + "=" + value);
    std::vector<char*> envp;
    // `envp` points into the strings of `env`, so `env` must stay unchanged and alive until
    // `execve`.
    for (auto& entry : env) envp.push_back(entry.data());
    envp.push_back(nullptr);
    pid_ = ::fork();
    // The parent returns here with the child's pid, or with -1 if fork failed, which `started()`
    // reports as false.
    if (pid_ != 0) return;
    if (!options.workDir.empty() && ::chdir(options.workDir.c_str()) != 0) ::_exit(126);
    if (!options.stderrFile.empty()) {
        const int fd = ::open(options.stderrFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // If the file cannot be opened, the child keeps the inherited stderr.
        if (fd >= 0) {
            ::dup2(fd, 2);
            ::close(fd);
        }
    }
    if (options.noCoreDump) {
        const rlimit none{0, 0};
        ::setrlimit(RLIMIT_CORE, &none);
    }
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
}

ChildProcess::~ChildProcess() {
    // Kills only a started child whose status was never collected, then blocks until it is reaped.
    if (pid_ > 0 && !status_) {
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
}

std::optional<int> ChildProcess::wait(std::chrono::milliseconds limit) {
    // A status already reaped is returned again; a child that never started yields nullopt without
    // waiting.
    if (status_ || pid_ <= 0) return status_;
    const auto until = std::chrono::steady_clock::now() + limit;
    for (;;) {
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            status_ = status;
            return status_;
        }
        // The deadline is checked only after one poll, so a zero limit still reports a child that
        // has already ended.
        if (std::chrono::steady_clock::now() >= until) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

}  // namespace korva::testing
