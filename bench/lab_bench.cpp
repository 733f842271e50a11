// korva-lab under a lab's load: simulated saws publishing their status to a
// real mosquitto, and pages open on the live stream, in two sizes of lab:
//   1000 saws at 1 msg/s, 500 pages: goals p99 < 50 ms, CPU < 25 %, RSS < 100 MB
//   100 saws at 2 msg/s, 50 pages:   goals p99 < 50 ms, CPU < 3 %
// Measured: the time from a publish to its arrival at a page (median, p99,
// worst), korva-lab's CPU (% of one core) and its peak resident memory,
// printed as a table.
//   korva_lab_bench [seconds measured]   (default 20 each, after 3 s of warm-up)
#include <arpa/inet.h>
#include <mosquitto.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/mqtt_broker.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// main overwrites these for each lab before calling measure. The Pages constructor and the publish
// schedule read them.
int kSaws = 100;
int kPerSecond = 2;
int kPages = 50;

// korva-lab's own CPU time (user + system) in seconds, and its memory in kB.
double cpuSeconds(pid_t pid) {
    // Fields are counted after the last ')' so that a command name with spaces or parentheses
    // cannot shift them. The text after ") " starts at field 3. Fields 14 and 15 are utime and
    // stime, in clock ticks, converted here to seconds with _SC_CLK_TCK.
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), {});
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14) utime = std::stoull(field);
        if (i == 15) stime = std::stoull(field);
    }
    return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

long memoryKb(pid_t pid, const std::string& key) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(key + ":", 0) == 0) return std::stol(line.substr(key.size() + 1));
    return -1;
}

// Shared by the publisher and the pages thread. The mutex guards at, where index n holds the time
// that sequence number n was published.
struct Sent {
    std::mutex mutex;
    std::vector<Clock::time_point> at;  // by sequence number
};

// The pages: plain sockets on the live stream, read by one epoll thread.
class Pages {
  public:
    // Connects every page with a blocking connect and sends the event-stream request on each. Any
    // connect failure ends the whole benchmark. The page index is stored in the epoll data, so run
    // can find both the socket and the line buffer.
    Pages(int port, Sent& sent) : sent_(sent) {
        epoll_ = ::epoll_create1(0);
        for (int i = 0; i < kPages; ++i) {
            const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            address.sin_port = htons(static_cast<std::uint16_t>(port));
            if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
                std::perror("connect");
                std::exit(1);
            }
            const std::string request =
                "GET /api/events HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept: text/event-stream\r\n\r\n";
            if (::send(fd, request.data(), request.size(), 0) < 0) std::exit(1);
            epoll_event event{};
            event.events = EPOLLIN;
            event.data.u32 = static_cast<std::uint32_t>(i);
            ::epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &event);
            fds_.push_back(fd);
            buffers_.emplace_back();
        }
        thread_ = std::thread([this] { run(); });
    }
    ~Pages() {
        stop_ = true;
        thread_.join();
        for (const int fd : fds_) ::close(fd);
        ::close(epoll_);
    }
    // While off, data lines are not timed, but snapshot events are still counted.
    void measure(bool on) { measuring_ = on; }
    std::vector<double> latencies() {
        std::lock_guard lock(mutex_);
        return latencies_;
    }
    long snapshots() const { return snapshots_; }

  private:
    // The 100 ms epoll timeout bounds how long the destructor's join waits after stop_ is set. All
    // lines read after one wake share a single arrival time.
    void run() {
        epoll_event events[64];
        char chunk[65536];
        while (!stop_) {
            const int n = ::epoll_wait(epoll_, events, 64, 100);
            const auto now = Clock::now();
            for (int e = 0; e < n; ++e) {
                const auto page = events[e].data.u32;
                const auto got = ::recv(fds_[page], chunk, sizeof chunk, 0);
                if (got <= 0) continue;
                std::string& buffer = buffers_[page];
                buffer.append(chunk, static_cast<std::size_t>(got));
                std::size_t start = 0;
                // Only complete lines are handed on. A partial line stays in the page's buffer
                // until the rest arrives with a later recv.
                for (auto eol = buffer.find('\n'); eol != std::string::npos;
                     eol = buffer.find('\n', start)) {
                    line(std::string_view(buffer).substr(start, eol - start), now);
                    start = eol + 1;
                }
                buffer.erase(0, start);
            }
        }
    }
    void line(std::string_view text, Clock::time_point now) {
        if (text.starts_with("event: snapshot")) ++snapshots_;
        if (!text.starts_with("data: ")) return;
        // The publisher writes its sequence number into the "x" field, so parsing after the four
        // characters of "x": recovers which publish this is.
        const auto x = text.find("\"x\":");
        if (x == std::string_view::npos || !measuring_) return;
        const long seq = std::strtol(text.data() + x + 4, nullptr, 10);
        Clock::time_point at;
        {
            std::lock_guard lock(sent_.mutex);
            // Out-of-range numbers are dropped. The two mutexes are taken one after the other,
            // never both at once.
            if (seq < 0 || static_cast<std::size_t>(seq) >= sent_.at.size()) return;
            at = sent_.at[static_cast<std::size_t>(seq)];
        }
        std::lock_guard lock(mutex_);
        latencies_.push_back(std::chrono::duration<double, std::milli>(now - at).count());
    }

    Sent& sent_;
    int epoll_ = -1;
    std::vector<int> fds_;
    std::vector<std::string> buffers_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> measuring_{false};
    std::mutex mutex_;
    std::vector<double> latencies_;
    std::atomic<long> snapshots_{0};
};

