// The user-interface thread's cost of the lab status feed while the broker
// cannot be reached: every call is timed, and the longest must stay under
// 1 ms. The network thread meanwhile retries as fast as it is allowed to.
// A call during which the system took the CPU away (an involuntary context
// switch: other programs, other cores' work) measures the machine's load, not
// a wait, and is counted apart; a call that blocked (a voluntary switch, as a
// wait on a lock or a socket would be) is counted as a wait.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

#include "fleet/fleet.h"
#include "support/virtual_loop.h"

namespace korva::fleet {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// A loopback port that is bound, listens with a full backlog and never
// accepts: connection attempts hang until they time out. With `listen`
// false nothing listens and attempts are refused.
class Unreachable {
  public:
    explicit Unreachable(bool listen) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size);
        port_ = ntohs(address.sin_port);
        if (listen) {
            ::listen(fd_, 0);
        } else {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~Unreachable() {
        if (fd_ >= 0) ::close(fd_);
    }
    int port() const { return port_; }

  private:
    int fd_;
    int port_ = 0;
};

void runWhileUnreachable(benchmark::State& state, bool listening) {
    Unreachable broker(listening);
    BrokerSettings settings;
    settings.host = "127.0.0.1";
    settings.port = broker.port();
    settings.machine = "bench";
    settings.firstRetry = 5ms;  // retry as often as possible: the worst case
    settings.lastRetry = 20ms;
    settings.connectTimeout = 100ms;
    testing::VirtualLoop loop;
    auto fleet = std::make_unique<Fleet>(loop, settings);

    FleetStatus status{MachineState::Running, ControllerHealth::Answering, 1, 50, 3000, 0, 0, 0};
    Clock::duration longest{};     // calls that ran undisturbed
    Clock::duration longestAny{};  // every call
    std::int64_t preempted = 0;
    std::int64_t blocked = 0;
    std::int64_t reports = 0;
    const auto switches = [] {
        rusage usage{};
        ::getrusage(RUSAGE_THREAD, &usage);
        return std::pair{usage.ru_nvcsw, usage.ru_nivcsw};
    };
    for (auto _ : state) {
        // One position report of a run, every 30 ms of the saw's time; a new
        // slice every 200 reports and a journal row every 2000.
        ++reports;
        status.x = static_cast<double>(reports % 5000) / 100.0;
        if (reports % 200 == 0) status.slice = static_cast<int>(reports / 200 % 50 + 1);
        if (reports % 33 == 0 && status.secondsLeft) *status.secondsLeft -= 1;
        const auto [voluntaryBefore, involuntaryBefore] = switches();
        const auto start = Clock::now();
        fleet->update(status);
        loop.advance(30ms);  // runs the rate-limited publication when due
        if (reports % 2000 == 0) fleet->publishRun(FleetRun{});
        const auto took = Clock::now() - start;
        const auto [voluntaryAfter, involuntaryAfter] = switches();
        longestAny = std::max(longestAny, took);
        if (voluntaryAfter != voluntaryBefore) ++blocked;
        if (involuntaryAfter != involuntaryBefore) {
            ++preempted;
        } else {
            longest = std::max(longest, took);
        }
    }
    const auto exitStart = Clock::now();
    fleet.reset();  // the normal exit, with no broker to say goodbye to
    const auto exitTook = Clock::now() - exitStart;

    const auto us = [](Clock::duration d) {
        return std::chrono::duration<double, std::micro>(d).count();
    };
    state.counters["longest_call_us"] = us(longest);
    state.counters["longest_incl_preempted_us"] = us(longestAny);
    state.counters["preempted_calls"] = static_cast<double>(preempted);
    state.counters["blocked_calls"] = static_cast<double>(blocked);
    state.counters["exit_us"] = us(exitTook);
    if (longest > 1ms) state.SkipWithError("a call on the user-interface thread took over 1 ms");
    if (exitTook > 1ms) state.SkipWithError("the exit waited on an unreachable broker");
}

void BM_FeedWhileBrokerRefuses(benchmark::State& state) {
    runWhileUnreachable(state, false);
}
void BM_FeedWhileBrokerNeverAnswers(benchmark::State& state) {
    runWhileUnreachable(state, true);
}
BENCHMARK(BM_FeedWhileBrokerRefuses)->Iterations(300000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FeedWhileBrokerNeverAnswers)->Iterations(300000)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace korva::fleet

BENCHMARK_MAIN();