// Uses index p × (n − 1), truncated. With 101 values, 0.99 picks index 99 and 1.0 picks the
// maximum. nth_element reorders values, which later calls still handle correctly.
double percentile(std::vector<double>& values, double p) {
    if (values.empty()) return 0;
    const auto at = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1));
    std::nth_element(values.begin(), values.begin() + static_cast<long>(at), values.end());
    return values[at];
}

struct Row {
    double median = 0, p99 = 0, worst = 0, cpu = 0, peakMb = 0, received = 0;
    long snapshots = 0;
};

Row measure(int seconds) {
    Row row;
    korva::testing::MqttBroker broker;
    if (!broker.start()) std::exit(1);
    const int webPort = korva::testing::freeLoopbackPort();
    char dataDir[] = "/tmp/korva-lab-bench-XXXXXX";
    if (!::mkdtemp(dataDir)) std::exit(1);

    const pid_t lab = ::fork();
    if (lab == 0) {
        const std::string brokerArg = "127.0.0.1:" + std::to_string(broker.port());
        const std::string listenArg = "127.0.0.1:" + std::to_string(webPort);
        ::execl(KORVA_LAB_PATH, "korva-lab", "--broker", brokerArg.c_str(), "--listen",
                listenArg.c_str(), "--data", dataDir, static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // Waits up to 100 × 50 ms for korva-lab's web port. Past that, a failed connect in Pages ends
    // the run.
    for (int i = 0; i < 100 && !korva::testing::acceptsOnLoopback(webPort); ++i)
        std::this_thread::sleep_for(50ms);

    Sent sent;
    // Room for the warm-up, the measured seconds and some slack, so push_back does not reallocate
    // while the mutex is held.
    sent.at.reserve(static_cast<std::size_t>(kSaws * kPerSecond * (seconds + 10)));
    Pages pages(webPort, sent);

    mosquitto_lib_init();
    mosquitto* mosq = mosquitto_new(nullptr, true, nullptr);
    // Disables Nagle's algorithm so that small publishes are not held back to be coalesced.
    mosquitto_int_option(mosq, MOSQ_OPT_TCP_NODELAY, 1);
    if (mosquitto_connect(mosq, "127.0.0.1", broker.port(), 30) != MOSQ_ERR_SUCCESS) std::exit(1);
    mosquitto_loop_start(mosq);

    // 200 messages a second, one every 5 ms, each saw in turn.
    const auto interval = std::chrono::microseconds(1'000'000 / (kSaws * kPerSecond));
    const auto begin = Clock::now();
    const auto measureFrom = begin + 3s;
    const auto end = measureFrom + std::chrono::seconds(seconds);
    double cpuAtStart = 0;
    bool measuring = false;
    long published = 0;
    char payload[256];
    // The times come from the schedule, not from when the sleep returns. After a late wake,
    // sleep_until returns at once for any past time, so publishes catch up instead of drifting.
    for (auto next = begin; next < end; next += interval) {
        std::this_thread::sleep_until(next);
        // CPU is sampled at the first publish after the warm-up. Publishes before it still fill
        // sent.at, but the pages ignore them.
        if (!measuring && Clock::now() >= measureFrom) {
            measuring = true;
            pages.measure(true);
            cpuAtStart = cpuSeconds(lab);
        }
        // Saws take turns by publish count, so every saw publishes once per pass.
        const int saw = static_cast<int>(published % kSaws);
        long seq;
        {
            std::lock_guard lock(sent.mutex);
            seq = static_cast<long>(sent.at.size());
            sent.at.push_back(Clock::now());
        }
        const int length = std::snprintf(
            payload, sizeof payload,
            R"({"state":"running","controller":"answering","slice":3,"slices":10,"seconds_left":%ld,"x":%ld,"y":1.25,"z":-0.5,"time":"2026-01-01T00:00:00.000Z"})",
            10000 - published / kSaws, seq);
        char topic[64];
        std::snprintf(topic, sizeof topic, "korva/sim-%03d/status", saw);
        // QoS 1 with the retain flag set.
        mosquitto_publish(mosq, nullptr, topic, length, payload, 1, true);
        ++published;
    }
    // Sampled when publishing stops, before the 500 ms drain, so the CPU share covers the measured
    // window.
    const double cpuUsed = cpuSeconds(lab) - cpuAtStart;
    std::this_thread::sleep_for(500ms);  // the last ones arrive
    pages.measure(false);
    const long rss = memoryKb(lab, "VmRSS");
    const long peak = memoryKb(lab, "VmHWM");

    // After disconnect, loop_stop without force waits for the network thread to finish.
    mosquitto_disconnect(mosq);
    mosquitto_loop_stop(mosq, false);
    mosquitto_destroy(mosq);
    ::kill(lab, SIGTERM);
    int status = 0;
    ::waitpid(lab, &status, 0);
    std::filesystem::remove_all(dataDir);

    auto latencies = pages.latencies();
    // Every page should see every publish. For example, 50 pages × 100 saws × 2 msg/s × 20 s gives
    // 200000 arrivals. received is the fraction of that number actually timed.
    const double expected = static_cast<double>(kPages) * kSaws * kPerSecond * seconds;
    row.received = static_cast<double>(latencies.size()) / expected;
    row.snapshots = pages.snapshots();
    row.median = percentile(latencies, 0.5);
    row.p99 = percentile(latencies, 0.99);
    row.worst = percentile(latencies, 1.0);
    // Percent of one core. For example, 2 s of CPU over 20 s is 10 %.
    row.cpu = 100.0 * cpuUsed / seconds;
    row.peakMb = static_cast<double>(peak) / 1024.0;
    (void)rss;
    return row;
}

}  // namespace

int main(int argc, char** argv) {
    // A given argument is raised to at least 5 seconds.
    const int seconds = argc > 1 ? std::max(5, std::atoi(argv[1])) : 20;
    struct Lab {
        int saws, perSecond, pages;
        double p99Goal, cpuGoal, rssGoal;
    };
    const Lab labs[] = {{1000, 1, 500, 50, 25, 100}, {100, 2, 50, 50, 3, 100}};
    std::printf("korva-lab, %d s measured per lab\n", seconds);
    std::printf(
        "| saws x msg/s | pages | publish->page median | p99 | worst | CPU of one core | peak RSS "
        "| updates received | goals |\n|---|---|---|---|---|---|---|---|---|\n");
    bool allMet = true;
    for (const auto& lab : labs) {
        kSaws = lab.saws;
        kPerSecond = lab.perSecond;
        kPages = lab.pages;
        const Row row = measure(seconds);
        // A lab passes only if all four hold: p99, CPU, peak RSS, and more than 95 % of the
        // expected updates received. The exit status is 1 if any lab fails.
        const bool met = row.p99 < lab.p99Goal && row.cpu < lab.cpuGoal &&
                         row.peakMb < lab.rssGoal && row.received > 0.95;
        allMet = allMet && met;
        std::printf(
            "| %d x %d | %d | %.1f ms | %.1f ms | %.1f ms | %.1f %% | %.1f MB | %.1f %% (%ld "
            "snapshots) | %s (p99 < %.0f ms, CPU < %.0f %%, RSS < %.0f MB) |\n",
            lab.saws, lab.perSecond, lab.pages, row.median, row.p99, row.worst, row.cpu, row.peakMb,
            100 * row.received, row.snapshots, met ? "met" : "NOT MET", lab.p99Goal, lab.cpuGoal,
            lab.rssGoal);
        std::fflush(stdout);
    }
    return allMet ? 0 : 1;
}
